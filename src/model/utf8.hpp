#pragma once

#include <string>
#include <string_view>

namespace quelmira {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text);

// The text with every invalid sequence replaced by U+FFFD (the longest
// valid-looking prefix of a broken sequence becomes one replacement).
std::string decodeUtf8Lossy(std::string_view bytes);

}  // namespace quelmira
