#include "app/command_line/command_line.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <variant>
#include <condition_variable>
#include <mutex>
#include <ostream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/backup_app.hpp"
#include "app/live_runs.hpp"
#include "app/log_lines.hpp"
#include "app/run_recovery.hpp"
#include "app/systemd_units.hpp"
#include "model/app_version.hpp"
#include "model/jobs_store.hpp"
#include "model/json_codec.hpp"
#include "model/storage.hpp"
#include "model/text_format.hpp"
#include "platform/desktop_notification.hpp"
#include "platform/network_metered.hpp"
#include "platform/termination_signals.hpp"
#include "app/activity_log.hpp"
#include "rclone/backup.hpp"
#include "rclone/process.hpp"
#include "rclone/process_registry.hpp"
#include "rclone/rclone_cache.hpp"
#include "rclone/browse.hpp"
#include "rclone/restore.hpp"
#include "rclone/run_journal.hpp"
#include "rclone/versions.hpp"
#include "ui/run_texts.hpp"
#include "updater/self_replace.hpp"

namespace quelmira {

namespace {

constexpr auto kProgressInterval = std::chrono::seconds(5);

constexpr const char* kUsage =
    "Uso: quelmira-backup [comando]\n"
    "\n"
    "Sem comando, abre a janela do Quelmira Backup Utility.\n"
    "\n"
    "Comandos:\n"
    "  run <rotina> [--scheduled]\n"
    "                        executa a rotina (id ou nome) sem janela e grava o resultado;\n"
    "                        --scheduled (o timer do systemd): não executa em rede limitada\n"
    "  restore <rotina> [--path CAMINHO]... [--version VERSÃO] --to PASTA\n"
    "                        restaura o backup da rotina (ou uma versão anterior guardada)\n"
    "                        em PASTA; --path escolhe arquivos ou pastas do backup. Nada\n"
    "                        existente em PASTA é substituído, exceto na pasta de origem\n"
    "                        da rotina, onde só arquivos locais mais antigos são substituídos\n"
    "  versions <rotina>     lista as versões anteriores guardadas, da mais antiga à mais nova\n"
    "  status [--json]       lista as rotinas com o último resultado de cada uma\n"
    "  timer <rotina> [--service|--timer]\n"
    "                        imprime um serviço e um timer do systemd (usuário) para a rotina\n"
    "  --help                mostra esta ajuda\n"
    "  --version             mostra a versão\n"
    "\n"
    "Códigos de saída de run e restore: 0 sucesso, 1 falha, 2 uso incorreto, 3 rotina ou\n"
    "configuração não encontrada ou ilegível, 4 rotina já em execução,\n"
    "5 concluída com erros (alguns arquivos não foram copiados), 6 interrompida,\n"
    "7 resultado não gravado (o histórico ou jobs.json não pôde ser salvo).\n";

// The stored jobs, or the message saying why there are none.
std::optional<std::vector<BackupJob>> storedJobs(std::ostream& err) {
  auto jobs = loadJobs();
  if (!jobs) {
    err << fmt::format("quelmira-backup: não foi possível ler a lista de rotinas em {}\n",
                       (configDir() / "jobs.json").string());
  }
  return jobs;
}

// By id first, then by name; a name that several jobs share is refused.
const BackupJob* findJob(const std::vector<BackupJob>& jobs, const std::string& key, std::ostream& err) {
  for (const BackupJob& job : jobs) {
    if (job.id == key) return &job;
  }
  const BackupJob* found = nullptr;
  for (const BackupJob& job : jobs) {
    if (job.name != key) continue;
    if (found) {
      err << fmt::format("quelmira-backup: há mais de uma rotina chamada '{}'; use o id da rotina\n", key);
      return nullptr;
    }
    found = &job;
  }
  if (!found) err << fmt::format("quelmira-backup: rotina '{}' não encontrada\n", key);
  return found;
}

std::string statusText(const JobStatus& status) {
  switch (status.kind) {
    case JobStatus::Kind::Success: return "Sucesso";
    case JobStatus::Kind::Failed: return "Falha: " + status.message;
    case JobStatus::Kind::CompletedWithErrors:
      return fmt::format("Concluído com {} erro(s): {}", status.error_count, status.message);
    case JobStatus::Kind::Interrupted: return "Interrompido: " + status.message;
    case JobStatus::Kind::Running: return "Em execução";
    case JobStatus::Kind::NeverRun: break;
  }
  return "Nunca executada";
}

// A log record with nothing to read (rclone's statistics are shown by the
// progress line instead).
bool isBlankLogLine(std::string_view line) {
  // "[HH:MM:SS] " and nothing after it.
  if (line.size() >= 11 && line.front() == '[' && line[9] == ']') line.remove_prefix(10);
  return line.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Wakes the command's loop when the run sends something.
struct Wakeup {
  std::mutex mutex;
  std::condition_variable ready;
  bool pending = false;

  void notify() {
    {
      std::lock_guard lock(mutex);
      pending = true;
    }
    ready.notify_one();
  }
  void waitFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    ready.wait_for(lock, limit, [&] { return pending; });
    pending = false;
  }
};

// A stored job found by id or name, with its run lock held.
struct LockedJob {
  std::vector<BackupJob> jobs;  // as stored
  BackupJob job;
  JobRunLock lock;
};
// The job, or the exit status when it is not found or runs elsewhere;
// `busy_job` (when given) learns the id of a job that runs elsewhere.
std::variant<LockedJob, int> lockStoredJob(const std::string& key, std::ostream& err,
                                           std::string* busy_job = nullptr) {
  auto jobs = storedJobs(err);
  if (!jobs) return kExitNoJob;
  const BackupJob* found = findJob(*jobs, key, err);
  if (!found) return kExitNoJob;
  LockedJob locked{*jobs, *found, JobRunLock::tryAcquire(found->id)};
  const BackupJob& job = locked.job;
  if (locked.lock.busy()) {
    err << fmt::format("quelmira-backup: a rotina '{}' ({}) já está em execução\n", job.name, job.id);
    if (busy_job) *busy_job = job.id;
    return kExitAlreadyRunning;
  }
  if (locked.lock.error()) {
    err << fmt::format("quelmira-backup: aviso: não foi possível criar a trava {}: {}; a rotina é executada sem ela\n",
                       JobRunLock::path(job.id).string(), saveErrorReason(locked.lock.error()));
  }
  return locked;
}

// Runs `work` on a worker and prints what it sends (its log lines, a
// progress line every few seconds) until it has finished; a termination
// signal stops it as the window's "Interromper" does.
WorkerEvent::JobFinished followWorker(const std::string& job_id, const std::string& started_line,
                                      const std::function<void(WorkerSender, RepaintHandle)>& work,
                                      LiveStateWriter& live, std::ostream& out) {
  auto wakeup = std::make_shared<Wakeup>();
  auto [sender, receiver] = makeChannel<WorkerEvent>();
  // A stop from outside (systemctl stop, Ctrl+C) ends the run as the
  // window's "Interromper" does, and its result is still written.
  std::unique_ptr<platform::TerminationSignals> signals = platform::TerminationSignals::install();
  if (signals) signals->onSignal([job_id] { cancelJob(job_id); });
  work(std::move(sender), [wakeup] { wakeup->notify(); });

  std::optional<BackupProgress> progress;
  auto last_progress_line = std::chrono::steady_clock::now();
  std::optional<WorkerEvent::JobFinished> finished;
  while (!finished) {
    wakeup->waitFor(std::chrono::milliseconds(1000));
    // A signal that came before the run registered its rclone.
    if (signals && signals->received()) cancelJob(job_id);
    for (WorkerEvent& event : receiver.drain()) {
      if (event.get<WorkerEvent::JobStarted>()) {
        out << started_line << '\n';
      } else if (auto* e = event.get<WorkerEvent::JobProgress>()) {
        for (const std::string& line : e->progress.log_lines) {
          if (!isBlankLogLine(line)) out << line << '\n';
        }
        e->progress.log_lines.clear();
        live.update(e->progress);
        progress = std::move(e->progress);
      } else if (auto* e = event.get<WorkerEvent::JobFinished>()) {
        finished = std::move(*e);
      }
    }
    const auto now = std::chrono::steady_clock::now();
    if (progress && !finished && now - last_progress_line >= kProgressInterval) {
      last_progress_line = now;
      out << progressLine(*progress) << '\n';
    }
    out.flush();
  }
  return std::move(*finished);
}

// The exit status of a finished run or restore whose result was (or was
// not) written; the files that could not be written are named. A jobs.json
// left as it was because it cannot be read is no failure: the result is in
// the history, and the run's lines said so.
int savedExitStatus(const RunRecord& run, const std::vector<std::pair<std::filesystem::path, std::error_code>>& saves,
                    std::ostream& err) {
  const int status = exitStatusOf(run.result);
  bool failed = false;
  for (const auto& [file, error] : saves) {
    if (!error || error == unreadableJobsFileError()) continue;
    failed = true;
    err << "quelmira-backup: " << saveFailedSentence(file, error) << '\n';
  }
  if (!failed) return status;
  // The run's own end stays told: its lines above and its status here.
  err << fmt::format("quelmira-backup: a execução terminou com o código {} ({}), mas seu resultado não foi gravado\n",
                     status, statusText(jobStatusOf(run)));
  return kExitNotSaved;
}

// A start that did not run goes to the job's history with why (the card
// keeps its last real result) and to standard output.
void recordSkippedStart(const std::string& job_id, const std::string& why, std::ostream& out) {
  const RunRecord skipped = skippedRun(why);
  appendRunHistory(job_id, skipped);
  for (const std::string& line : logline::runFinished(job_id, skipped)) out << line << '\n';
  out.flush();
}

// Without a window the run's end is told by a desktop notification: a
// failure always, a success when the job asks. Without a session bus
// nothing is sent; a bus that does not answer is not waited for long.
void notifyHeadlessEnd(const BackupJob& job, const WorkerEvent::JobFinished& finished) {
  const RunResult result = finished.record.result;
  const bool failed = result == RunResult::Failed || result == RunResult::CompletedWithErrors;
  if (!failed && !job.notify) return;
  auto done = std::make_shared<Wakeup>();
  spawnWorker([notification = runEndedNotification(job.name, finished), done] {
    platform::sendDesktopNotification(notification);
    done->notify();
  });
  // A worker still waiting then ends with the process.
  done->waitFor(std::chrono::milliseconds(3000));
}

int runJobCommand(const std::string& key, bool scheduled, std::ostream& out, std::ostream& err) {
  std::string busy_job;
  auto locked = lockStoredJob(key, err, &busy_job);
  if (const int* status = std::get_if<int>(&locked)) {
    if (!busy_job.empty()) recordSkippedStart(busy_job, "Ignorada: já em execução", out);
    return *status;
  }
  const std::vector<BackupJob>& jobs = std::get<LockedJob>(locked).jobs;
  const BackupJob& job = std::get<LockedJob>(locked).job;
  // An automatic run waits for a network that is not metered.
  if (scheduled && platform::networkMetered()) {
    recordSkippedStart(job.id, "Ignorada: rede limitada", out);
    return kExitOk;
  }

  const AppSettings settings = loadSettings();
  LiveStateWriter live(job.id, job.name, false);
  const WorkerEvent::JobFinished finished = followWorker(
      job.id, logline::runStarted(job.id),
      [&](WorkerSender sender, RepaintHandle repaint) {
        const std::optional<std::string> program = findRcloneProgram();
        BackupRequest request = makeBackupRequest(job, settings, program, std::move(sender), std::move(repaint));
        // What rclone's configuration says of the remote, from the cache
        // when neither rclone nor its configuration changed.
        if (program) request.remote_traits = cachedRemoteTraits(*program, job.remote_name);
        spawnWorker([request = std::move(request)]() mutable { runBackup(std::move(request)); });
      },
      live, out);

  live.end();
  const RunRecord& run = finished.record;
  const JobStatus result = jobStatusOf(run);
  // The history first: a window that sees the new jobs.json finds the run
  // there too.
  const std::error_code history_error = appendRunHistory(job.id, run);
  std::error_code saved;
  std::optional<std::filesystem::path> kept_copy;
  modifyJobsFile(
      jobs,
      [&](std::vector<BackupJob>& stored) {
        recordRunResult(stored, job.id, finished.record.ended, result, transferredText(run));
      },
      &saved, &kept_copy);
  for (const std::string& line : logline::runFinished(finished.job_id, run)) out << line << '\n';
  // A jobs.json the user made unreadable meanwhile is not written over.
  if (saved == unreadableJobsFileError()) out << logline::jobsFileKept(kept_copy ? kept_copy->string() : "") << '\n';
  out.flush();
  notifyHeadlessEnd(job, finished);
  return savedExitStatus(run, {{runHistoryPath(job.id), history_error}, {jobsFilePath(), saved}}, err);
}

struct RestoreOptions {
  std::string job;
  std::vector<std::string> paths;
  std::string version;
  std::string to;
};

// "restore <job> [--path P]... [--version V] --to DIR"; the usage
// complaint when the words do not fit.
std::variant<RestoreOptions, std::string> parseRestoreOptions(const std::vector<std::string>& args) {
  RestoreOptions options;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& word = args[i];
    const auto value = [&](std::string_view flag) -> std::optional<std::string> {
      if (word.starts_with(std::string(flag) + "=")) return word.substr(flag.size() + 1);
      if (word == flag && i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    if (word.starts_with("--path")) {
      auto v = value("--path");
      if (!v || v->empty()) return std::string("--path precisa de um caminho do backup");
      options.paths.push_back(std::move(*v));
    } else if (word.starts_with("--version")) {
      auto v = value("--version");
      if (!v || !parseVersionStamp(*v))
        return std::string("--version precisa de uma versão como as que 'versions <rotina>' lista");
      options.version = std::move(*v);
    } else if (word.starts_with("--to")) {
      auto v = value("--to");
      if (!v || v->empty()) return std::string("--to precisa de uma pasta");
      options.to = std::move(*v);
    } else if (word.starts_with("-") || !options.job.empty()) {
      return fmt::format("restore: argumento inesperado: {}", word);
    } else {
      options.job = word;
    }
  }
  if (options.job.empty()) return std::string("restore precisa do id ou do nome de uma rotina");
  if (options.to.empty()) return std::string("restore precisa de --to PASTA (a pasta para onde os arquivos vão)");
  return options;
}

bool samePlace(const std::string& a, const std::string& b) {
  std::error_code ea;
  std::error_code eb;
  const auto ca = std::filesystem::weakly_canonical(a, ea);
  const auto cb = std::filesystem::weakly_canonical(b, eb);
  return !ea && !eb && ca == cb;
}

int restoreCommand(const RestoreOptions& options, std::ostream& out, std::ostream& err) {
  auto locked = lockStoredJob(options.job, err);
  if (const int* status = std::get_if<int>(&locked)) return *status;
  const BackupJob& job = std::get<LockedJob>(locked).job;

  const AppSettings settings = loadSettings();
  LiveStateWriter live(job.id, job.name, true);
  const WorkerEvent::JobFinished finished = followWorker(
      job.id, logline::restoreStarted(job.id),
      [&](WorkerSender sender, RepaintHandle repaint) {
        RestoreRequest request = makeRestoreRequest(job, settings, options.version,
                                                    std::filesystem::absolute(expandTilde(options.to)).string(),
                                                    findRcloneProgram(),
                                                    std::move(sender), std::move(repaint));
        request.paths = options.paths;
        // Into the job's own source folder a local file newer than the
        // backup's copy stays.
        request.into_source = samePlace(request.to, expandTilde(job.source_path));
        spawnWorker([request = std::move(request)]() mutable { runRestore(std::move(request)); });
      },
      live, out);
  const RunRecord& run = finished.record;
  const std::error_code history_error = appendRunHistory(job.id, run);
  for (const std::string& line : logline::restoreFinished(finished.job_id, run)) out << line << '\n';
  out.flush();
  return savedExitStatus(run, {{runHistoryPath(job.id), history_error}}, err);
}

int versionsCommand(const std::string& key, std::ostream& out, std::ostream& err) {
  const auto jobs = storedJobs(err);
  if (!jobs) return kExitNoJob;
  const BackupJob* job = findJob(*jobs, key, err);
  if (!job) return kExitNoJob;
  const std::optional<std::string> rclone = findRcloneProgram();
  if (!rclone) {
    err << "quelmira-backup: Utilitário rclone não foi encontrado no sistema.\n";
    return kExitRunFailed;
  }
  std::string error;
  const std::vector<KeptVersion> versions = listKeptVersions(*rclone, versionsRoot(*job), &error);
  if (!error.empty()) {
    err << fmt::format("quelmira-backup: não foi possível listar as versões de '{}': {}\n", job->name, error);
    return kExitRunFailed;
  }
  if (versions.empty()) {
    out << fmt::format("A rotina '{}' não tem versões anteriores guardadas.\n", job->name);
    return kExitOk;
  }
  for (const KeptVersion& v : versions) {
    out << fmt::format("{}  {}  {} arquivo(s), {}\n", v.stamp, dateTimeText(v.taken), v.files, formatSize(v.bytes));
  }
  return kExitOk;
}

nlohmann::ordered_json scheduleJson(const BackupSchedule& schedule) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  switch (schedule.kind) {
    case BackupSchedule::Kind::Manual: out["kind"] = "Manual"; break;
    case BackupSchedule::Kind::Hourly:
      out["kind"] = "Hourly";
      out["hours"] = schedule.hours;
      break;
    case BackupSchedule::Kind::Daily:
      out["kind"] = "Daily";
      out["hour"] = schedule.hour;
      out["minute"] = schedule.minute;
      break;
  }
  return out;
}

// What `status` tells of a job: its stored result, read with its history.
// A sample job that never ran has no result (its date and amount are made
// up); a result comes from the last backup only (a restore or a start that
// did not run changes none of it).
struct JobStatusReport {
  bool sample = false;
  const RunRecord* last = nullptr;  // the last backup, when there is one
  // The card's "· Verificado ...": the last backup is the run the status
  // tells of, and its check found nothing different.
  std::optional<std::string_view> verified;
};

JobStatusReport statusReport(const BackupJob& job, const std::vector<RunRecord>& history) {
  JobStatusReport report;
  std::map<std::string, std::vector<RunRecord>> runs;
  if (!history.empty()) runs[job.id] = history;
  report.sample = isUntouchedSample(job, runs);
  report.last = lastBackupResult(history);
  if (report.last && isVerified(*report.last) && job.last_status.stored().is(JobStatus::Kind::Success) &&
      jobStatusOf(*report.last).is(JobStatus::Kind::Success))
    report.verified = verifiedLabel(report.last->verification->compared);
  return report;
}

inline constexpr std::string_view kNeverRunSampleText = "Exemplo — nunca executada";

int statusCommand(bool json, std::ostream& out, std::ostream& err) {
  const auto jobs = storedJobs(err);
  if (!jobs) return kExitNoJob;
  if (!json) {
    for (const BackupJob& job : *jobs) {
      const JobStatusReport report = statusReport(job, loadRunHistory(job.id));
      if (report.sample) {
        out << fmt::format("{}\t{}\t-\t{}\n", job.id, job.name, kNeverRunSampleText);
        continue;
      }
      const std::string last_run = job.last_run ? formatRfc3339(*job.last_run) : "-";
      std::string status = statusText(job.last_status.stored());
      if (report.verified) status += fmt::format(" · {}", *report.verified);
      out << fmt::format("{}\t{}\t{}\t{}\n", job.id, job.name, last_run, status);
    }
    return kExitOk;
  }
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const BackupJob& job : *jobs) {
    const std::vector<RunRecord> history = loadRunHistory(job.id);
    const JobStatusReport report = statusReport(job, history);
    // The same forms as in jobs.json.
    const auto stored = nlohmann::ordered_json::parse(jobToJson(job));
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    item["id"] = job.id;
    item["name"] = job.name;
    item["schedule"] = scheduleLabel(job.schedule);
    item["last_run"] = report.sample ? nlohmann::ordered_json(nullptr) : stored["last_run"];
    item["last_status"] = report.sample ? nlohmann::ordered_json("NeverRun") : stored["last_status"];
    item["history"] = nlohmann::ordered_json::parse(runHistoryToJson(history));
    item["source"] = job.source_path;
    item["destination"] = fmt::format("{}:{}", job.remote_name, job.remote_path);
    item["schedule_spec"] = scheduleJson(job.schedule);
    item["running"] = JobRunLock::tryAcquire(job.id).busy();
    const RunRecord* last = report.last;
    item["last_result"] = last ? nlohmann::ordered_json(toString(last->result)) : nlohmann::ordered_json(nullptr);
    item["errors"] = last ? last->errors : 0;
    item["skipped"] = last ? last->skipped : 0;
    item["deleted"] = last ? last->deleted : 0;
    item["verified"] = report.verified ? nlohmann::ordered_json(*report.verified) : nlohmann::ordered_json(nullptr);
    item["sample"] = report.sample;
    list.push_back(std::move(item));
  }
  out << list.dump(2) << '\n';
  return kExitOk;
}

int timerCommand(const std::string& key, const std::string& part, std::ostream& out, std::ostream& err) {
  const auto jobs = storedJobs(err);
  if (!jobs) return kExitNoJob;
  const BackupJob* job = findJob(*jobs, key, err);
  if (!job) return kExitNoJob;
  auto units = systemdUnitsFor(*job, runningExecutablePath());
  if (auto* error = std::get_if<std::string>(&units)) {
    err << fmt::format("quelmira-backup: a rotina '{}' não tem um agendamento para o systemd: {}\n", job->name,
                       *error);
    return kExitRunFailed;
  }
  const SystemdUnits& u = std::get<SystemdUnits>(units);
  if (part == "--service") {
    out << u.service;
  } else if (part == "--timer") {
    out << u.timer;
  } else {
    out << fmt::format("# ~/.config/systemd/user/{}\n{}\n# ~/.config/systemd/user/{}\n{}", u.service_name,
                       u.service, u.timer_name, u.timer);
  }
  return kExitOk;
}

// The runs a killed program left unrecorded are put right and recorded
// first, so that what a command does or tells starts from them.
void recoverEarlierRuns(std::ostream& err) {
  if (journaledJobs().empty()) return;
  const auto jobs = loadJobs();
  if (!jobs) return;  // the command itself says so
  for (const RecoveredRun& run : recoverAbandonedRuns(findRcloneProgram(), *jobs)) {
    err << "quelmira-backup: " << run.record.message << '\n';
  }
}

int usageError(std::ostream& err, std::string_view what) {
  err << "quelmira-backup: " << what << "\n\n" << kUsage;
  return kExitUsage;
}

}  // namespace

int exitStatusOf(RunResult result) {
  switch (result) {
    case RunResult::Success: return kExitOk;
    case RunResult::CompletedWithErrors: return kExitCompletedWithErrors;
    case RunResult::Interrupted: return kExitInterrupted;
    case RunResult::Skipped: return kExitOk;
    case RunResult::Failed: break;
  }
  return kExitRunFailed;
}

std::string progressLine(const BackupProgress& progress) {
  std::string line = fmt::format("[{}] [PROGRESSO] {} - {} - restante {} - {}", logTimestamp(),
                                 progress.transferred_text, progress.speed_text, progress.eta_text,
                                 progress.current_file);
  if (auto stalled = ui::stalledNotice(progress.stalled_seconds)) line += fmt::format(" - {}", *stalled);
  return line;
}

namespace {
bool asksForHelp(std::string_view command) { return command == "--help" || command == "-h" || command == "help"; }
bool asksForVersion(std::string_view command) { return command == "--version" || command == "-V"; }
}  // namespace

bool asksOnlyForAnAnswer(const std::vector<std::string>& arguments) {
  return !arguments.empty() && (asksForHelp(arguments[0]) || asksForVersion(arguments[0]));
}

std::optional<int> runCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return std::nullopt;
  const std::string& command = args[0];
  if (asksForHelp(command)) {
    out << kUsage;
    return kExitOk;
  }
  if (asksForVersion(command)) {
    out << "quelmira-backup " << kAppVersion << '\n';
    return kExitOk;
  }
  if (command == "run" || command == "restore" || command == "versions" || command == "status") {
    recoverEarlierRuns(err);
  }
  if (command == "run") {
    // "--scheduled" before or after the job.
    std::vector<std::string> words(args.begin() + 1, args.end());
    const bool scheduled = std::erase(words, std::string("--scheduled")) > 0;
    if (words.size() != 1 || words[0].starts_with("-"))
      return usageError(err, "run precisa do id ou do nome de uma rotina");
    return runJobCommand(words[0], scheduled, out, err);
  }
  if (command == "restore") {
    auto options = parseRestoreOptions(args);
    if (auto* complaint = std::get_if<std::string>(&options)) return usageError(err, *complaint);
    return restoreCommand(std::get<RestoreOptions>(options), out, err);
  }
  if (command == "versions") {
    if (args.size() != 2) return usageError(err, "versions precisa do id ou do nome de uma rotina");
    return versionsCommand(args[1], out, err);
  }
  if (command == "status") {
    if (args.size() == 1) return statusCommand(false, out, err);
    if (args.size() == 2 && args[1] == "--json") return statusCommand(true, out, err);
    return usageError(err, "status aceita apenas --json");
  }
  if (command == "timer") {
    if (args.size() == 2) return timerCommand(args[1], "", out, err);
    if (args.size() == 3 && (args[2] == "--service" || args[2] == "--timer"))
      return timerCommand(args[1], args[2], out, err);
    return usageError(err, "timer precisa do id ou do nome de uma rotina e, opcionalmente, --service ou --timer");
  }
  return usageError(err, fmt::format("comando desconhecido: {}", command));
}

}  // namespace quelmira
