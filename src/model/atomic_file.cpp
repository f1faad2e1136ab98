#include "model/atomic_file.hpp"

#include <cerrno>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quelmira {

namespace fs = std::filesystem;

namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

std::string randomSuffix() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string out(10, 'x');
  for (auto& c : out) c = alphabet[generator() % (sizeof(alphabet) - 1)];
  return out;
}

std::error_code writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

void syncFolder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::error_code writeFileAtomically(const fs::path& requested, std::string_view bytes,
                                    AtomicWriteOptions options) {
  // A target that is a symbolic link (a dotfile manager's, say) keeps being
  // one: the file it points at is the one replaced.
  fs::path target = requested;
  std::error_code ignored;
  if (fs::is_symlink(requested, ignored)) {
    const fs::path resolved = fs::weakly_canonical(requested, ignored);
    if (!ignored) target = resolved;
  }
  const fs::path folder = target.parent_path();

  int mode = options.mode;
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (mode < 0 && exists) mode = static_cast<int>(existing.st_mode & 07777);
  // The temporary file is created with its final permission bits (the umask
  // applies to a new file), so it is never more open than the target.
  const mode_t create_mode = static_cast<mode_t>(mode < 0 ? 0666 : (mode & 0777));

  fs::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = folder / ("." + target.filename().string() + ".tmp-" + randomSuffix());
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode);
    if (fd < 0 && errno != EEXIST) return lastError();
  }
  if (fd < 0) return lastError();

  std::error_code error = writeAll(fd, bytes);
  if (!error && mode >= 0 && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) error = lastError();
  if (!error && ::fsync(fd) != 0) error = lastError();
  if (::close(fd) != 0 && !error) error = lastError();
  if (!error && ::rename(temp.c_str(), target.c_str()) != 0) error = lastError();
  if (error) {
    ::unlink(temp.c_str());
    return error;
  }
  syncFolder(folder);
  return {};
}

}  // namespace quelmira
