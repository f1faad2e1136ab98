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
#include <thread>

#include <fmt/format.h>

#include "rclone/activity_log.hpp"
#include "rclone/child_process.hpp"
#include "rclone/json_scan.hpp"
#include "rclone/presets.hpp"
#include "rclone/process_registry.hpp"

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
  if (request.tpslimit != 0) args.push_back(fmt::format("--tpslimit={}", request.tpslimit));
  if (auto buffer = trimBlank(request.buffer_size); !buffer.empty()) {
    args.push_back(fmt::format("--buffer-size={}", buffer));
  }
  if (request.low_level_retries != 0) {
    args.push_back(fmt::format("--low-level-retries={}", request.low_level_retries));
  }
  if (auto limit = bandwidthLimitValue(request.bandwidth_limit)) args.push_back(fmt::format("--bwlimit={}", *limit));
  return args;
}

BackupOutcome outcomeForExit(const ExitStatus& status, std::string_view job_name) {
  if (status.success()) {
    return {true, fmt::format("Backup de '{}' concluído com sucesso!", job_name)};
  }
  if (status.signal || (status.code && (*status.code == 1 || *status.code == 130 ||
                                        *status.code == 137))) {
    return {false, fmt::format("Backup de '{}' foi interrompido.", job_name)};
  }
  return {false,
          fmt::format("Backup de '{}' finalizado com código de erro {}", job_name, status.code.value_or(-1))};
}

std::string formatEta(std::optional<std::uint64_t> seconds) {
  if (!seconds) return "--:--:--";
  const std::uint64_t s = *seconds;
  return fmt::format("{:02}:{:02}:{:02}", s / 3600, (s % 3600) / 60, s % 60);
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
        error = std::strerror(errno);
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

RunRecord runRecordOf(bool success, std::string message, const RunStats& stats) {
  RunRecord record;
  record.started = stats.started;
  record.ended = stats.ended;
  record.duration_ms = stats.duration_ms;
  record.bytes = stats.bytes;
  record.files = stats.files;
  record.success = success;
  record.message = std::move(message);
  record.first_error = stats.first_error;
  return record;
}

void BackupOutputParser::applyStats(std::string_view stats_json) {
  StatsFields stats;
  scanStats(stats_json, stats);
  const std::uint64_t bytes = unsignedInteger(stats.bytes).value_or(0);
  const std::uint64_t total = unsignedInteger(stats.total_bytes).value_or(0);
  const std::uint64_t speed = speedValue(stats.speed);
  const std::optional<std::uint64_t> eta = unsignedInteger(stats.eta);
  bytes_ = bytes;
  files_ = unsignedInteger(stats.transfers).value_or(files_);
  if (total != 0) {
    const float fraction = static_cast<float>(bytes) / static_cast<float>(total);
    progress_.fraction = fraction > 1.0F ? 1.0F : fraction;
  }
  progress_.transferred_text = fmt::format("{} / {}", formatSize(bytes), formatSize(total));
  progress_.speed_text = fmt::format("{}/s", formatSize(speed));
  progress_.eta_text = formatEta(eta);
}

bool BackupOutputParser::processLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!isValidUtf8Text(line)) return false;
  const std::string_view text = trimBlank(line);
  if (text.empty()) return false;

  LogRecordFields fields;
  if (!scanLogRecord(text, fields)) {
    newLogLine().append(text);
    // rclone's own complaints before its JSON log starts ("Error: unknown flag").
    if (!first_error_ && (text.starts_with("Error") || text.starts_with("ERROR") || text.starts_with("Fatal")))
      first_error_ = std::string(text);
    return true;
  }
  if (fields.stats) applyStats(*fields.stats);
  if (fields.object) {
    progress_.current_file.clear();
    appendJsonString(*fields.object, progress_.current_file);
  }
  if (fields.msg) {
    // A record about one file (rclone 1.60 and later) names the file only in
    // "object"; the line then reads as rclone's own text log does,
    // "file: message", so that the user sees which file went and lines about
    // different files in the same second stay apart.
    std::string& line = newLogLine();
    if (fields.object) {
      line += progress_.current_file;
      line += ": ";
    }
    appendJsonString(*fields.msg, line);
    if (!first_error_ && fields.level) {
      const std::string level = decodeJsonString(*fields.level);
      if (level == "error" || level == "critical" || level == "fatal")
        first_error_ = line.substr(std::min(stamp_.size(), line.size()));
    }
  }
  return true;
}

BackupProgress BackupOutputParser::takeSnapshot() {
  std::vector<std::string> lines = std::move(progress_.log_lines);
  progress_.log_lines.clear();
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

// `parser` is absent when the run ended before rclone started.
void finish(const BackupRequest& request, const RunClock& clock, const BackupOutputParser* parser, bool success,
            std::string message) {
  RunStats stats;
  stats.started = clock.started;
  stats.ended = nowLocal();
  stats.duration_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - clock.steady).count());
  if (parser) {
    stats.bytes = parser->bytesTransferred();
    stats.files = parser->filesTransferred();
    stats.first_error = parser->firstError();
  }
  if (!success && !stats.first_error) stats.first_error = message;
  request.events.post(
      WorkerEvent{WorkerEvent::JobFinished{request.job_id, success, std::move(message), std::move(stats)}},
      request.repaint);
}

// Sends one progress snapshot per batch of rclone's log lines (none for a
// batch of blank or skipped lines).
void followOutput(const BackupRequest& request, BackupOutputParser& parser, int fd) {
  bool due = false;
  readLinesInBatches(
      fd, [&](std::string_view line) { due |= parser.processLine(line); },
      [&] {
        if (!due) return;
        due = false;
        request.events.post(WorkerEvent{WorkerEvent::JobProgress{parser.takeSnapshot()}}, request.repaint);
      });
}

}  // namespace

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
    open = readOnce();  // blocks until rclone writes or ends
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
                              const std::atomic<bool>* stop_requested) {
  auto started = startChild(program, args, StdioMode::Inherit, StdioMode::Null, StdioMode::Pipe);
  if (auto* error = std::get_if<std::string>(&started)) {
    return {false, false, fmt::format("Falha ao iniciar processo rclone: {}", *error), {}};
  }
  const ChildProcess child = std::get<ChildProcess>(started);
  const auto pid = static_cast<std::uint32_t>(child.pid);
  ProcessRegistry& registry = ProcessRegistry::global();
  registry.registerProcess(registry_key, pid);
  // A stop that found no entry yet (it came before the line above).
  if (stop_requested && stop_requested->load()) registry.cancelJob(registry_key);

  follow(child.stderr_fd);
  ::close(child.stderr_fd);

  // The child stays unreaped (its pid reserved) until the registry promises
  // not to signal it any more; only then is it reaped.
  auto ended = waitChildEnded(child.pid);
  registry.releaseProcess(registry_key, pid);
  reapChild(child.pid);

  if (auto* error = std::get_if<std::string>(&ended)) {
    return {true, false, fmt::format("Erro ao aguardar processo rclone: {}", *error), {}};
  }
  return {true, true, {}, std::get<ExitStatus>(ended)};
}

void runBackup(BackupRequest request) {
  const RunClock clock;
  request.events.post(WorkerEvent{WorkerEvent::JobStarted{request.job_id}}, request.repaint);

  std::string source;
  if (auto failure = checkBeforeStart(request, source)) {
    finish(request, clock, nullptr, false, std::move(*failure));
    return;
  }
  BackupOutputParser parser(request.job_id, request.job_name);
  const RcloneEnd end = runRegisteredRclone(*request.rclone_path, backupArguments(request, source), request.job_id,
                                            [&](int fd) { followOutput(request, parser, fd); },
                                            request.stop_requested.get());
  if (!end.exited) {
    finish(request, clock, end.started ? &parser : nullptr, false, end.error);
    return;
  }
  BackupOutcome outcome = outcomeForExit(end.status, request.job_name);
  finish(request, clock, &parser, outcome.success, std::move(outcome.message));
}

}  // namespace quelmira
