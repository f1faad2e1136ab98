#pragma once
// The system's font files the interface draws with beyond its embedded
// faces, read for it (the interface itself reads no files).

#include <vector>

namespace quelmira::platform {

// The face for Chinese, Japanese and Korean, as installed by Debian's
// fonts-wqy-microhei (a collection; the first face is the proportional
// one); empty when the file is missing or unreadable.
std::vector<unsigned char> readCjkFallbackFont();

}  // namespace quelmira::platform
