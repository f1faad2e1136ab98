#pragma once
// A restore's staging folders as a test sees them from outside: the file
// rclone is writing there, and the whole tree of a folder by content.
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "rclone/restore.hpp"
#include "test_env.hpp"

namespace quelmira::testing {

// The staging folders in `to`.
inline std::vector<std::filesystem::path> stagingFolders(const std::filesystem::path& to) {
  std::vector<std::filesystem::path> found;
  std::error_code error;
  for (std::filesystem::directory_iterator it(to, error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().starts_with(kRestoreStagingPrefix)) found.push_back(it->path());
  }
  return found;
}

// Waits up to 20 s until rclone has written part of `name` in a staging
// folder of `to`.
inline bool waitUntilStaged(const std::filesystem::path& to, const std::string& name) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& staging : stagingFolders(to)) {
      std::error_code error;
      if (std::filesystem::file_size(staging / kRestoreStagingFiles / name, error) > 0 && !error) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Every regular file and link under `root`, by relative path, with its
// content (a link's: "-> target"); the staging folders left out when asked.
inline std::map<std::string, std::string> treeOf(const std::filesystem::path& root, bool with_staging = true) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string relative = it->path().lexically_relative(root).string();
    if (!with_staging && relative.starts_with(kRestoreStagingPrefix)) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink()) files[relative] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_regular_file()) files[relative] = readFile(it->path());
  }
  return files;
}

}  // namespace quelmira::testing
