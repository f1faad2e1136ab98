#include "rclone/backup.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <charconv>
#include <ctime>
#include <limits>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "model/storage.hpp"
#include "model/system_error.hpp"
#include "model/text_format.hpp"
#include "rclone/activity_log.hpp"
#include "rclone/error_catalogue.hpp"
#include "rclone/child_process.hpp"
#include "rclone/json_scan.hpp"
#include "rclone/presets.hpp"
#include "rclone/process_registry.hpp"
#include "rclone/restore.hpp"
#include "rclone/text_lines.hpp"
#include "rclone/versions.hpp"

namespace quelmira {

BackupRequest makeBackupRequest(const BackupJob& job, const AppSettings& settings,
                                std::optional<std::string> rclone_path, WorkerSender events,
                                RepaintHandle repaint) {
  BackupRequest request;
  request.job_id = job.id;
  request.job_name = job.name;
  request.source_path = job.source_path;
  request.target = fmt::format("{}:{}", job.remote_name, job.remote_path);
  request.mode = job.mode;
  request.transfers = job.performance.transfers;
  request.checkers = job.performance.checkers;
  request.fast_list = job.performance.fast_list;
  request.drive_chunk_size = job.performance.drive_chunk_size;
  request.tpslimit = settings.tpslimit;
  request.buffer_size = settings.buffer_size;
  request.low_level_retries = settings.low_level_retries;
  request.bandwidth_limit = job.bandwidth_limit;
  request.symlinks = job.symlinks;
  request.create_empty_dirs = job.create_empty_dirs;
  request.verify = job.verify_after_backup;
  request.verify_level = job.verify_level;
  request.keep_versions_days = job.keep_versions_days;
  // Also for a job that keeps no versions: its runs' safety folders go there.
  request.versions_root = versionsRoot(job);
  if (job.keep_versions_days != 0) request.versions_memory = versionsMemoryPath(job.id);
  request.rclone_path = std::move(rclone_path);
  request.events = std::move(events);
  request.repaint = std::move(repaint);
  return request;
}

std::vector<std::string> backupArguments(const BackupRequest& request,
                                         const std::string& expanded_source) {
  std::vector<std::string> args{
      request.mode == BackupMode::Sync ? "sync" : "copy",
      decodeUtf8Lossy(expanded_source),
      request.target,
      "--use-json-log",
      "--stats=500ms",
      "-v",
      fmt::format("--transfers={}", request.transfers),
      fmt::format("--checkers={}", request.checkers),
  };
  if (request.fast_list) args.emplace_back("--fast-list");
  if (auto chunk = trimBlank(request.drive_chunk_size); !chunk.empty()) {
    args.push_back(fmt::format("--drive-chunk-size={}", chunk));
  }
  // The request-rate limit is meant for providers that publish one; on an
  // sftp or local destination it would only slow every run down.
  const bool rate_limited = request.remote_traits && request.remote_traits->rate_limited;
  if (request.tpslimit != 0 && rate_limited) args.push_back(fmt::format("--tpslimit={}", request.tpslimit));
  if (auto buffer = trimBlank(request.buffer_size); !buffer.empty()) {
    args.push_back(fmt::format("--buffer-size={}", buffer));
  }
  if (request.low_level_retries != 0) {
    args.push_back(fmt::format("--low-level-retries={}", request.low_level_retries));
  }
  if (auto limit = bandwidthLimitValue(request.bandwidth_limit)) args.push_back(fmt::format("--bwlimit={}", *limit));
  switch (request.symlinks) {
    case SymlinkMode::Copy: args.emplace_back("--links"); break;
    case SymlinkMode::Follow: args.emplace_back("--copy-links"); break;
    case SymlinkMode::Skip: break;
  }
  if (request.create_empty_dirs) args.emplace_back("--create-empty-src-dirs");
  args.push_back(fmt::format("--contimeout={}", request.connect_timeout));
  args.push_back(fmt::format("--timeout={}", request.idle_timeout));
  if (const std::string folder = runBackupFolder(request); !folder.empty()) {
    args.push_back(fmt::format("--backup-dir={}", folder));
    if (versionsInsideDestination(request.versions_root)) {
      args.push_back(fmt::format("--exclude=/{}/**", kVersionsFolder));
    }
  }
  // A restore cut short inside the source folder (or any folder below it)
  // leaves its staging folder there until the next start puts it away.
  args.push_back(fmt::format("--exclude={}*/**", kRestoreStagingPrefix));
  return args;
}

std::string runBackupFolder(const BackupRequest& request) {
  if (request.versions_root.empty()) return {};
  if (request.keep_versions_days != 0) {
    const std::string_view stamp = request.version_stamp.empty() ? kVersionStampPlaceholder : request.version_stamp;
    return fmt::format("{}/{}", request.versions_root, stamp);
  }
  // A destination that cannot move a file on the server takes no backup
  // folder at all (rclone would refuse the run); its uploads are not made
  // in place anyway.
  if (request.remote_traits && !request.remote_traits->moves_files) return {};
  const std::string_view id = request.run_id.empty() ? kVersionStampPlaceholder : request.run_id;
  return fmt::format("{}/{}{}", request.versions_root, kSafetyFolderPrefix, id);
}

std::string namesList(const std::vector<std::string>& names, std::uint64_t count) {
  std::string out;
  for (std::size_t i = 0; i < names.size() && i < 3; ++i) {
    if (i > 0) out += ", ";
    out += names[i];
  }
  if (count > 3) out += fmt::format(" e mais {}", count - 3);
  return out;
}

namespace {

// Whether the folder `path` holds a file rclone would send, looking no
// further than the first one. Folders below it that cannot be read are
// passed over (rclone reports them, and then deletes nothing); only the top
// folder must be readable. Symbolic links do not count: rclone skips them.
enum class FolderContent { HasFile, NoFile, Unreadable };
FolderContent folderContent(const std::string& path, std::string& error) {
  std::vector<std::string> pending{path};
  bool top = true;
  while (!pending.empty()) {
    const std::string folder = std::move(pending.back());
    pending.pop_back();
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
      if (top) {
        error = systemErrorText(errno);
        return FolderContent::Unreadable;
      }
      continue;
    }
    top = false;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string child = folder + "/" + std::string(name);
      struct stat info {};
      if (::lstat(child.c_str(), &info) != 0) continue;
      if (S_ISREG(info.st_mode)) {
        ::closedir(dir);
        return FolderContent::HasFile;
      }
      if (S_ISDIR(info.st_mode)) pending.push_back(child);
    }
    ::closedir(dir);
  }
  return FolderContent::NoFile;
}

}  // namespace

std::optional<std::string> refuseSyncSource(BackupMode mode, const std::string& expanded_source,
                                            std::string_view stored_source) {
  if (mode != BackupMode::Sync) return std::nullopt;
  struct stat info {};
  if (::stat(expanded_source.c_str(), &info) != 0) {
    return fmt::format("Sincronização recusada: a pasta de origem '{}' não foi encontrada no disco. "
                       "Nada foi apagado no destino.",
                       stored_source);
  }
  if (!S_ISDIR(info.st_mode)) return std::nullopt;
  std::string error;
  switch (folderContent(expanded_source, error)) {
    case FolderContent::HasFile: return std::nullopt;
    case FolderContent::Unreadable:
      return fmt::format("Sincronização recusada: a pasta de origem '{}' não pode ser lida ({}). "
                         "Nada foi apagado no destino.",
                         stored_source, error);
    case FolderContent::NoFile: break;
  }
  return fmt::format("Sincronização recusada: a pasta de origem '{}' está vazia. Espelhá-la apagaria todo o "
                     "destino; verifique se o disco ou o compartilhamento está montado. Nada foi apagado no destino.",
                     stored_source);
}

// ---------------------------------------------------------------------------

BackupOutputParser::BackupOutputParser(std::string job_id, std::string job_name) {
  progress_.job_id = std::move(job_id);
  progress_.job_name = std::move(job_name);
}

std::string& BackupOutputParser::newLogLine() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  if (now.tv_sec != stamp_second_) {
    stamp_second_ = now.tv_sec;
    stamp_ = "[" + clockText(now.tv_sec) + "] ";
  }
  return progress_.log_lines.emplace_back(stamp_);
}

namespace {

bool isIntegerToken(std::string_view raw) { return raw.find_first_of(".eE") == std::string_view::npos; }

// A JSON number token that is a non-negative integer fitting in 64 bits.
std::optional<std::uint64_t> unsignedInteger(std::optional<std::string_view> raw) {
  if (!raw || raw->front() == '-' || !isIntegerToken(*raw)) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(raw->data(), raw->data() + raw->size(), value);
  if (ec != std::errc() || end != raw->data() + raw->size()) return std::nullopt;
  return value;
}

// Any JSON number, truncated towards zero into 0..2^64-1. Worked out on
// the decimal digits themselves, so a number of any length or exponent
// lands on the right side of the range, with no floating-point rounding.
std::uint64_t speedValue(std::optional<std::string_view> raw) {
  constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
  if (!raw || raw->front() == '-') return 0;
  std::string_view text = *raw;
  const auto exponent_at = text.find_first_of("eE");
  std::string_view mantissa = text.substr(0, exponent_at);
  // The exponent, saturated far beyond any digit count a line can hold.
  std::int64_t exponent = 0;
  if (exponent_at != std::string_view::npos) {
    std::string_view e = text.substr(exponent_at + 1);
    const bool negative = !e.empty() && e.front() == '-';
    if (!e.empty() && (e.front() == '-' || e.front() == '+')) e.remove_prefix(1);
    for (const char c : e) exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), 1'000'000'000'000);
    if (negative) exponent = -exponent;
  }
  const auto point = mantissa.find('.');
  const std::string_view whole = mantissa.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : mantissa.substr(point + 1);
  // All the digits, and how many of them stand before the decimal point.
  std::string digits;
  digits.reserve(whole.size() + fraction.size());
  digits.append(whole).append(fraction);
  const std::int64_t integer_digits = static_cast<std::int64_t>(whole.size()) + exponent;
  if (integer_digits <= 0) return 0;
  std::string_view integer_part(digits);
  std::int64_t trailing_zeros = 0;
  if (integer_digits < static_cast<std::int64_t>(digits.size())) {
    integer_part = integer_part.substr(0, static_cast<std::size_t>(integer_digits));
  } else {
    trailing_zeros = integer_digits - static_cast<std::int64_t>(digits.size());
  }
  while (!integer_part.empty() && integer_part.front() == '0') integer_part.remove_prefix(1);
  if (integer_part.empty()) return 0;
  if (static_cast<std::int64_t>(integer_part.size()) + trailing_zeros > 20) return kLargest;
  std::string value(integer_part);
  value.append(static_cast<std::size_t>(trailing_zeros), '0');
  std::uint64_t result = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), result);
  return ec == std::errc() ? result : kLargest;
}

}  // namespace

void BackupOutputParser::setSource(std::string root, bool single_file, bool follow_links) {
  root_fd_.reset();
  source_root_ = std::move(root);
  single_file_ = single_file;
  follow_links_ = follow_links;
}

std::uint64_t BackupOutputParser::sourceSize(const std::string& object) {
  if (source_root_.empty()) return 0;
  struct stat info {};
  const int no_follow = follow_links_ ? 0 : AT_SYMLINK_NOFOLLOW;
  if (single_file_) return ::fstatat(AT_FDCWD, source_root_.c_str(), &info, no_follow) == 0 ? info.st_size : 0;
  if (!root_fd_) {
    const int fd = ::open(source_root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) root_fd_ = std::shared_ptr<int>(new int(fd), [](int* f) { ::close(*f), delete f; });
  }
  const int status = root_fd_ && !object.starts_with('/')
                         ? ::fstatat(*root_fd_, object.c_str(), &info, no_follow)
                         : ::fstatat(AT_FDCWD, (source_root_ + "/" + object).c_str(), &info, no_follow);
  return status == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

std::optional<std::string> BackupOutputParser::serverSilent(std::chrono::steady_clock::time_point now,
                                                             std::chrono::milliseconds limit) const {
  if (now - last_progress_ < limit) return std::nullopt;
  if (unanswered_) return unanswered_;
  // An upload whose bytes stand still for that long is one the server no
  // longer takes (rclone 1.60 can wait for an HTTP server's answer for
  // minutes without a word).
  if (!tally_.in_flight.empty()) return std::string();
  return std::nullopt;
}

std::uint64_t BackupOutputParser::stalledSeconds(std::chrono::steady_clock::time_point now) const {
  if (now <= last_activity_) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now - last_activity_).count());
}

namespace {

// The files in flight of a statistics record's "transferring" value.
std::vector<InFlightFile> inFlightFiles(std::string_view raw) {
  std::vector<InFlightFile> files;
  if (raw.size() < 3 || raw.front() != '[') return files;
  const auto list = nlohmann::json::parse(raw, nullptr, false);
  if (!list.is_array()) return files;
  for (const auto& item : list) {
    if (!item.is_object()) continue;
    const auto name = item.find("name");
    const auto size = item.find("size");
    if (name == item.end() || !name->is_string()) continue;
    files.push_back({name->get<std::string>(), size != item.end() && size->is_number_unsigned() ? size->get<std::uint64_t>() : 0});
  }
  return files;
}

// "Attempt 2/3 failed with 1 errors and: ...": whether another attempt
// follows.
std::optional<bool> attemptSummary(std::string_view msg) {
  if (!msg.starts_with("Attempt ") || msg.find(" failed with ") == std::string_view::npos) return std::nullopt;
  unsigned attempt = 0;
  unsigned attempts = 0;
  const char* p = msg.data() + 8;
  const char* end = msg.data() + msg.size();
  auto r = std::from_chars(p, end, attempt);
  if (r.ec != std::errc() || r.ptr == end || *r.ptr != '/') return std::nullopt;
  r = std::from_chars(r.ptr + 1, end, attempts);
  if (r.ec != std::errc()) return std::nullopt;
  return attempt < attempts;
}

bool isErrorLevel(std::string_view level) { return level == "error" || level == "critical" || level == "fatal"; }

}  // namespace

void BackupOutputParser::applyStats(std::string_view stats_json) {
  StatsFields stats;
  scanStats(stats_json, stats);
  const std::uint64_t bytes = unsignedInteger(stats.bytes).value_or(0);
  const std::uint64_t total = unsignedInteger(stats.total_bytes).value_or(0);
  const std::uint64_t speed = speedValue(stats.speed);
  const std::optional<std::uint64_t> eta = unsignedInteger(stats.eta);
  const auto now = std::chrono::steady_clock::now();
  if (bytes != bytes_) last_activity_ = now;
  // A retried upload starts its bytes again from nought (the count drops):
  // progress is only past the most ever sent. After a network error, what a
  // retry pushes into a connection that then hangs (the system's buffers
  // take megabytes at once) is not either: only bytes that keep coming,
  // a megabyte past the count at the error and for kSustainedAfterTrouble
  // with no pause of kPauseAfterTrouble, are.
  if (bytes > most_bytes_) {
    if (!unanswered_) {
      last_progress_ = now;
    } else {
      if (!flowing_since_ || now - last_growth_ >= kPauseAfterTrouble) flowing_since_ = now;
      last_growth_ = now;
      if (bytes > bytes_at_trouble_ + kProgressAfterTrouble && now - *flowing_since_ >= kSustainedAfterTrouble) {
        last_progress_ = now;
        unanswered_.reset();
        flowing_since_.reset();
      }
    }
  }
  most_bytes_ = std::max(most_bytes_, bytes);
  bytes_ = bytes;
  if (stats.is_object) {
    tally_.stats_seen = true;
    tally_.stats_errors = unsignedInteger(stats.errors).value_or(tally_.stats_errors);
    const std::uint64_t checks = unsignedInteger(stats.checks).value_or(tally_.checks);
    const std::uint64_t deletes = unsignedInteger(stats.deletes).value_or(tally_.stats_deletes);
    if (checks != tally_.checks || deletes != tally_.stats_deletes) last_progress_ = std::chrono::steady_clock::now();
    tally_.checks = checks;
    tally_.stats_deletes = deletes;
    tally_.in_flight = stats.transferring ? inFlightFiles(*stats.transferring) : std::vector<InFlightFile>{};
    ++tally_.stats_count;
    for (const InFlightFile& f : tally_.in_flight) {
      if (journal_named_.insert(f.name).second) journal_notes_.push_back({JournalNote::Kind::Begun, f.name});
    }
    progress_.errors = tally_.stats_errors;
  }
  if (total != 0) {
    const float fraction = static_cast<float>(bytes) / static_cast<float>(total);
    progress_.fraction = fraction > 1.0F ? 1.0F : fraction;
  }
  progress_.bytes_done = bytes;
  progress_.bytes_total = total;
  progress_.bytes_per_second = speed;
  progress_.transferred_text = fmt::format("{} / {}", formatSize(bytes), formatSize(total));
  progress_.speed_text = fmt::format("{}/s", formatSize(speed));
  progress_.eta_text = formatEta(eta);
}

void BackupOutputParser::addProblem(const std::string& object, std::string_view msg) {
  // A file that failed again in the same attempt keeps one entry, with the
  // latest text.
  for (RunProblem& p : tally_.problems) {
    if (p.path == object) {
      p.detail = std::string(msg);
      p.reason = explainRcloneError(msg);
      return;
    }
  }
  ++tally_.problem_count;
  if (tally_.problems.size() >= kNamedProblemsLimit) return;
  RunProblem problem{object, explainRcloneError(msg), std::string(msg)};
  if (classifyRcloneError(msg) == ErrorCause::Other) {
    const auto earlier = std::find_if(tally_.earlier_problems.begin(), tally_.earlier_problems.end(),
                                      [&](const RunProblem& p) { return p.path == object; });
    if (earlier != tally_.earlier_problems.end()) problem = *earlier;
  }
  tally_.problems.push_back(std::move(problem));
}

void BackupOutputParser::applyRecord(std::string_view level, const std::string& object, std::string_view msg) {
  if (isErrorLevel(level)) {
    if (classifyRcloneError(msg) == ErrorCause::Network) {
      if (!unanswered_) {
        bytes_at_trouble_ = most_bytes_;
        flowing_since_.reset();
      }
      unanswered_ = std::string(msg);
    }
    if (auto another_follows = attemptSummary(msg)) {
      // rclone tries the whole run again: what failed is judged afresh.
      if (*another_follows) {
        for (RunProblem& p : tally_.problems) {
          if (classifyRcloneError(p.detail) == ErrorCause::Other) continue;
          std::erase_if(tally_.earlier_problems, [&](const RunProblem& e) { return e.path == p.path; });
          if (tally_.earlier_problems.size() < kNamedProblemsLimit) tally_.earlier_problems.push_back(std::move(p));
        }
        tally_.problems.clear();
        tally_.problem_count = 0;
        tally_.run_errors.clear();
      }
      return;
    }
    if (!object.empty()) {
      addProblem(object, msg);
    } else if (tally_.run_errors.size() < kNamedProblemsLimit) {
      tally_.run_errors.emplace_back(msg);
    }
    return;
  }
  if (object.empty()) return;
  last_progress_ = std::chrono::steady_clock::now();
  unanswered_.reset();
  if (msg.starts_with("Copied")) {
    if (journal_named_.count(object) != 0) journal_notes_.push_back({JournalNote::Kind::Copied, object});
    ++tally_.landed_files;
    tally_.landed_bytes += sourceSize(object);
    // A retry that succeeded takes the file off the failures.
    std::erase_if(tally_.problems, [&](const RunProblem& p) { return p.path == object; });
  } else if (msg == "Deleted") {
    ++tally_.deleted;
  } else if (msg == "Moved into backup dir") {
    // A deletion, with a backup folder: the file was moved there.
    ++tally_.deleted;
    if (journal_named_.count(object) != 0) journal_notes_.push_back({JournalNote::Kind::Deleted, object});
  } else if (msg == "Moved (server-side)") {
    // Into the backup folder, before its replacement is written or as its
    // deletion.
    ++tally_.moved;
    journal_named_.insert(object);
    journal_notes_.push_back({JournalNote::Kind::Moved, object});
  } else if (msg.starts_with("Can't follow symlink") || msg.starts_with("Can't transfer non file/dir")) {
    if (std::find(tally_.skipped.begin(), tally_.skipped.end(), object) != tally_.skipped.end()) return;
    ++tally_.skipped_count;
    if (tally_.skipped.size() < kNamedProblemsLimit) tally_.skipped.push_back(object);
  }
}

bool BackupOutputParser::processLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!isValidUtf8Text(line)) return false;
  const std::string_view text = trimBlank(line);
  if (text.empty()) return false;

  LogRecordFields fields;
  if (!scanLogRecord(text, fields)) {
    last_activity_ = std::chrono::steady_clock::now();
    const std::string_view plain = withoutLogDate(text);
    appendVisibleControls(plain, newLogLine());
    // rclone's own complaints before its JSON log starts ("Error: unknown
    // flag") and the failure it prints last.
    const bool failure = plain.starts_with("Error") || plain.starts_with("ERROR") || plain.starts_with("Fatal") ||
                         plain.starts_with("Failed to") || plain.starts_with("CRITICAL");
    if (failure) {
      if (!first_error_) first_error_ = visibleControls(plain);
      tally_.final_error = std::string(plain);
    }
    return true;
  }
  if (fields.stats) applyStats(*fields.stats);
  std::string object;
  if (fields.object) {
    appendJsonString(*fields.object, object);
    progress_.current_file.clear();
    appendVisibleControls(object, progress_.current_file);
  }
  // The statistics records' text is rclone's multi-line summary, which the
  // progress texts already show.
  if (fields.msg && !fields.stats) {
    last_activity_ = std::chrono::steady_clock::now();
    const std::string msg = decodeJsonString(*fields.msg);
    const std::string level = fields.level ? decodeJsonString(*fields.level) : std::string();
    // A record about one file (rclone 1.60 and later) names the file only in
    // "object"; the line then reads as rclone's own text log does,
    // "file: message", so that the user sees which file went and lines about
    // different files in the same second stay apart.
    std::string& log_line = newLogLine();
    const std::size_t text_at = log_line.size();
    if (fields.object) {
      log_line += progress_.current_file;
      log_line += ": ";
    }
    appendVisibleControls(msg, log_line);
    if (!first_error_ && isErrorLevel(level)) first_error_ = log_line.substr(text_at);
    applyRecord(level, object, msg);
  }
  return true;
}

BackupProgress BackupOutputParser::takeSnapshot() {
  std::vector<std::string> lines = std::move(progress_.log_lines);
  progress_.log_lines.clear();
  progress_.stalled_seconds = stalledSeconds(std::chrono::steady_clock::now());
  BackupProgress snapshot = progress_;
  snapshot.log_lines = std::move(lines);
  return snapshot;
}

// ---------------------------------------------------------------------------

namespace {

// When a run began, for its history.
struct RunClock {
  DateTime started = nowLocal();
  std::chrono::steady_clock::time_point steady = std::chrono::steady_clock::now();
};

std::uint64_t millisSince(std::chrono::steady_clock::time_point since) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

// Sends the run's one result record.
void finish(const BackupRequest& request, const RunClock& clock, RunRecord record) {
  record.started = clock.started;
  record.ended = nowLocal();
  record.duration_ms = millisSince(clock.steady);
  request.events.post(WorkerEvent{WorkerEvent::JobFinished{request.job_id, record.success, record.message, record}},
                      request.finished_repaint ? request.finished_repaint : request.repaint);
}

// A run that ended before rclone started.
void finishEarly(const BackupRequest& request, const RunClock& clock, std::string message) {
  RunFacts facts;
  facts.job_name = request.job_name;
  facts.start_error = std::move(message);
  finish(request, clock, decideRunResult(facts));
}

// Tells a stop of the run when rclone's next statistics (with what it is
// writing) have been read and noted, so that the stop can wait for them.
struct StatsWatch {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t seen = 0;
  bool ended = false;

  void note(std::uint64_t count) {
    {
      std::lock_guard lock(mutex);
      if (count == seen) return;
      seen = count;
    }
    changed.notify_all();
  }
  void end() {
    {
      std::lock_guard lock(mutex);
      ended = true;
    }
    changed.notify_all();
  }
  // Up to `limit` for the next statistics after now, or rclone's end.
  void awaitNext(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    const std::uint64_t before = seen;
    changed.wait_for(lock, limit, [&] { return ended || seen != before; });
  }
};

// How long a stop waits for the statistics that name what rclone is
// writing: a little over two of their intervals.
constexpr std::chrono::milliseconds kStopWaitsForStats{1200};

// Sends one progress snapshot per batch of rclone's log lines (none for a
// batch of blank or skipped lines), and, while the run is stalled, one a
// minute so that the time without progress keeps showing. What rclone began,
// moved aside or finished goes to the run journal after each batch
// (`journal` keeps a copy of all of it), before `watch` hears of the batch.
// A server that stops answering (see serverSilenceLimit) gets rclone
// stopped; rclone's text about it is returned then.
std::optional<std::string> followOutput(const BackupRequest& request, BackupOutputParser& parser, int fd,
                                        RunJournalNotes& notes, std::vector<JournalNote>& journal, StatsWatch& watch) {
  const std::chrono::milliseconds silence_limit = serverSilenceLimit(request.connect_timeout, request.idle_timeout);
  std::optional<std::string> silent;
  bool due = false;
  auto last_post = std::chrono::steady_clock::now();
  readLinesInBatches(
      fd, [&](std::string_view line) { due |= parser.processLine(line); },
      [&] {
        if (std::vector<JournalNote> noted = parser.takeJournalNotes(); !noted.empty()) {
          notes.append(noted);
          journal.insert(journal.end(), std::make_move_iterator(noted.begin()), std::make_move_iterator(noted.end()));
        }
        watch.note(parser.tally().stats_count);
        const auto now = std::chrono::steady_clock::now();
        if (!silent && (silent = parser.serverSilent(now, silence_limit))) {
          ProcessRegistry::global().cancelJob(request.job_id);
          parser.processLine(nlohmann::json{{"level", "error"},
                                            {"msg", fmt::format("O servidor não responde há {} s: o backup foi encerrado.",
                                                                silence_limit.count() / 1000)}}
                                 .dump());
          due = true;
        }
        if (!due && !(parser.stalledSeconds(now) >= 60 && now - last_post >= kStalledReportInterval)) return;
        due = false;
        last_post = now;
        request.events.post(WorkerEvent{WorkerEvent::JobProgress{parser.takeSnapshot()}}, request.repaint);
      });
  watch.end();
  return silent;
}

// The folders under `root` that hold nothing rclone would copy (no file, no
// folder with one), which a run without --create-empty-src-dirs leaves out;
// the first kNamedProblemsLimit relative paths, each ending with "/", and
// how many in all.
std::pair<std::vector<std::string>, std::uint64_t> emptyFolders(const std::string& root) {
  std::vector<std::string> named;
  // Depth first; returns whether `relative` holds a file somewhere below.
  std::function<bool(const std::string&)> visit = [&](const std::string& relative) -> bool {
    const std::string folder = relative.empty() ? root : root + "/" + relative;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return true;  // unreadable: rclone reports it
    std::vector<std::string> children;
    bool holds_file = false;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string child = relative.empty() ? std::string(name) : relative + "/" + std::string(name);
      // The entry's type as the folder holds it; asked of the file only
      // where the file system does not say.
      bool is_folder = entry->d_type == DT_DIR;
      if (entry->d_type == DT_UNKNOWN) {
        struct stat info {};
        if (::lstat((root + "/" + child).c_str(), &info) != 0) continue;
        is_folder = S_ISDIR(info.st_mode);
      }
      if (is_folder) {
        children.push_back(child);
      } else {
        holds_file = true;  // files, links and special files are reported on their own
      }
    }
    ::closedir(dir);
    for (const std::string& child : children) holds_file |= visit(child);
    if (!holds_file && !relative.empty()) {
      // Only the topmost empty folder of a branch is named.
      std::erase_if(named, [&](const std::string& n) { return n.starts_with(relative + "/"); });
      named.push_back(relative + "/");
    }
    return holds_file;
  };
  visit("");
  // Only the topmost ones count, as named.
  std::sort(named.begin(), named.end());
  const std::uint64_t count = named.size();
  if (named.size() > kNamedProblemsLimit) named.resize(kNamedProblemsLimit);
  return {named, count};
}

}  // namespace

namespace {

RunRecord decideUnrepairedResult(const RunFacts& facts) {
  RunRecord r;
  const RunTally& t = facts.tally;
  r.bytes = t.landed_bytes;
  r.files = t.landed_files;
  r.deleted = std::max(t.deleted, t.stats_deletes);
  const std::string& name = facts.job_name;
  // What the messages are about, and its ending ("concluído"/"concluída").
  const std::string subject =
      facts.restore ? fmt::format("Restauração de '{}'", name) : fmt::format("Backup de '{}'", name);
  const std::string_view done = facts.restore ? "concluída" : "concluído";

  // What was left out: links and special files rclone named, empty folders.
  r.skipped = t.skipped_count + facts.empty_folder_count;
  r.skipped_paths = t.skipped;
  for (const std::string& folder : facts.empty_folders) {
    if (r.skipped_paths.size() < kNamedProblemsLimit) r.skipped_paths.push_back(folder);
  }
  const std::string skipped_note =
      r.skipped == 0 ? std::string()
                     : fmt::format(" {} item(ns) não copiado(s) (links simbólicos, arquivos especiais ou pastas vazias): {}.",
                                   r.skipped, namesList(r.skipped_paths, r.skipped));

  const auto failed = [&](std::string raw, std::string fallback_sentence = {}) {
    r.result = RunResult::Failed;
    const std::string sentence =
        raw.empty() ? std::move(fallback_sentence) : explainRcloneError(raw, facts.remote_name);
    r.message = fmt::format("{} falhou: {}", subject, sentence);
    // The files that failed say it themselves when they carry the text the
    // sentence came from; otherwise the run as a whole.
    const bool told_by_files =
        std::any_of(t.problems.begin(), t.problems.end(), [&](const RunProblem& p) { return p.detail == raw; });
    if (!told_by_files) r.problems.push_back({"", sentence, raw});
    for (const RunProblem& p : t.problems) {
      if (r.problems.size() < kNamedProblemsLimit) r.problems.push_back(p);
    }
    r.errors = std::max<std::uint64_t>({1, t.stats_errors, t.problem_count});
    // Nothing was backed up: what would have been left out does not matter.
    r.skipped = 0;
    r.skipped_paths.clear();
    return r;
  };

  if (facts.stop_requested) {
    r.result = RunResult::Interrupted;
    r.message = fmt::format("{} foi {}.", subject, facts.restore ? "interrompida" : "interrompido");
    r.first_error = r.message;
    return r;
  }
  if (facts.server_silent) {
    r = failed(*facts.server_silent, causeSentence(ErrorCause::Network));
    r.first_error = facts.server_silent->empty() ? r.message : *facts.server_silent;
    return r;
  }
  if (!facts.exit) {
    // Checks before the start, or rclone could not be started or waited for:
    // the text is already the whole message (a restore's says what failed).
    r.result = RunResult::Failed;
    r.message = facts.restore ? fmt::format("{} falhou: {}", subject, facts.start_error) : facts.start_error;
    r.first_error = facts.restore ? r.message : facts.start_error;
    r.errors = 1;
    r.problems.push_back({"", facts.start_error, ""});
    return r;
  }
  const ExitStatus& exit = *facts.exit;

  // The most telling text about the run as a whole.
  std::string run_text;
  if (t.final_error) run_text = *t.final_error;
  else if (!t.run_errors.empty()) run_text = t.run_errors.front();
  // A run whose every error is the network's and that landed nothing never
  // got to the server in any way that counts, whatever it compared.
  const auto network = [](const std::string& text) { return classifyRcloneError(text) == ErrorCause::Network; };
  const bool only_network_errors =
      (!t.problems.empty() || !t.run_errors.empty() || t.final_error) &&
      std::all_of(t.problems.begin(), t.problems.end(), [&](const RunProblem& p) { return network(p.detail); }) &&
      std::all_of(t.run_errors.begin(), t.run_errors.end(), network) && (!t.final_error || network(*t.final_error));
  const bool reached_nothing = !t.stats_seen ||
                               (t.final_error && t.final_error->starts_with("Failed to create file system")) ||
                               (t.landed_files == 0 && only_network_errors);

  std::uint64_t errors = std::max(t.stats_errors, t.problem_count);
  if (exit.signal) {
    return failed(run_text, fmt::format("O rclone foi encerrado de forma inesperada (sinal {}). Execute o backup de novo.",
                                         *exit.signal));
  }
  if (!exit.success() || errors > 0) {
    if (reached_nothing || (t.landed_files == 0 && t.checks == 0)) {
      // The text whose cause is known says most; rclone's last words are
      // often only the last attempt's vaguer ones.
      if (!t.problems.empty() && (run_text.empty() || (classifyRcloneError(run_text) == ErrorCause::Other &&
                                                        classifyRcloneError(t.problems.front().detail) != ErrorCause::Other)))
        run_text = t.problems.front().detail;
      r = failed(run_text, fmt::format("O rclone terminou com o código de erro {}. Veja o registro para detalhes.",
                                       exit.code.value_or(-1)));
      r.first_error = r.problems.front().detail.empty() ? r.message : r.problems.front().detail;
      return r;
    }
    errors = std::max<std::uint64_t>(errors, 1);
    r.result = RunResult::CompletedWithErrors;
    r.errors = errors;
    r.problems = t.problems;
    if (r.problems.empty()) {
      r.problems.push_back({"", run_text.empty() ? causeSentence(ErrorCause::Other) : explainRcloneError(run_text, facts.remote_name),
                            run_text});
    }
    const RunProblem& first = r.problems.front();
    r.first_error = first.path.empty() ? first.detail : fmt::format("{}: {}", first.path, first.detail);
    r.message = first.path.empty() ? fmt::format("{} {} com {} erro(s): {}", subject, done, errors, first.reason)
                                   : fmt::format("{} {} com {} erro(s). {}: {}", subject, done, errors,
                                                 first.path, first.reason);
    r.message += skipped_note;
    return r;
  }

  // rclone reports no error: the check has the last word.
  r.verification = facts.verification;
  if (facts.verification) {
    const RunVerification& v = *facts.verification;
    if (v.kind == RunVerification::Kind::Differences) {
      r.result = RunResult::CompletedWithErrors;
      r.errors = std::max<std::uint64_t>(v.differences, 1);
      for (const std::string& path : v.paths) {
        r.problems.push_back({path,
                              "A cópia no destino difere da origem ou está faltando. Execute o backup de novo para "
                              "corrigi-la.",
                              "rclone check: difere"});
      }
      r.first_error = v.paths.empty() ? std::string("rclone check") : v.paths.front();
      r.message = fmt::format("{} {} com {} erro(s): a verificação encontrou {} diferença(s) entre "
                              "origem e destino ({}).",
                              subject, done, r.errors, v.differences, namesList(v.paths, v.differences));
      r.message += skipped_note;
      return r;
    }
    if (v.kind == RunVerification::Kind::Failed) {
      r.result = RunResult::CompletedWithErrors;
      r.errors = 1;
      r.problems.push_back({"", v.message, ""});
      r.first_error = v.message;
      r.message = fmt::format("{} {} com 1 erro(s): {}", subject, done, v.message);
      r.message += skipped_note;
      return r;
    }
  }
  r.result = RunResult::Success;
  r.success = true;
  if (facts.restore) {
    r.message = fmt::format("{} concluída: {} arquivo(s) ({}) em {}.", subject, r.files, formatSize(r.bytes),
                            facts.restore_target);
    return r;
  }
  r.message = fmt::format("Backup de '{}' concluído com sucesso!", name);
  if (facts.verification) {
    const RunVerification& v = *facts.verification;
    r.message += fmt::format(" {}: {} (verificação: {}).", verifiedLabel(v.compared), verifiedFinding(v.compared),
                             roundedDurationText(v.duration_ms));
  }
  r.message += skipped_note;
  return r;
}

}  // namespace

RunRecord decideRunResult(const RunFacts& facts) {
  RunRecord r = decideUnrepairedResult(facts);
  // What was put right after an end that was not clean ends its message.
  if (facts.repair && r.result != RunResult::Success) {
    r.message += repairText(*facts.repair);
    if (r.result == RunResult::Interrupted) r.first_error = r.message;
  }
  return r;
}

void readLinesInBatches(int fd, const std::function<void(std::string_view)>& on_line,
                        const std::function<void()>& after_batch) {
  // Room for several windows of a very chatty rclone, so that it never
  // waits for us; a smaller pipe still works, only with more wake-ups.
  ::fcntl(fd, F_SETPIPE_SZ, 1 << 20);

  LineSplitter splitter;
  char buffer[65536];
  // One read; false at end of file. A pipe does not fail in practice: on an
  // error the partial line is dropped and reading stops rather than spin;
  // closing our end then lets rclone finish.
  auto readOnce = [&]() -> bool {
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        splitter.push(std::string_view(buffer, static_cast<std::size_t>(n)), on_line);
        return true;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) splitter.discard();
      return false;
    }
  };

  bool open = true;
  while (open) {
    // Blocks until rclone writes or ends; a silent rclone still gets a
    // batch call now and then, so that a stall can be reported.
    pollfd waiting{fd, POLLIN, 0};
    const int ready_now = ::poll(&waiting, 1, static_cast<int>(kStalledReportInterval.count()));
    if (ready_now == 0 || (ready_now < 0 && errno == EINTR)) {
      after_batch();
      continue;
    }
    open = readOnce();
    if (open) {
      // The batch window, cut short when rclone closes its end (poll
      // reports a hang-up even when asked for no event): the end of a run
      // is seen at once, not up to a window later.
      pollfd hangup{fd, 0, 0};
      while (::poll(&hangup, 1, static_cast<int>(kProgressBatchWindow.count())) < 0 && errno == EINTR) {
      }
      pollfd ready{fd, POLLIN, 0};
      while (open && ::poll(&ready, 1, 0) > 0) open = readOnce();
    }
    if (!open) splitter.finish(on_line);
    after_batch();
  }
}

namespace {

// After a good run of a job that keeps versions: counts what the run kept
// and removes the dated folders past their days. What goes wrong here is
// told in the run's log (and as its first error when it had none), never
// as its result.
void tendKeptVersions(const BackupRequest& request, BackupOutputParser& parser, RunRecord& record) {
  if (request.keep_versions_days == 0 || request.versions_root.empty()) return;
  VersionUpkeep upkeep;
  upkeep.rclone_path = *request.rclone_path;
  upkeep.versions_root = request.versions_root;
  upkeep.stamp = request.version_stamp;
  upkeep.keep_days = request.keep_versions_days;
  // Only a file replaced (copied over) or deleted, or one that failed, can
  // have gone into the dated folder.
  const RunTally& tally = parser.tally();
  upkeep.count_kept = tally.landed_files != 0 || tally.deleted != 0 || tally.stats_deletes != 0 ||
                      tally.moved != 0 || tally.problem_count != 0 || tally.stats_errors != 0;
  upkeep.now = std::chrono::time_point_cast<Nanoseconds>(std::chrono::system_clock::now());
  upkeep.registry_key = request.job_id;
  upkeep.stop_requested = request.stop_requested.get();
  upkeep.memory_file = request.versions_memory;
  const VersionUpkeepResult tended = tendVersions(upkeep);
  record.kept_versions = tended.kept_files;
  const auto logLine = [&](std::string_view level, const std::string& text) {
    parser.processLine(nlohmann::json{{"level", level}, {"msg", text}}.dump(-1, ' ', false,
                                                                              nlohmann::json::error_handler_t::replace));
  };
  if (tended.kept_files != 0) {
    record.message += fmt::format(" {}", keptVersionsText(record.kept_versions));
    logLine("info", fmt::format("Versões anteriores guardadas em {}/{}: {} arquivo(s), {}.", request.versions_root,
                                request.version_stamp, tended.kept_files, formatSize(tended.kept_bytes)));
  }
  for (const std::string& stamp : tended.removed) {
    logLine("info", fmt::format("Versão de {} removida (mais de {} dia(s)).", versionLabel(*parseVersionStamp(stamp)),
                                request.keep_versions_days));
  }
  for (const std::string& error : tended.errors) {
    logLine("warning", error);
    if (!record.first_error) record.first_error = error;
  }
  if (tended.stopped) logLine("warning", "Limpeza das versões anteriores interrompida.");
  BackupProgress snapshot = parser.takeSnapshot();
  if (!snapshot.log_lines.empty()) {
    request.events.post(WorkerEvent{WorkerEvent::JobProgress{std::move(snapshot)}}, request.repaint);
  }
}

}  // namespace

std::optional<std::chrono::milliseconds> parseDuration(std::string_view text) {
  text = trimBlank(text);
  if (text.empty()) return std::nullopt;
  std::chrono::milliseconds total{0};
  while (!text.empty()) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || value > 1'000'000'000) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    const auto unit = text.substr(0, text.find_first_of("0123456789"));
    std::uint64_t ms = 0;
    if (unit == "ms") ms = 1;
    else if (unit == "s") ms = 1000;
    else if (unit == "m") ms = 60'000;
    else if (unit == "h") ms = 3'600'000;
    else return std::nullopt;
    total += std::chrono::milliseconds(value * ms);
    text.remove_prefix(unit.size());
  }
  return total;
}

std::chrono::milliseconds serverSilenceLimit(std::string_view connect_timeout, std::string_view idle_timeout) {
  const auto connect = parseDuration(connect_timeout).value_or(*parseDuration(kConnectTimeout));
  const auto idle = parseDuration(idle_timeout).value_or(*parseDuration(kIdleTimeout));
  return 2 * (connect + idle);
}

std::string keptVersionsText(std::uint64_t files) {
  return fmt::format("{} arquivo(s) guardado(s) como versão anterior.", files);
}

std::optional<std::string> checkBeforeStart(const BackupRequest& request, std::string& expanded_source) {
  expanded_source = expandTilde(request.source_path);
  struct stat info {};
  if (::stat(expanded_source.c_str(), &info) != 0) {
    return fmt::format("Pasta de origem '{}' não foi encontrada no disco.", request.source_path);
  }
  if (auto refusal = refuseSyncSource(request.mode, expanded_source, request.source_path)) return refusal;
  if (!request.rclone_path) return "Utilitário rclone não foi encontrado no sistema.";
  return std::nullopt;
}

RcloneEnd runRegisteredRclone(const std::string& program, const std::vector<std::string>& args,
                              const std::string& registry_key, const std::function<void(int)>& follow,
                              const std::atomic<bool>* stop_requested, std::function<void()> before_stop) {
  auto started = startRclone(program, args, StdioMode::Null, StdioMode::Pipe);
  if (auto* error = std::get_if<std::string>(&started)) {
    return {false, false, fmt::format("Falha ao iniciar processo rclone: {}", *error), {}};
  }
  const ChildProcess child = std::get<ChildProcess>(started);
  const auto pid = static_cast<std::uint32_t>(child.pid);
  ProcessRegistry& registry = ProcessRegistry::global();
  if (before_stop) registry.prepareStop(pid, std::move(before_stop));
  registry.registerProcess(registry_key, pid);
  // A stop that found no entry yet (it came before the line above).
  if (stop_requested && stop_requested->load()) registry.cancelJob(registry_key);

  follow(child.stderr_fd);
  ::close(child.stderr_fd);

  // The child stays unreaped (its pid reserved) until the registry promises
  // not to signal it any more; only then is it reaped.
  auto ended = waitChildEnded(child.pid);
  // An entry that no longer names this child was taken out by a cancel.
  const bool cancelled = registry.lookup(registry_key) != pid;
  registry.releaseProcess(registry_key, pid);
  reapChild(child.pid);

  if (auto* error = std::get_if<std::string>(&ended)) {
    return {true, false, fmt::format("Erro ao aguardar processo rclone: {}", *error), {}, cancelled};
  }
  return {true, true, {}, std::get<ExitStatus>(ended), cancelled};
}

namespace {

// Settles the journal a run of this job left behind (the caller holds the
// job's lock): its files are put right and, when its result was never
// told, it goes to the job's history as interrupted. Told in the run's
// log. False when the destination could not be put right: the journal
// stays for the next try.
bool settleEarlierRun(const BackupRequest& request, BackupOutputParser& parser) {
  const std::optional<StoredJournal> left = readRunJournal(request.job_id);
  if (!left || !journalWriterGone(left->journal)) return true;
  const CutFileRepair repair = repairCutFiles(*request.rclone_path, *left);
  if (!left->journal.recorded) (void)appendRunHistory(request.job_id, interruptedRunRecord(*left, repair));
  const std::string told = repairText(repair);
  if (!told.empty()) {
    parser.processLine(nlohmann::json{{"level", repair.done() ? "info" : "error"},
                                      {"msg", "Execução anterior interrompida:" + told}}
                           .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  if (!repair.done()) {
    StoredJournal kept = *left;
    kept.journal.recorded = true;
    (void)rewriteRunJournal(kept.journal);
    return false;
  }
  endRunJournal(request.job_id);
  return true;
}

}  // namespace

void runBackup(BackupRequest request) {
  const RunClock clock;
  if (request.version_stamp.empty()) request.version_stamp = versionStamp(clock.started.instant);
  if (request.run_id.empty()) request.run_id = newRunId();
  request.events.post(WorkerEvent{WorkerEvent::JobStarted{request.job_id}}, request.repaint);

  std::string source;
  if (auto failure = checkBeforeStart(request, source)) {
    finishEarly(request, clock, std::move(*failure));
    return;
  }
  const std::string& rclone = *request.rclone_path;
  const std::string remote_name = request.target.substr(0, request.target.find(':'));
  if (!request.remote_traits) request.remote_traits = lookupRemoteTraits(rclone, remote_name);

  struct stat info {};
  const bool single_file = ::stat(source.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
  BackupOutputParser parser(request.job_id, request.job_name);
  parser.setSource(source, single_file, request.symlinks == SymlinkMode::Follow);
  const auto stopped = [&] { return request.stop_requested->load(); };

  // An earlier run cut short is put right before this one writes.
  if (!settleEarlierRun(request, parser)) {
    RunFacts facts;
    facts.job_name = request.job_name;
    facts.start_error = fmt::format(
        "Backup de '{}' falhou: a execução anterior foi interrompida e o destino ainda não pôde ser reparado. "
        "Veja o registro para detalhes.",
        request.job_name);
    RunRecord record = decideRunResult(facts);
    record.first_error = parser.firstError();
    request.events.post(WorkerEvent{WorkerEvent::JobProgress{parser.takeSnapshot()}}, request.repaint);
    finish(request, clock, std::move(record));
    return;
  }

  // The journal, before rclone writes anything.
  RunJournal journal;
  journal.run_id = request.run_id;
  journal.job_id = request.job_id;
  journal.job_name = request.job_name;
  journal.pid = ::getpid();
  journal.started = formatRfc3339(clock.started);
  journal.source = source;
  journal.single_file = single_file;
  journal.target = request.target;
  journal.backup_dir = runBackupFolder(request);
  journal.keeps_versions = request.keep_versions_days != 0;
  journal.versions_root = request.versions_root;
  if (const std::error_code error = beginRunJournal(journal)) {
    parser.processLine(nlohmann::json{{"level", "warning"},
                                      {"msg", fmt::format("Não foi possível gravar o diário da execução {}: {}",
                                                          runJournalPath(request.job_id).string(), systemErrorText(error))}}
                           .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  RunJournalNotes notes(request.job_id);
  std::vector<JournalNote> noted;
  // A stop waits for rclone's next statistics, so that the journal names
  // the file it had just begun.
  auto watch = std::make_shared<StatsWatch>();
  std::optional<std::string> silent;
  const RcloneEnd end = runRegisteredRclone(
      rclone, backupArguments(request, source), request.job_id,
      [&](int fd) { silent = followOutput(request, parser, fd, notes, noted, *watch); }, request.stop_requested.get(),
      [watch] { watch->awaitNext(kStopWaitsForStats); });

  RunFacts facts;
  facts.job_name = request.job_name;
  facts.remote_name = remote_name;
  facts.tally = parser.tally();
  facts.server_silent = silent;
  facts.stop_requested = stopped() || (end.cancelled && !silent);
  const bool clean = end.exited && !facts.stop_requested && end.status.success() &&
                     facts.tally.stats_errors == 0 && facts.tally.problem_count == 0;
  // What an end that was not clean left is put right from the journal.
  const StoredJournal stored{journal, noted};
  const auto repaired = [&](bool whole) {
    CutFileRepair repair;
    if (silent) {
      // A server that stopped answering would hold the repair for its own
      // time-outs too: the journal stays, and the next run (or start) puts
      // the destination right before it writes.
      repair.errors.emplace_back("o servidor não responde");
    } else {
      repair = whole ? removeSafetyFolder(rclone, stored) : repairCutFiles(rclone, stored);
    }
    if (repair.done()) {
      endRunJournal(request.job_id);
    } else {
      StoredJournal kept = stored;
      kept.journal.recorded = true;
      (void)rewriteRunJournal(kept.journal);
    }
    return repair;
  };
  if (!end.exited && !facts.stop_requested) {
    facts.start_error = end.error;
    if (end.started) facts.repair = repaired(false);
    RunRecord record = decideRunResult(facts);
    if (end.started) record.first_error = parser.firstError().value_or(end.error);
    finish(request, clock, std::move(record));
    return;
  }
  if (end.exited) facts.exit = end.status;
  if (!clean) {
    facts.repair = repaired(false);
  } else {
    if (!single_file && !request.create_empty_dirs) {
      auto [named, count] = emptyFolders(source);
      facts.empty_folders = std::move(named);
      facts.empty_folder_count = count;
    }
    if (request.verify) {
      VerifyRequest check;
      check.rclone_path = rclone;
      check.source = source;
      check.target = request.target;
      check.mode = request.mode;
      check.crypt = request.remote_traits->crypt;
      check.symlinks = request.symlinks;
      check.level = request.verify_level;
      check.exclude_versions_folder = versionsInsideDestination(request.versions_root);
      check.registry_key = request.job_id;
      check.stop_requested = request.stop_requested.get();
      // The check can take a while on a large tree: the window says what is
      // going on instead of a finished bar.
      parser.processLine(R"({"level":"info","msg":"Verificando: comparando origem e destino..."})");
      BackupProgress checking = parser.takeSnapshot();
      checking.current_file = "Verificando origem e destino...";
      checking.speed_text = "0 B/s";
      checking.eta_text = formatEta(std::nullopt);
      request.events.post(WorkerEvent{WorkerEvent::JobProgress{std::move(checking)}}, request.repaint);
      bool check_stopped = false;
      RunVerification verification = verifyBackup(check, &check_stopped);
      if (check_stopped || stopped()) {
        facts.stop_requested = true;
      } else {
        facts.verification = std::move(verification);
      }
    }
    // Everything landed whole: what the safety folder holds was replaced
    // or deleted on purpose.
    facts.repair = repaired(true);
    if (facts.repair->done()) facts.repair.reset();
  }
  RunRecord record = decideRunResult(facts);
  if (!record.first_error) record.first_error = parser.firstError();
  if (record.result == RunResult::Success || record.result == RunResult::CompletedWithErrors) {
    tendKeptVersions(request, parser, record);
  }
  finish(request, clock, std::move(record));
}

}  // namespace quelmira
