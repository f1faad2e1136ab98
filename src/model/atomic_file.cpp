#include "model/atomic_file.hpp"

#include <cerrno>
#include <optional>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quelmira {

namespace fs = std::filesystem;

namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

constexpr char kSuffixAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kSuffixLength = 10;

std::string randomSuffix() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  std::string out(kSuffixLength, 'x');
  for (auto& c : out) c = kSuffixAlphabet[generator() % (sizeof(kSuffixAlphabet) - 1)];
  return out;
}

// ".<name>.tmp-": the start of every temporary file of `target_name`.
std::string temporaryPrefix(const std::string& target_name) { return "." + target_name + ".tmp-"; }

bool isOurTemporaryName(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kSuffixLength || !name.starts_with(prefix)) return false;
  const std::string_view suffix = name.substr(prefix.size());
  return suffix.find_first_not_of(kSuffixAlphabet) == std::string_view::npos;
}

// Creates a new temporary file for the target and holds an exclusive lock
// on it for as long as the descriptor is open: a lock that nobody holds
// marks a file left behind by a save that never finished. The lock is
// taken after the file exists, so a clean-up may remove the file in that
// moment; the name is then checked to still be this file, else another
// one is made.
int createLockedTemporary(const fs::path& folder, const std::string& prefix, mode_t create_mode, fs::path& temp,
                          std::error_code& error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = folder / (prefix + randomSuffix());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      error = lastError();
      return -1;
    }
    struct stat own {}, named {};
    int locked;
    do {
      locked = ::flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    // A file system without locks still saves; its leftovers stay.
    if (::fstat(fd, &own) == 0 && ::stat(temp.c_str(), &named) == 0 && own.st_dev == named.st_dev &&
        own.st_ino == named.st_ino) {
      return fd;
    }
    ::close(fd);
  }
  error = std::make_error_code(std::errc::file_exists);
  return -1;
}

// Removes the temporary files of `target_name` in `folder` that no save
// holds: those of saves cut short (the program killed or the machine
// stopped between writing and renaming). Files of other names are never
// touched, nor one a save is still writing.
void removeStaleTemporaries(const fs::path& folder, const std::string& target_name) {
  const std::string prefix = temporaryPrefix(target_name);
  std::error_code error;
  fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!isOurTemporaryName(name, prefix)) continue;
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      ::unlink(it->path().c_str());
    }
    ::close(fd);
  }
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

std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string content;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return content;
}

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

  const std::string target_name = target.filename().string();
  fs::path temp;
  std::error_code error;
  const int fd = createLockedTemporary(folder, temporaryPrefix(target_name), create_mode, temp, error);
  if (fd < 0) return error;

  error = writeAll(fd, bytes);
  if (!error && mode >= 0 && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) error = lastError();
  if (!error && options.durable && ::fsync(fd) != 0) error = lastError();
  // The lock is held until the file has its final name.
  if (!error && ::rename(temp.c_str(), target.c_str()) != 0) error = lastError();
  if (error) {
    ::unlink(temp.c_str());
    ::close(fd);
    return error;
  }
  ::close(fd);
  if (options.durable) syncFolder(folder);
  removeStaleTemporaries(folder, target_name);
  return {};
}

}  // namespace quelmira
