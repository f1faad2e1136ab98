#include "rclone/restore.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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
#include "rclone/restore_staging.hpp"
#include "rclone/run_result.hpp"
#include "rclone/versions.hpp"

namespace quelmira {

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
  if (!request.to.empty()) request.staging_folder = restoreStagingFolderIn(request.to);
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
  // A job called "Fotos: 2024/25" gives "Fotos- 2024-25".
  for (const char c : job.name) name += std::string_view("/\\:*?\"<>|").find(c) == std::string_view::npos ? c : '-';
  while (!name.empty() && (name.front() == '.' || name.front() == ' ')) name.erase(0, 1);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  // Reached when the job name was empty or held nothing but leading dots and blanks, such as "
  // ..".
  if (name.empty()) name = "rotina";
  const CivilTime t = now.civil();
  // The time is written as 09h07, since a colon is among the characters replaced above. Resolution
  // is one minute, so two calls for the same job within a minute give the same folder.
  return expandTilde(fmt::format("~/Restaurado - {} - {:02}-{:02}-{:04} {:02}h{:02}", name, t.day, t.month, t.year,
                                 t.hour, t.minute));
}

namespace {

// A name as an rclone filter matches it literally: glob characters
// escaped, and a trailing blank (which rclone trims off a rule) as a
// one-character class.
std::string literalPattern(std::string_view name) {
  // Example: the name "a[1]* " with one trailing blank becomes "a\[1\]\*[ ]".
  std::string out;
  for (const char c : name) {
    if (std::string_view("*?[]{}\\").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  // Blanks are never escaped above, so cutting them off the end cannot split a backslash from the
  // character it protects.
  std::size_t blanks = 0;
  while (blanks < out.size() && (out[out.size() - 1 - blanks] == ' ' || out[out.size() - 1 - blanks] == '\t')) ++blanks;
  std::string tail;
  for (std::size_t i = out.size() - blanks; i < out.size(); ++i) tail += fmt::format("[{}]", out[i]);
  out.resize(out.size() - blanks);
  return out + tail;
}

// Paths are anchored with their own leading slash later, so outer slashes go; a path of slashes
// alone comes out empty, which filterRules reads as the whole backup.
std::string trimSlashes(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

// The latest state of a destination at its remote's root holds the
// versions folder, which is no part of the backup.
bool fromRemoteRoot(const RestoreRequest& request) {
  // The first colon ends the remote's name; for "gdrive:" the text after it is empty.
  const auto colon = request.from.find(':');
  return request.version.empty() && colon != std::string::npos &&
         destinationAtRemoteRoot(std::string_view(request.from).substr(colon + 1));
}

// The filter rules of a request; empty when everything is copied.
std::vector<std::string> filterRules(const RestoreRequest& request) {
  std::vector<std::string> rules;
  if (fromRemoteRoot(request)) rules.push_back(fmt::format("- /{}/**", kVersionsFolder));
  // Without chosen paths no catch-all is added, so whatever is not excluded above is copied by
  // default.
  if (request.paths.empty()) return rules;
  for (std::size_t i = 0; i < request.paths.size(); ++i) {
    const std::string path = trimSlashes(request.paths[i]);
    if (path.empty()) {
      // The whole backup was chosen among other things.
      rules.emplace_back("+ **");
      continue;
    }
    std::string pattern;
    // Each segment is escaped on its own so the slashes between them stay separators. For "a/b*",
    // `start` goes 0, 2, 5 and the pattern becomes "a/b\*"; the last step goes past the end, which
    // stops the loop.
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
  // rclone includes what no rule matches, so without this line choosing one file would still copy
  // the rest.
  rules.emplace_back("- **");
  return rules;
}

// A temporary file holding a request's filter rules, removed with the
// object.
class FilterFile {
 public:
  // No rules means no file and an empty path, and commandArguments then leaves --filter-from out.
  explicit FilterFile(const std::vector<std::string>& rules) {
    if (rules.empty()) return;
    std::string pattern = (std::filesystem::temp_directory_path() / "quelmira-restaurar-XXXXXX").string();
    // mkstemp writes the chosen name into `pattern` in place, and creates the file so that no
    // other process can get the same name.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return;
    ::close(fd);
    path_ = pattern;
    // The stream closes at the end of the constructor, so the rules are flushed before rclone
    // opens the file.
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    for (const std::string& rule : rules) out << rule << '\n';
  }
  ~FilterFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  // A copy would delete the file while the other object still names it.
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

// Differs from the bare job id that runRestore registers under, so a plan and a restore of one job
// have separate entries.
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

// The optional numbers keep "not reported" apart from a reported zero, which decides the byte
// total of the plan.
struct PlanLine {
  std::string level;
  std::string msg;
  std::string object;
  std::optional<std::uint64_t> size;
  std::optional<std::uint64_t> stats_bytes;
};

std::optional<PlanLine> planLine(std::string_view line) {
  // Parsing without exceptions gives a discarded value for text that is not JSON; that is no
  // object, so such a line yields nullopt.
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
  // A negative size is parsed as a signed number and therefore counts as not reported.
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

// The worker owns its copy of the request, and `serial` comes back unchanged so the receiver can
// match the report to the plan it asked for.
void startRestorePlan(RestoreRequest request, std::uint64_t serial, RestorePlanSender out, RepaintHandle repaint) {
  spawnWorker([request = std::move(request), serial, out = std::move(out), repaint = std::move(repaint)] {
    out.post(RestorePlanReport{serial, planRestore(request)}, repaint);
  });
}

// ---------------------------------------------------------------------------

namespace {

// The steady clock is used because a change of the system time during a restore must not alter the
// duration.
std::uint64_t millisSince(std::chrono::steady_clock::time_point since) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

// The object of a "Copied" record; nothing for any other line.
std::optional<std::string> copiedObject(std::string_view line) {
  if (line.find("\"Copied") == std::string_view::npos) return std::nullopt;
  LogRecordFields fields;
  if (!scanLogRecord(line, fields) || !fields.msg || !fields.object || fields.stats) return std::nullopt;
  if (!decodeJsonString(*fields.msg).starts_with("Copied")) return std::nullopt;
  return decodeJsonString(*fields.object);
}

}  // namespace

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
  if (staging.parent_path() != std::filesystem::path(request.to) || !isRestoreStagingName(staging.filename().string())) {
    request.staging_folder = restoreStagingFolderIn(request.to);
  }
  removeStaleRestoreStaging(request.to);
  RestoreLanding landing(request);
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
