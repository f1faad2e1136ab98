/*
 * Runs one command from the argument words and turns its outcome into an exit status, with results
 * on `out` and complaints on `err`. Commands that need a job first read the stored list, then pick
 * the job by id or name, and stop with kExitNoJob if either step fails. A run happens on a worker
 * thread, which sends events through a channel while the calling thread prints them, passes on
 * termination signals and waits for the finishing event. Only then are the history and jobs.json
 * written, in that order, while the job's run lock object is still alive.
 */
#include "app/command_line.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/log_lines.hpp"
#include "app/systemd_units.hpp"
#include "model/app_version.hpp"
#include "model/jobs_store.hpp"
#include "model/json_codec.hpp"
#include "model/storage.hpp"
#include "platform/termination_signals.hpp"
#include "rclone/activity_log.hpp"
#include "rclone/backup.hpp"
#include "rclone/process.hpp"
#include "rclone/process_registry.hpp"
#include "ui/jobs_view.hpp"
#include "updater/self_replace.hpp"

namespace quelmira {

namespace {

// The shortest gap between two progress lines. It is checked when the loop wakes, so a line can
// come up to about a second later than this.
constexpr auto kProgressInterval = std::chrono::seconds(5);

// Printed to standard output for --help and to the error stream after a usage complaint. The exit
// codes in its last paragraph are plain text, so a changed constant has to be changed here too.
constexpr const char* kUsage =
    "Uso: quelmira-backup [comando]\n"
    "\n"
    "Sem comando, abre a janela do Quelmira Backup Utility.\n"
    "\n"
    "Comandos:\n"
    "  run <rotina>          executa a rotina (id ou nome) sem janela e grava o resultado\n"
    "  status [--json]       lista as rotinas com o último resultado de cada uma\n"
    "  timer <rotina> [--service|--timer]\n"
    "                        imprime um serviço e um timer do systemd (usuário) para a rotina\n"
    "  --help                mostra esta ajuda\n"
    "  --version             mostra a versão\n"
    "\n"
    "Códigos de saída de run: 0 sucesso, 1 falha, 2 uso incorreto, 3 rotina ou\n"
    "configuração não encontrada ou ilegível, 4 rotina já em execução,\n"
    "5 concluída com erros (alguns arquivos não foram copiados), 6 interrompida,\n"
    "7 resultado não gravado (o histórico ou jobs.json não pôde ser salvo).\n";

// The stored jobs, or the message saying why there are none.
std::optional<std::vector<BackupJob>> storedJobs(std::ostream& err) {
  // Only an empty optional counts as unreadable. A list that was read but holds no jobs passes
  // through, and a lookup in it then ends as "not found".
  auto jobs = loadJobs();
  if (!jobs) {
    err << fmt::format("quelmira-backup: não foi possível ler a lista de rotinas em {}\n",
                       (configDir() / "jobs.json").string());
  }
  return jobs;
}

// By id first, then by name; a name that several jobs share is refused.
const BackupJob* findJob(const std::vector<BackupJob>& jobs, const std::string& key, std::ostream& err) {
  // All ids are tried before any name, so a job named like another job's id can't hide that other
  // job. The returned pointer points into `jobs` and is good only while that vector lives
  // unchanged.
  for (const BackupJob& job : jobs) {
    if (job.id == key) return &job;
  }
  const BackupJob* found = nullptr;
  for (const BackupJob& job : jobs) {
    if (job.name != key) continue;
    // Two jobs named "Fotos" end here at the second match, since picking the first could run the
    // wrong one. Null means the reason is already on `err`, so callers add no message.
    if (found) {
      err << fmt::format("quelmira-backup: há mais de uma rotina chamada '{}'; use o id da rotina\n", key);
      return nullptr;
    }
    found = &job;
  }
  if (!found) err << fmt::format("quelmira-backup: rotina '{}' não encontrada\n", key);
  return found;
}

// There is no default case, so a compiler can warn about a kind that is added and not handled.
// NeverRun shares the final return with any value outside the enum.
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
  // "[12:00:05] " has 11 characters; without the first 10 a single space is left, so it counts as
  // blank. An empty line is blank too.
  return line.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Wakes the command's loop when the run sends something.
struct Wakeup {
  std::mutex mutex;
  std::condition_variable ready;
  // Guarded by `mutex`. It remembers a notification that comes while the loop is busy printing,
  // which the condition variable alone would lose.
  bool pending = false;

  // The flag is set under the lock, and the lock is released before the notification so that the
  // woken thread needn't wait for it.
  void notify() {
    {
      std::lock_guard lock(mutex);
      pending = true;
    }
    ready.notify_one();
  }
  // Returns on a notification or after `limit`, without telling which. Several notifications may
  // merge into one wake, so the caller has to drain the whole channel. The flag is cleared before
  // that draining, so an event sent meanwhile causes another pass.
  void waitFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    ready.wait_for(lock, limit, [&] { return pending; });
    pending = false;
  }
};

int runJobCommand(const std::string& key, std::ostream& out, std::ostream& err) {
  const auto jobs = storedJobs(err);
  if (!jobs) return kExitNoJob;
  const BackupJob* found = findJob(*jobs, key, err);
  if (!found) return kExitNoJob;
  const BackupJob job = *found;

  // Taken before the settings are read and kept in a local until the function returns, so it spans
  // the run and the writing of its result.
  JobRunLock lock = JobRunLock::tryAcquire(job.id);
  if (lock.busy()) {
    err << fmt::format("quelmira-backup: a rotina '{}' ({}) já está em execução\n", job.name, job.id);
    return kExitAlreadyRunning;
  }
  // Not fatal: the backup matters more than the guard against a second start, so only a warning is
  // given.
  if (lock.error()) {
    err << fmt::format("quelmira-backup: aviso: não foi possível criar a trava {}: {}; a rotina é executada sem ela\n",
                       JobRunLock::path(job.id).string(), saveErrorReason(lock.error()));
  }

  const AppSettings settings = loadSettings();
  std::optional<std::string> rclone_path = findRcloneProgram();

  // Shared because the worker's callback holds its own copy and may still be inside notify() when
  // this function has seen the last event and returns.
  auto wakeup = std::make_shared<Wakeup>();
  auto [sender, receiver] = makeChannel<WorkerEvent>();
  BackupRequest request =
      makeBackupRequest(job, settings, std::move(rclone_path), std::move(sender), [wakeup] { wakeup->notify(); });

  // A stop from outside (systemctl stop, Ctrl+C) ends the run as the
  // window's "Interromper" does, and its result is still written.
  std::unique_ptr<platform::TerminationSignals> signals = platform::TerminationSignals::install();
  // Set before the worker starts, so a signal during start-up is noticed. Without a signals object
  // the run goes on and just isn't stopped this way.
  if (signals) signals->onSignal([id = job.id] { cancelJob(id); });

  // `mutable` lets the request, with the channel's sender in it, be moved on into runBackup; in a
  // const lambda it could not be moved from.
  spawnWorker([request = std::move(request)]() mutable { runBackup(std::move(request)); });

  std::optional<BackupProgress> progress;
  auto last_progress_line = std::chrono::steady_clock::now();
  std::optional<WorkerEvent::JobFinished> finished;
  // Only the finishing event ends the loop. Cancelling merely asks the run to stop, and the loop
  // then waits for the worker to report the result.
  while (!finished) {
    // The one-second limit keeps the signal check and the progress interval going while the worker
    // sends nothing.
    wakeup->waitFor(std::chrono::milliseconds(1000));
    // A signal that came before the run registered its rclone.
    if (signals && signals->received()) cancelJob(job.id);
    for (WorkerEvent& event : receiver.drain()) {
      if (auto* e = event.get<WorkerEvent::JobStarted>()) {
        out << logline::runStarted(e->job_id) << '\n';
      } else if (auto* e = event.get<WorkerEvent::JobProgress>()) {
        for (const std::string& line : e->progress.log_lines) {
          if (!isBlankLogLine(line)) out << line << '\n';
        }
        // These lines are already printed; what is kept is the latest state for progressLine.
        e->progress.log_lines.clear();
        progress = std::move(e->progress);
      } else if (auto* e = event.get<WorkerEvent::JobFinished>()) {
        finished = std::move(*e);
      }
    }
    const auto now = std::chrono::steady_clock::now();
    // Counted from the last printed line, or from the start for the first: a wake after 4.8
    // seconds prints nothing, one after 5.1 prints and starts a new interval. Once finished, no
    // progress line follows.
    if (progress && !finished && now - last_progress_line >= kProgressInterval) {
      last_progress_line = now;
      out << progressLine(*progress) << '\n';
    }
    // Flushed on every pass so that a pipe or a service log shows the run as it happens.
    out.flush();
  }
  signals.reset();

  const RunRecord& run = finished->stats;
  const JobStatus result = jobStatusOf(run);
  // The history first: a window that sees the new jobs.json finds the run
  // there too.
  const std::error_code history_error = appendRunHistory(job.id, run);
  std::error_code saved;
  // Tried even when the history could not be written, so one failure doesn't cost the other
  // record. The result is entered in the list handed to the callback, not in the copy read before
  // the run.
  modifyJobsFile(
      *jobs,
      [&](std::vector<BackupJob>& stored) {
        recordRunResult(stored, job.id, finished->stats.ended, result, transferredText(run));
      },
      &saved);
  for (const std::string& line : logline::runFinished(finished->job_id, run)) out << line << '\n';
  out.flush();
  const int status = exitStatusOf(run.result);
  if (!history_error && !saved) return status;
  // The run's own end stays told: its lines above and its status here.
  if (history_error)
    err << "quelmira-backup: " << saveFailedSentence(runHistoryPath(job.id), history_error) << '\n';
  if (saved) err << "quelmira-backup: " << saveFailedSentence(jobsFilePath(), saved) << '\n';
  err << fmt::format("quelmira-backup: a execução terminou com o código {} ({}), mas seu resultado não foi gravado\n",
                     status, statusText(result));
  // Replaces the run's own status: a successful run whose jobs.json can't be saved names code 0 in
  // the message but exits with this one.
  return kExitNotSaved;
}

// Writes only the fields that belong to the kind: daily at 02:30 gives kind "Daily", hour 2 and
// minute 30, with no "hours" key.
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

int statusCommand(bool json, std::ostream& out, std::ostream& err) {
  const auto jobs = storedJobs(err);
  if (!jobs) return kExitNoJob;
  if (!json) {
    for (const BackupJob& job : *jobs) {
      const std::string last_run = job.last_run ? formatRfc3339(*job.last_run) : "-";
      // One job per line with tabs between the four fields; "-" keeps the date column filled for a
      // job without a last run.
      out << fmt::format("{}\t{}\t{}\t{}\n", job.id, job.name, last_run, statusText(job.last_status.stored()));
    }
    return kExitOk;
  }
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const BackupJob& job : *jobs) {
    // The same forms as in jobs.json.
    const auto stored = nlohmann::ordered_json::parse(jobToJson(job));
    // An ordered object prints its keys in the order they are assigned below, so moving a line
    // changes the output.
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    item["id"] = job.id;
    item["name"] = job.name;
    item["schedule"] = scheduleLabel(job.schedule);
    item["last_run"] = stored["last_run"];
    item["last_status"] = stored["last_status"];
    const std::vector<RunRecord> history = loadRunHistory(job.id);
    item["history"] = nlohmann::ordered_json::parse(runHistoryToJson(history));
    item["source"] = job.source_path;
    item["destination"] = fmt::format("{}:{}", job.remote_name, job.remote_path);
    item["schedule_spec"] = scheduleJson(job.schedule);
    // Found by trying the run lock, not from the stored status. The lock object is a temporary,
    // gone at the end of this statement.
    item["running"] = JobRunLock::tryAcquire(job.id).busy();
    // back() is undefined on an empty vector, hence the null. The pointer is valid only while
    // `history` lives, within this pass.
    const RunRecord* last = history.empty() ? nullptr : &history.back();
    item["last_result"] = last ? nlohmann::ordered_json(toString(last->result)) : nlohmann::ordered_json(nullptr);
    // The counts are 0 without any history; the null "last_result" tells that apart from a run
    // with nothing to count.
    item["errors"] = last ? last->errors : 0;
    item["skipped"] = last ? last->skipped : 0;
    item["deleted"] = last ? last->deleted : 0;
    list.push_back(std::move(item));
  }
  out << list.dump(2) << '\n';
  return kExitOk;
}

// Only prints the units; nothing is installed or enabled. Any `part` other than the two flags
// gives both units, so the caller checks the word first.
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
    // The headings start with "#", a comment in unit files, and name the file each part belongs
    // in.
    out << fmt::format("# ~/.config/systemd/user/{}\n{}\n# ~/.config/systemd/user/{}\n{}", u.service_name,
                       u.service, u.timer_name, u.timer);
  }
  return kExitOk;
}

int usageError(std::ostream& err, std::string_view what) {
  err << "quelmira-backup: " << what << "\n\n" << kUsage;
  return kExitUsage;
}

}  // namespace

// Failed falls through to the last return together with any value outside the enum, so an unknown
// result is never reported as success.
int exitStatusOf(RunResult result) {
  switch (result) {
    case RunResult::Success: return kExitOk;
    case RunResult::CompletedWithErrors: return kExitCompletedWithErrors;
    case RunResult::Interrupted: return kExitInterrupted;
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

// The first word alone picks the command, and words after --help or --version are ignored. An
// empty optional is returned only for no arguments; an unknown command still gives a status.
std::optional<int> runCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return std::nullopt;
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    out << kUsage;
    return kExitOk;
  }
  if (command == "--version" || command == "-V") {
    out << "quelmira-backup " << kAppVersion << '\n';
    return kExitOk;
  }
  if (command == "run") {
    // The count includes the command itself, so a job name with spaces must arrive as one quoted
    // argument.
    if (args.size() != 2) return usageError(err, "run precisa do id ou do nome de uma rotina");
    return runJobCommand(args[1], out, err);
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
