#include "model/executable_path.hpp"

#include <system_error>

namespace quelmira {
namespace {

namespace fs = std::filesystem;

fs::path readStartupExecutable() {
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : path;
}

// Read before main runs, while /proc/self/exe still names the file on disk.
const fs::path g_startup_executable = readStartupExecutable();

}  // namespace

const fs::path& runningExecutablePath() { return g_startup_executable; }

std::array<fs::path, 2> packagedRcloneCandidates(const fs::path& folder) {
  return {folder / "rclone", folder / "bin" / "rclone"};
}

}  // namespace quelmira
