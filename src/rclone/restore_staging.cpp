// A restore's staging folder in its target and the landing of what rclone
// copies there: each file it reports complete is renamed to its final name
// in the target by the request's rules for a local file already there;
// stale staging folders (a restore killed before its end) are removed.
#include "rclone/restore_staging.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <utility>

#include <fmt/format.h>

#include "model/system_error.hpp"

namespace quelmira {

// "<to>/.quelmira-restauracao-<run id>", the run id made of the time, this
// process and a count, so that no two restores share it.
std::string restoreStagingFolderIn(const std::string& to) {
  static std::atomic<std::uint64_t> count{0};
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return fmt::format("{}/{}{}-{}-{}", to, kRestoreStagingPrefix, ms, ::getpid(), ++count);
}

// A staging folder's name, without its path, is the prefix and a run id.
bool isRestoreStagingName(std::string_view name) {
  return name.size() > kRestoreStagingPrefix.size() && name.starts_with(kRestoreStagingPrefix) &&
         name.find('/') == std::string_view::npos;
}

namespace {

bool sameTime(const struct timespec& a, const struct timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }
// Whether a local file's time is later than the backup's copy's, as
// --update tells: a backup's time in whole seconds (a remote that keeps no
// more) holds for the whole second.
bool newerThanBackup(const struct timespec& local, const struct timespec& backup) {
  if (local.tv_sec != backup.tv_sec) return local.tv_sec > backup.tv_sec;
  return backup.tv_nsec != 0 && local.tv_nsec > backup.tv_nsec;
}

// Whether `a` (just looked at) is still the file `b` was.
bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && sameTime(a.st_mtim, b.st_mtim);
}

// An open file descriptor, closed with the object.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Whether the local file's bytes are all the first bytes of the staged one
// (a copy of it cut short, or the same): symbolic links only when they
// point to the same place.
bool leadingPartOf(int local_dir, const struct stat& local, int staged_dir, const struct stat& staged,
                   const std::string& name) {
  if (S_ISLNK(local.st_mode) || S_ISLNK(staged.st_mode)) {
    if (!S_ISLNK(local.st_mode) || !S_ISLNK(staged.st_mode)) return false;
    std::string a(4096, '\0'), b(4096, '\0');
    const ssize_t na = ::readlinkat(local_dir, name.c_str(), a.data(), a.size());
    const ssize_t nb = ::readlinkat(staged_dir, name.c_str(), b.data(), b.size());
    return na >= 0 && na == nb && a.compare(0, static_cast<std::size_t>(na), b, 0, static_cast<std::size_t>(nb)) == 0;
  }
  if (!S_ISREG(local.st_mode) || !S_ISREG(staged.st_mode) || local.st_size > staged.st_size) return false;
  const Descriptor a(::openat(local_dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  const Descriptor b(::openat(staged_dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (a.get() < 0 || b.get() < 0) return false;
  std::vector<char> x(1 << 16), y(1 << 16);
  for (off_t left = local.st_size; left > 0;) {
    const auto want = static_cast<std::size_t>(std::min<off_t>(left, static_cast<off_t>(x.size())));
    const ssize_t nx = ::read(a.get(), x.data(), want);
    if (nx <= 0) return false;
    std::size_t got = 0;
    while (got < static_cast<std::size_t>(nx)) {
      const ssize_t ny = ::read(b.get(), y.data() + got, static_cast<std::size_t>(nx) - got);
      if (ny <= 0) return false;
      got += static_cast<std::size_t>(ny);
    }
    if (std::memcmp(x.data(), y.data(), static_cast<std::size_t>(nx)) != 0) return false;
    left -= nx;
  }
  return true;
}

// The start time of process `pid` in clock ticks since boot (field 22 of
// /proc/<pid>/stat), which tells it apart from a later process given the
// same pid; empty when no such process runs (a zombie does not).
std::string processStartTime(long pid) {
  std::ifstream in(fmt::format("/proc/{}/stat", pid));
  std::string line;
  if (pid <= 0 || !std::getline(in, line)) return {};
  const auto close = line.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  for (int number = 3; number <= 22; ++number) {
    if (!(fields >> field)) return {};
    if (number == 3 && field == "Z") return {};
  }
  return field;
}

// Whether a staging folder's owner file names a process that no longer
// runs. A folder without a readable one is never taken for stale: it may
// be about to get it, and what it is otherwise is not known.
bool stagingOwnerGone(const std::filesystem::path& staging) {
  std::ifstream in(staging / kRestoreStagingOwner);
  long pid = 0;
  std::string started;
  return in >> pid >> started && processStartTime(pid) != started;
}

}  // namespace

// The landing itself, behind RestoreLanding.
class RestoreLanding::Landing {
 public:
  explicit Landing(const RestoreRequest& request) : request_(request) {}
  ~Landing() { close(); }
  Landing(const Landing&) = delete;
  Landing& operator=(const Landing&) = delete;

  // The message when the folders cannot be made.
  std::optional<std::string> open() {
    namespace fs = std::filesystem;
    std::error_code error;
    made_target_ = fs::create_directories(request_.to, error);
    target_ = Descriptor(::open(request_.to.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (target_.get() < 0) return failure(request_.to, errno);
    if (::mkdir(request_.staging_folder.c_str(), 0700) != 0) return failure(request_.staging_folder, errno);
    made_staging_ = true;
    {
      std::ofstream owner(fs::path(request_.staging_folder) / kRestoreStagingOwner, std::ios::trunc);
      owner << ::getpid() << ' ' << processStartTime(::getpid()) << '\n';
      if (!owner.flush()) return failure(request_.staging_folder, EIO);
    }
    const std::string files = fmt::format("{}/{}", request_.staging_folder, kRestoreStagingFiles);
    if (::mkdir(files.c_str(), 0700) != 0) return failure(files, errno);
    staged_ = Descriptor(::open(files.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (staged_.get() < 0) return failure(files, errno);
    return std::nullopt;
  }

  // A file rclone reported copied; `expected` is the backup's size when
  // rclone's statistics named it.
  void land(std::string name, std::optional<std::uint64_t> expected) {
    if (name.empty() || name.starts_with('/')) return;
    struct stat staged {};
    // With --links rclone names a link by its stored name, "<link>.rclonelink".
    constexpr std::string_view kLinkSuffix = ".rclonelink";
    if (request_.links && name.ends_with(kLinkSuffix) &&
        ::fstatat(staged_.get(), name.c_str(), &staged, AT_SYMLINK_NOFOLLOW) != 0) {
      name.resize(name.size() - kLinkSuffix.size());
    }
    if (!stagedFile(name, staged)) return;
    if (expected && S_ISREG(staged.st_mode) && static_cast<std::uint64_t>(staged.st_size) != *expected) {
      notLanded(name, "A cópia recebida não tem o tamanho da cópia do backup; ela não foi restaurada.",
                fmt::format("{} bytes, esperados {}", staged.st_size, *expected));
      // Not to come with its folder either.
      ::unlinkat(staged_.get(), name.c_str(), 0);
      return;
    }
    if (const auto folder = missingFolder(name)) {
      Waiting& waiting = waiting_[*folder];
      waiting.names.push_back(std::move(name));
      waiting.bytes += static_cast<std::uint64_t>(staged.st_size);
      return;
    }
    // It moves once rclone writes in another folder: moving files out of
    // the folder rclone is writing in holds its writes up. A folder of many
    // files moves a few hundred at a time, so that little is left for the
    // end.
    constexpr std::size_t kFollowingLimit = 256;
    const std::string_view folder = std::string_view(name).substr(0, name.rfind('/') + 1);
    if (folder != writing_folder_ || following_.size() >= kFollowingLimit) {
      placeFollowing();
      writing_folder_ = folder;
    }
    following_.emplace_back(std::move(name), staged);
  }

  // The end: each folder the target lacked comes whole when rclone ended
  // `clean` (every file it began then reported complete), else only its
  // files reported complete, one by one.
  void finish(bool clean) {
    placeFollowing();
    for (auto& [folder, waiting] : waiting_) {
      if (clean && moveNew(folder) == 0) {
        files_ += waiting.names.size();
        bytes_ += waiting.bytes;
        continue;
      }
      for (const std::string& name : waiting.names) {
        struct stat staged {};
        if (stagedFile(name, staged)) place(name, staged);
      }
    }
    waiting_.clear();
  }

  // Removes the staging folder (and the target, when it was made for the
  // restore and is empty); nothing lands after.
  void close() {
    staged_ = Descriptor();
    target_ = Descriptor();
    if (made_staging_) {
      made_staging_ = false;
      std::error_code error;
      std::filesystem::remove_all(request_.staging_folder, error);
    }
    // A folder made for the restore that got nothing goes too.
    if (made_target_) ::rmdir(request_.to.c_str());
    made_target_ = false;
  }

  std::uint64_t files() const { return files_; }
  std::uint64_t bytes() const { return bytes_; }
  std::uint64_t newerKept() const { return newer_kept_; }
  const std::vector<RunProblem>& problems() const { return problems_; }
  std::uint64_t problemCount() const { return problem_count_; }

 private:
  // A file rclone reported complete, as it is in the staging folder.
  bool stagedFile(const std::string& name, struct stat& staged) {
    if (::fstatat(staged_.get(), name.c_str(), &staged, AT_SYMLINK_NOFOLLOW) == 0 &&
        (S_ISREG(staged.st_mode) || S_ISLNK(staged.st_mode)))
      return true;
    notLanded(name, "O rclone informou a cópia, mas o arquivo não chegou; ele não foi restaurado.", "ausente");
    return false;
  }

  // The outermost folder on `name`'s path that the target lacks (or that
  // is already waiting to come whole); nothing when its folder is there.
  std::optional<std::string> missingFolder(const std::string& name) {
    const auto last = name.rfind('/');
    if (last == std::string::npos || folders_.contains(std::string_view(name).substr(0, last)))
      return std::nullopt;
    for (auto slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
      std::string folder = name.substr(0, slash);
      if (waiting_.contains(folder)) return folder;
      if (folders_.contains(folder)) continue;
      struct stat info {};
      if (::fstatat(target_.get(), folder.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) return folder;
      // A folder, or something the move then refuses with its own error.
      folders_.insert(std::move(folder));
    }
    return std::nullopt;
  }

  void placeFollowing() {
    for (const auto& [name, staged] : following_) place(name, staged);
    following_.clear();
  }

  // Puts a complete staged file at its name in the target, by the rules of
  // the request for a local file already there.
  void place(const std::string& name, const struct stat& staged) {
    makeParents(name);
    // Twice at most: a file that appears under the name meanwhile is
    // looked at again.
    for (int attempt = 0; attempt < 2; ++attempt) {
      // Most names are new: the move that replaces nothing is tried first.
      const int moved = moveNew(name);
      if (moved == 0) return arrived(staged);
      if (moved != EEXIST) return systemError(name, moved);
      struct stat local {};
      if (::fstatat(target_.get(), name.c_str(), &local, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) return systemError(name, errno);
        continue;  // gone meanwhile
      }
      if (S_ISDIR(local.st_mode)) {
        return notLanded(name, "Existe na pasta uma pasta com esse nome; a cópia do backup não foi restaurada.",
                         "pasta");
      }
      if (request_.into_source) {
        if (!request_.replace_newer && newerThanBackup(local.st_mtim, staged.st_mtim)) {
          // The local file is newer than the backup's copy: it stays.
          ++newer_kept_;
          ::unlinkat(staged_.get(), name.c_str(), 0);
          return;
        }
      } else if (!leadingPartOf(target_.get(), local, staged_.get(), staged, name)) {
        return notLanded(name,
                         "Já existe na pasta um arquivo com esse nome e outro conteúdo; ele foi mantido e a cópia do "
                         "backup não foi restaurada.",
                         "existe");
      }
      return replace(name, local, staged);
    }
    notLanded(name, "O arquivo local mudou durante a restauração; ele foi mantido e a cópia do backup não foi restaurada.",
              "mudou");
  }

  std::string failure(const std::string& path, int error) const {
    return fmt::format("não foi possível preparar a pasta {}: {}", path, systemErrorText(error));
  }

  void makeParents(const std::string& name) {
    const auto last = name.rfind('/');
    if (last == std::string::npos || folders_.contains(std::string_view(name).substr(0, last))) return;
    for (auto slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
      std::string folder = name.substr(0, slash);
      if (folders_.contains(folder)) continue;
      ::mkdirat(target_.get(), folder.c_str(), 0777);
      folders_.insert(std::move(folder));
    }
  }

  // Moves a staged file to a name nothing holds: 0, or the error (EEXIST
  // when something took the name meanwhile).
  int moveNew(const std::string& name) const {
    if (::renameat2(staged_.get(), name.c_str(), target_.get(), name.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without renameat2's flags: a hard link does not replace
    // either.
    if (::linkat(staged_.get(), name.c_str(), target_.get(), name.c_str(), 0) != 0) return errno;
    ::unlinkat(staged_.get(), name.c_str(), 0);
    return 0;
  }

  // Swaps the complete staged file with the local one it replaces, then
  // lets the local one go, unless it changed after it was looked at: then
  // it is swapped back.
  void replace(const std::string& name, const struct stat& local, const struct stat& staged) {
    if (::renameat2(staged_.get(), name.c_str(), target_.get(), name.c_str(), RENAME_EXCHANGE) != 0) {
      if (errno != EINVAL && errno != ENOSYS) return systemError(name, errno);
      if (::renameat(staged_.get(), name.c_str(), target_.get(), name.c_str()) != 0) return systemError(name, errno);
      return arrived(staged);
    }
    struct stat swapped {};
    if (::fstatat(staged_.get(), name.c_str(), &swapped, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(swapped, local)) {
      ::unlinkat(staged_.get(), name.c_str(), 0);
      return arrived(staged);
    }
    if (::renameat2(staged_.get(), name.c_str(), target_.get(), name.c_str(), RENAME_EXCHANGE) != 0) {
      // The local file is in the staging folder now: that folder stays.
      made_staging_ = false;
      return notLanded(name,
                       fmt::format("O arquivo local mudou durante a restauração; ele está em {}/{}/{}.",
                                   request_.staging_folder, kRestoreStagingFiles, name),
                       systemErrorText(errno));
    }
    notLanded(name, "O arquivo local mudou durante a restauração; ele foi mantido e a cópia do backup não foi restaurada.",
              "mudou");
  }

  void arrived(const struct stat& staged) {
    ++files_;
    bytes_ += static_cast<std::uint64_t>(staged.st_size);
  }

  void systemError(const std::string& name, int error) {
    notLanded(name, fmt::format("Não foi possível colocar o arquivo no lugar: {}.", systemErrorText(error)),
              systemErrorText(error));
  }

  void notLanded(const std::string& name, std::string reason, std::string detail) {
    ++problem_count_;
    if (problems_.size() < kNamedProblemsLimit) problems_.push_back({name, std::move(reason), std::move(detail)});
  }

  const RestoreRequest& request_;
  Descriptor target_;
  Descriptor staged_;
  bool made_target_ = false;
  bool made_staging_ = false;
  // Folders of the target known to be there (found, or made for a file).
  std::set<std::string, std::less<>> folders_;
  // Each folder the target lacked when rclone reported a file in it
  // complete: the files waiting in it, and their bytes.
  struct Waiting {
    std::vector<std::string> names;
    std::uint64_t bytes = 0;
  };
  std::map<std::string, Waiting, std::less<>> waiting_;
  // The complete files of the folder rclone is writing in ("a/b/", "" at
  // the top), which move once it writes elsewhere.
  std::string writing_folder_;
  std::vector<std::pair<std::string, struct stat>> following_;
  std::uint64_t files_ = 0;
  std::uint64_t bytes_ = 0;
  std::uint64_t newer_kept_ = 0;
  std::vector<RunProblem> problems_;
  std::uint64_t problem_count_ = 0;
};

RestoreLanding::RestoreLanding(const RestoreRequest& request) : landing_(std::make_unique<Landing>(request)) {}
RestoreLanding::~RestoreLanding() = default;
std::optional<std::string> RestoreLanding::open() { return landing_->open(); }
void RestoreLanding::land(std::string name, std::optional<std::uint64_t> expected) {
  landing_->land(std::move(name), expected);
}
void RestoreLanding::finish(bool clean) { landing_->finish(clean); }
void RestoreLanding::close() { landing_->close(); }
std::uint64_t RestoreLanding::files() const { return landing_->files(); }
std::uint64_t RestoreLanding::bytes() const { return landing_->bytes(); }
std::uint64_t RestoreLanding::newerKept() const { return landing_->newerKept(); }
const std::vector<RunProblem>& RestoreLanding::problems() const { return landing_->problems(); }
std::uint64_t RestoreLanding::problemCount() const { return landing_->problemCount(); }

void removeStaleRestoreStaging(const std::string& to) {
  namespace fs = std::filesystem;
  std::error_code error;
  for (fs::directory_iterator it(to, error), end; !error && it != end; it.increment(error)) {
    if (!isRestoreStagingName(it->path().filename().string())) continue;
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || !stagingOwnerGone(it->path())) continue;
    std::error_code removing;
    fs::remove_all(it->path(), removing);
  }
}

}  // namespace quelmira
