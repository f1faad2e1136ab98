#pragma once
// Unpacking a downloaded package and finding the executables inside it.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "updater/update_types.hpp"

namespace quelmira {

// Bounds on what one package may unpack to. The defaults are the program's.
struct UnpackLimits {
  std::uint64_t max_bytes = 2ull * 1024 * 1024 * 1024;  // sum of the files' sizes
  std::uint64_t max_entries = 100000;
  int max_depth = 64;  // path components of an entry; levels searched by findPackageBinaries
};

// Unpacks a .zip, .tar.gz or .tgz package (decided by the path's ending,
// ignoring case) into destination (made when missing). Only regular files,
// folders and symbolic or hard links that stay inside the destination are
// made; every other kind of entry (FIFO, device, socket), an absolute path
// or "..", a path through a symbolic link, and a link that leads out of the
// destination (also by a chain of links) fail the extraction. Files are
// created with O_EXCL and O_NOFOLLOW below folders opened without following
// links; set-id and sticky bits are dropped. Any write error, short write,
// or a file whose size differs from its entry's size fails the extraction,
// as does passing a limit. Fails with a complete message; what was written
// stays for the caller to remove.
Status extractArchive(const std::filesystem::path& package, const std::filesystem::path& destination,
                      const UnpackLimits& limits = {});

struct PackageBinaries {
  std::filesystem::path application;          // the "quelmira-backup" file
  std::optional<std::filesystem::path> rclone;  // the "rclone" file, when packaged
};

// Walks the unpacked tree depth-first (symbolic links to folders included,
// each folder once, never leaving root, at most max_depth levels below it)
// and takes the last regular file named "quelmira-backup" and the last
// named "rclone", ignoring ASCII case. Makes the application file
// executable (mode 0755).
Outcome<PackageBinaries> findPackageBinaries(const std::filesystem::path& root,
                                             int max_depth = UnpackLimits{}.max_depth);

}  // namespace quelmira
