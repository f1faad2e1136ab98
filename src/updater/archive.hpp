#pragma once
// Unpacking a downloaded package and finding the executables inside it.

#include <filesystem>
#include <optional>

#include "updater/update_types.hpp"

namespace quelmira {

// Unpacks a .zip, .tar.gz or .tgz package (decided by the path's ending,
// ignoring case) into destination. No entry is written outside it: entries
// with absolute paths or "..", and symbolic or hard links pointing out of
// the destination, fail the extraction. Fails with a complete message.
Status extractArchive(const std::filesystem::path& package, const std::filesystem::path& destination);

struct PackageBinaries {
  std::filesystem::path application;          // the "quelmira-backup" file
  std::optional<std::filesystem::path> rclone;  // the "rclone" file, when packaged
};

// Walks the unpacked tree depth-first (symbolic links to folders included,
// each folder once, never leaving root) and takes the last file named
// "quelmira-backup" and the last named "rclone", ignoring ASCII case. Makes
// the application file executable (mode 0755).
Outcome<PackageBinaries> findPackageBinaries(const std::filesystem::path& root);

}  // namespace quelmira
