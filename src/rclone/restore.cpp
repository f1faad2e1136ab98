#include "rclone/restore.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string_view>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "model/system_error.hpp"
#include "model/worker_threads.hpp"
#include "rclone/backup_command.hpp"
#include "rclone/error_catalogue.hpp"
#include "rclone/json_scan.hpp"
#include "rclone/output_parser.hpp"
#include "rclone/presets.hpp"
#include "rclone/process.hpp"
#include "rclone/registered_run.hpp"
#include "rclone/run_journal.hpp"
#include "rclone/run_result.hpp"
#include "rclone/versions.hpp"

namespace quelmira {

namespace {

// "<to>/.quelmira-restauracao-<run id>", the run id made of the time, this
// process and a count, so that no two restores share it.
std::string stagingFolderIn(const std::string& to) {
  static std::atomic<std::uint64_t> count{0};
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return fmt::format("{}/{}{}-{}-{}", to, kRestoreStagingPrefix, ms, ::getpid(), ++count);
}

}  // namespace

RestoreRequest makeRestoreRequest(const BackupJob& job, const AppSettings& settings, std::string version,
                                  std::string to, std::optional<std::string> rclone_path, WorkerSender events,
                                  RepaintHandle repaint) {
  RestoreRequest request;
  request.job_id = job.id;
  request.job_name = job.name;
  request.from = version.empty() ? fmt::format("{}:{}", job.remote_name, job.remote_path)
                                 : fmt::format("{}/{}", versionsRoot(job), version);
  request.version = std::move(version);
  request.to = expandTilde(to);
  if (!request.to.empty()) request.staging_folder = stagingFolderIn(request.to);
  request.transfers = job.performance.transfers;
  request.checkers = job.performance.checkers;
  request.low_level_retries = settings.low_level_retries;
  request.bandwidth_limit = job.bandwidth_limit;
  request.links = job.symlinks == SymlinkMode::Copy;
  request.rclone_path = std::move(rclone_path);
  request.events = std::move(events);
  request.repaint = std::move(repaint);
  return request;
}

std::string defaultRestoreFolder(const BackupJob& job, const DateTime& now) {
  // Characters a folder name cannot hold, or that other systems refuse
  // when the folder is copied there, become '-'.
  std::string name;
  for (const char c : job.name) name += std::string_view("/\\:*?\"<>|").find(c) == std::string_view::npos ? c : '-';
  while (!name.empty() && (name.front() == '.' || name.front() == ' ')) name.erase(0, 1);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name.empty()) name = "rotina";
  const CivilTime t = now.civil();
  return expandTilde(fmt::format("~/Restaurado - {} - {:02}-{:02}-{:04} {:02}h{:02}", name, t.day, t.month, t.year,
                                 t.hour, t.minute));
}

namespace {

// A name as an rclone filter matches it literally: glob characters
// escaped, and a trailing blank (which rclone trims off a rule) as a
// one-character class.
std::string literalPattern(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (std::string_view("*?[]{}\\").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  std::size_t blanks = 0;
  while (blanks < out.size() && (out[out.size() - 1 - blanks] == ' ' || out[out.size() - 1 - blanks] == '\t')) ++blanks;
  std::string tail;
  for (std::size_t i = out.size() - blanks; i < out.size(); ++i) tail += fmt::format("[{}]", out[i]);
  out.resize(out.size() - blanks);
  return out + tail;
}

std::string trimSlashes(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

// The latest state of a destination at its remote's root holds the
// versions folder, which is no part of the backup.
bool fromRemoteRoot(const RestoreRequest& request) {
  const auto colon = request.from.find(':');
  return request.version.empty() && colon != std::string::npos &&
         destinationAtRemoteRoot(std::string_view(request.from).substr(colon + 1));
}

// The filter rules of a request; empty when everything is copied.
std::vector<std::string> filterRules(const RestoreRequest& request) {
  std::vector<std::string> rules;
  if (fromRemoteRoot(request)) rules.push_back(fmt::format("- /{}/**", kVersionsFolder));
  if (request.paths.empty()) return rules;
  for (std::size_t i = 0; i < request.paths.size(); ++i) {
    const std::string path = trimSlashes(request.paths[i]);
    if (path.empty()) {
      // The whole backup was chosen among other things.
      rules.emplace_back("+ **");
      continue;
    }
    std::string pattern;
    for (std::size_t start = 0; start <= path.size();) {
      const auto slash = path.find('/', start);
      const auto end = slash == std::string::npos ? path.size() : slash;
      if (!pattern.empty()) pattern += '/';
      pattern += literalPattern(std::string_view(path).substr(start, end - start));
      start = end + 1;
    }
    const bool known = i < request.path_is_dir.size();
    const bool is_dir = known && request.path_is_dir[i];
    if (!known || !is_dir) rules.push_back(fmt::format("+ /{}", pattern));
    if (!known || is_dir) rules.push_back(fmt::format("+ /{}/**", pattern));
  }
  rules.emplace_back("- **");
  return rules;
}

// A temporary file holding a request's filter rules, removed with the
// object.
class FilterFile {
 public:
  explicit FilterFile(const std::vector<std::string>& rules) {
    if (rules.empty()) return;
    std::string pattern = (std::filesystem::temp_directory_path() / "quelmira-restaurar-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return;
    ::close(fd);
    path_ = pattern;
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    for (const std::string& rule : rules) out << rule << '\n';
  }
  ~FilterFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  FilterFile(const FilterFile&) = delete;
  FilterFile& operator=(const FilterFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Where rclone writes during the copy.
std::string stagingFiles(const RestoreRequest& request) {
  return fmt::format("{}/{}", request.staging_folder, kRestoreStagingFiles);
}

// The copy into the staging folder (`dry_run` false), or the dry run
// against the target itself, whose choices the copy's landing makes again
// file by file.
std::vector<std::string> commandArguments(const RestoreRequest& request, const std::string& filter_path,
                                          bool dry_run) {
  std::vector<std::string> args{"copy",
                                request.from,
                                dry_run ? request.to : stagingFiles(request),
                                "--use-json-log",
                                "--stats=500ms",
                                "-v",
                                fmt::format("--transfers={}", request.transfers),
                                fmt::format("--checkers={}", request.checkers)};
  if (!filter_path.empty()) args.push_back("--filter-from=" + filter_path);
  if (!dry_run) {
    // A file identical to its local copy is not copied, and the local copy's
    // time is left alone.
    args.push_back("--compare-dest=" + request.to);
    args.emplace_back("--no-update-modtime");
  } else if (request.into_source && !request.replace_newer) {
    args.emplace_back("--update");
  }
  if (request.low_level_retries != 0) {
    args.push_back(fmt::format("--low-level-retries={}", request.low_level_retries));
  }
  if (auto limit = bandwidthLimitValue(request.bandwidth_limit)) args.push_back(fmt::format("--bwlimit={}", *limit));
  if (request.links) args.emplace_back("--links");
  args.push_back(fmt::format("--contimeout={}", kConnectTimeout));
  args.push_back(fmt::format("--timeout={}", kIdleTimeout));
  return args;
}

std::string registryKeyOfPlan(const RestoreRequest& request) { return "restaurar-plano:" + request.job_id; }

}  // namespace

std::vector<std::string> restoreFilterRules(const RestoreRequest& request) { return filterRules(request); }

std::vector<std::string> restoreArguments(const RestoreRequest& request) {
  // The copy reads its rules from a file (any number of paths); the same
  // rules as flags make the command one that can be typed.
  std::vector<std::string> args = commandArguments(request, {}, false);
  for (const std::string& rule : filterRules(request)) args.push_back("--filter=" + rule);
  return args;
}

// ---------------------------------------------------------------------------

namespace {

struct PlanLine {
  std::string level;
  std::string msg;
  std::string object;
  std::optional<std::uint64_t> size;
  std::optional<std::uint64_t> stats_bytes;
};

std::optional<PlanLine> planLine(std::string_view line) {
  const auto record = nlohmann::json::parse(line, nullptr, false);
  if (!record.is_object()) return std::nullopt;
  PlanLine out;
  const auto text = [&](const char* key) {
    const auto it = record.find(key);
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  out.level = text("level");
  out.msg = text("msg");
  out.object = text("object");
  if (const auto size = record.find("size"); size != record.end() && size->is_number_unsigned())
    out.size = size->get<std::uint64_t>();
  if (const auto stats = record.find("stats"); stats != record.end() && stats->is_object()) {
    if (const auto bytes = stats->find("bytes"); bytes != stats->end() && bytes->is_number_unsigned())
      out.stats_bytes = bytes->get<std::uint64_t>();
  }
  return out;
}

// The size of the local file at `path`; nothing when there is none (or it
// is not a regular file).
std::optional<std::uint64_t> localFileSize(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace

RestorePlan planRestore(const RestoreRequest& request) {
  RestorePlan plan;
  if (!request.rclone_path) {
    plan.message = "Utilitário rclone não foi encontrado no sistema.";
    return plan;
  }
  removeStaleRestoreStaging(request.to);
  const FilterFile filter(filterRules(request));
  std::vector<std::string> args = commandArguments(request, filter.path(), true);
  args.emplace_back("--dry-run");
  // rclone tells which files it keeps because they are newer only at
  // debug level.
  const bool keeps_newer = request.into_source && !request.replace_newer;
  if (keeps_newer) args.emplace_back("-vv");

  std::uint64_t named_bytes = 0;
  std::uint64_t kept = 0;  // listed, but kept as they are
  std::optional<std::uint64_t> stats_bytes;
  std::string last_error;
  std::string plain_error;
  const auto follow = [&](int fd) {
    readLinesInBatches(
        fd,
        [&](std::string_view line) {
          const auto record = planLine(line);
          if (!record) {
            const std::string_view plain = trimBlank(line);
            if (plain.starts_with("Error") || plain.starts_with("Failed to") || plain.find("ERROR") != std::string_view::npos)
              plain_error = std::string(plain);
            return;
          }
          if (record->stats_bytes) stats_bytes = record->stats_bytes;
          if (record->level == "error" || record->level == "critical") last_error = record->msg;
          if (record->object.empty()) return;
          if (record->msg.starts_with("Skipped copy as --dry-run is set")) {
            const auto local = localFileSize(request.to + "/" + record->object);
            // Into a new folder a local file stays, unless it is shorter than
            // the backup's copy: then it may be one cut short, which the
            // restore completes when its bytes are the copy's first ones.
            if (!request.into_source && local && record->size && *local >= *record->size) {
              ++kept;
              return;
            }
            ++plan.files;
            named_bytes += record->size.value_or(0);
            if (request.into_source && local) {
              ++plan.would_replace;
              if (plan.replace_paths.size() < kNamedProblemsLimit) plan.replace_paths.push_back(record->object);
            }
          } else if (keeps_newer && record->msg.starts_with("Destination is newer than source")) {
            ++plan.newer_kept;
          }
        },
        [] {});
  };
  const RcloneEnd end =
      runRegisteredRclone(*request.rclone_path, args, registryKeyOfPlan(request), follow, request.stop_requested.get());
  const std::string remote_name = request.from.substr(0, request.from.find(':'));
  if (!end.exited || !end.status.success()) {
    const std::string raw = !last_error.empty() ? last_error : !plain_error.empty() ? plain_error : end.error;
    plan.message = raw.empty() ? causeSentence(ErrorCause::Other) : explainRcloneError(raw, remote_name);
    plan.files = 0;
    plan.bytes = 0;
    return plan;
  }
  plan.success = true;
  plan.bytes = kept == 0 ? stats_bytes.value_or(named_bytes) : named_bytes;
  return plan;
}

void startRestorePlan(RestoreRequest request, std::uint64_t serial, RestorePlanSender out, RepaintHandle repaint) {
  spawnWorker([request = std::move(request), serial, out = std::move(out), repaint = std::move(repaint)] {
    out.post(RestorePlanReport{serial, planRestore(request)}, repaint);
  });
}

// ---------------------------------------------------------------------------

namespace {

std::uint64_t millisSince(std::chrono::steady_clock::time_point since) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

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

// A staging folder's name, without its path, is the prefix and a run id.
bool isStagingName(std::string_view name) {
  return name.size() > kRestoreStagingPrefix.size() && name.starts_with(kRestoreStagingPrefix) &&
         name.find('/') == std::string_view::npos;
}

// Puts each file rclone reports complete in the staging folder at its
// final name in the target, by rename(2): at once when its folder is in
// the target; inside a folder the target lacks, with that whole folder at
// the end (one rename for all its files, which is most of a restore into
// a new folder), or one by one after a stop or a failure. Opening makes
// the target and the staging folder with its owner file; closing removes
// the staging folder (it made it), with whatever rclone left unfinished
// there.
class Landing {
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

// The object of a "Copied" record; nothing for any other line.
std::optional<std::string> copiedObject(std::string_view line) {
  if (line.find("\"Copied") == std::string_view::npos) return std::nullopt;
  LogRecordFields fields;
  if (!scanLogRecord(line, fields) || !fields.msg || !fields.object || fields.stats) return std::nullopt;
  if (!decodeJsonString(*fields.msg).starts_with("Copied")) return std::nullopt;
  return decodeJsonString(*fields.object);
}

}  // namespace

void removeStaleRestoreStaging(const std::string& to) {
  namespace fs = std::filesystem;
  std::error_code error;
  for (fs::directory_iterator it(to, error), end; !error && it != end; it.increment(error)) {
    if (!isStagingName(it->path().filename().string())) continue;
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || !stagingOwnerGone(it->path())) continue;
    std::error_code removing;
    fs::remove_all(it->path(), removing);
  }
}

void runRestore(RestoreRequest request) {
  const DateTime started = nowLocal();
  const auto steady = std::chrono::steady_clock::now();
  request.events.post(WorkerEvent{WorkerEvent::JobStarted{request.job_id}}, request.repaint);

  RunFacts facts;
  facts.job_name = request.job_name;
  facts.remote_name = request.from.substr(0, request.from.find(':'));
  facts.restore = true;
  facts.restore_target = request.to;
  BackupOutputParser parser(request.job_id, request.job_name);
  const auto send = [&](RunRecord record) {
    record.kind = RunKind::Restore;
    record.restore_target = request.to;
    record.restore_version = request.version;
    record.started = started;
    record.ended = nowLocal();
    record.duration_ms = millisSince(steady);
    request.events.post(WorkerEvent{WorkerEvent::JobFinished{request.job_id, record}},
                        request.finished_repaint ? request.finished_repaint : request.repaint);
  };
  if (!request.rclone_path) {
    facts.start_error = "Utilitário rclone não foi encontrado no sistema.";
    send(decideRunResult(facts));
    return;
  }
  // The staging folder is always one directly inside the target.
  const std::filesystem::path staging(request.staging_folder);
  if (staging.parent_path() != std::filesystem::path(request.to) || !isStagingName(staging.filename().string())) {
    request.staging_folder = stagingFolderIn(request.to);
  }
  removeStaleRestoreStaging(request.to);
  Landing landing(request);
  if (auto failure = landing.open()) {
    landing.close();
    facts.start_error = std::move(*failure);
    send(decideRunResult(facts));
    return;
  }

  // A journal names the staging folder, so that a start after this
  // process was killed puts it away and records the restore as
  // interrupted. A journal the job already has belongs to a backup that is
  // not put right yet: it is left for that repair, and the staging folder
  // goes at the next restore into this folder.
  const bool journaled = !readRunJournal(request.job_id);
  if (journaled) {
    RunJournal journal;
    journal.kind = "restore";
    journal.run_id = newRunId();
    journal.job_id = request.job_id;
    journal.job_name = request.job_name;
    journal.pid = ::getpid();
    journal.started = formatRfc3339(started);
    journal.source = request.to;
    journal.target = request.from;
    journal.staging_folder = request.staging_folder;
    (void)beginRunJournal(journal);
  }

  // The backup's size of each file the statistics named in flight.
  std::map<std::string, std::uint64_t, std::less<>> sizes;
  const FilterFile filter(filterRules(request));
  const auto follow = [&](int fd) {
    bool due = false;
    readLinesInBatches(
        fd,
        [&](std::string_view line) {
          due |= parser.processLine(line);
          if (line.find("\"transferring\"") != std::string_view::npos) {
            for (const InFlightFile& f : parser.tally().in_flight) sizes[f.name] = f.size;
          }
          if (auto object = copiedObject(line)) {
            const auto size = sizes.find(*object);
            landing.land(*object, size == sizes.end() ? std::nullopt : std::optional(size->second));
            if (size != sizes.end()) sizes.erase(size);
          }
        },
        [&] {
          if (!due) return;
          due = false;
          request.events.post(WorkerEvent{WorkerEvent::JobProgress{parser.takeSnapshot()}}, request.repaint);
        });
  };
  const RcloneEnd end = runRegisteredRclone(*request.rclone_path, commandArguments(request, filter.path(), false),
                                            request.job_id, follow, request.stop_requested.get());
  facts.tally = parser.tally();
  facts.stop_requested = request.stop_requested->load() || end.cancelled;
  landing.finish(!facts.stop_requested && end.exited && end.status.success() && facts.tally.stats_errors == 0 &&
                 facts.tally.problem_count == 0);
  landing.close();
  if (journaled) endRunJournal(request.job_id);
  // What arrived is what was put in its place, never rclone's count; the
  // files not put there are the restore's failures.
  facts.tally.landed_files = landing.files();
  facts.tally.landed_bytes = landing.bytes();
  for (const RunProblem& p : landing.problems()) {
    if (facts.tally.problems.size() < kNamedProblemsLimit) facts.tally.problems.push_back(p);
  }
  facts.tally.problem_count += landing.problemCount();
  if (end.exited) facts.exit = end.status;
  if (!end.exited && !facts.stop_requested) facts.start_error = end.error;
  RunRecord record = decideRunResult(facts);
  if (!record.first_error) record.first_error = parser.firstError();
  send(std::move(record));
}

}  // namespace quelmira
