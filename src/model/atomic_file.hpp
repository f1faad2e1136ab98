#pragma once
// Crash-safe file replacement: the content goes to a temporary file in the
// same folder, is flushed to disk and then renamed over the target, so the
// target always holds either its old or its new content in full. The
// temporary file is named ".<target name>.tmp-" and ten letters or digits,
// and is locked while a save writes it; a save that succeeds removes the
// unlocked ones of its target, left behind by saves that were cut short.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <sys/types.h>

namespace quelmira {

// A file's whole content; nothing when it cannot be opened or read.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

struct AtomicWriteOptions {
  // Permission bits of the new file; -1 keeps the existing file's bits, or
  // gives 0666 less the umask to a new file.
  int mode = -1;
  // false: the file is not forced to the disk (no fsync of it or of its
  // folder). Readers still see the old or the new file whole, but after a
  // power cut either may be lost: for files that only mirror a passing
  // state, written often while other work needs the disk (each fsync on
  // ext4 commits the whole journal, a running copy's new files included).
  bool durable = true;
};

std::error_code writeFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                                    AtomicWriteOptions options = {});

}  // namespace quelmira
