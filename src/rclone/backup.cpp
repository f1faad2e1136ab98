#include "rclone/backup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <functional>
#include <mutex>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "model/datetime.hpp"
#include "model/system_error.hpp"
#include "model/text_format.hpp"
#include "rclone/output_parser.hpp"
#include "rclone/process.hpp"
#include "rclone/process_registry.hpp"
#include "rclone/registered_run.hpp"
#include "rclone/run_journal.hpp"
#include "rclone/run_result.hpp"
#include "rclone/start_checks.hpp"
#include "rclone/verify.hpp"
#include "rclone/versions.hpp"

namespace quelmira {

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
  request.events.post(WorkerEvent{WorkerEvent::JobFinished{request.job_id, record}},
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
    logLine("info", fmt::format("Versão de {} removida (mais de {} dia(s)).", dateTimeText(*parseVersionStamp(stamp)),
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
