// BackupApp's runs and restores from start to end: starting one on a
// worker (which holds the job's run lock until the run has reported its
// end), the progress it reports (each run's latest, which the pages show,
// and the live-state file other processes read), stopping it, and its end: one
// path for both kinds, which records the run in the job's history and log,
// notifies the desktop and, for a backup, records its result on the job.
#include <algorithm>

#include <fmt/format.h>

#include "app/backup_app.hpp"
#include "app/glyph_requests.hpp"
#include "app/log_lines.hpp"
#include "model/storage.hpp"
#include "model/text_format.hpp"
#include "rclone/backup.hpp"
#include "rclone/process_registry.hpp"

namespace quelmira {

// Returns false for events that are not about runs, so the caller can offer them elsewhere. The
// event is not const because the progress is moved out of it.
bool BackupApp::applyRunEvent(WorkerEvent& event) {
  if (auto* e = event.get<WorkerEvent::JobStarted>()) {
    for (BackupJob& job : jobs) {
      // The former status is handed along, so that stored() can bring it back when a restore ends.
      if (job.id == e->job_id) job.last_status = JobStatus::running(job.last_status);
    }
    // The event does not say which kind of run started; the entry startRestore added to
    // `runs_.active` does.
    activityLog.appendLogLine(restoreRunning(e->job_id) ? logline::restoreStarted(e->job_id)
                                                        : logline::runStarted(e->job_id));
  } else if (auto* e = event.get<WorkerEvent::JobProgress>()) {
    activityLog.appendOutputLines(std::move(e->progress.log_lines));
    // A moved-from container has no promised contents, so it is emptied before the progress is
    // kept.
    e->progress.log_lines.clear();
    // Must come before the next line, which moves the progress away.
    noteOwnProgress(e->progress);
    keepRunProgress(std::move(e->progress));
  } else if (auto* e = event.get<WorkerEvent::JobFinished>()) {
    applyRunFinished(*e);
  } else {
    return false;
  }
  return true;
}

// Takes a finished run out of the live state, then stores its record, then, for a backup only,
// sets the job's result in memory and in the stored jobs. A finish whose run is no longer active
// still gets its record stored.
void BackupApp::applyRunFinished(const WorkerEvent::JobFinished& finished) {
  const auto run = std::find_if(runs_.active.begin(), runs_.active.end(),
                                [&](const ActiveRun& r) { return r.job_id == finished.job_id; });
  if (run != runs_.active.end()) {
    // The notification needs the entry's name, and erasing makes `run` invalid, so it comes first.
    // After the erase restoreRunning is false for this job; from here on the record tells the
    // kind.
    notifyRunEnded(*run, finished);
    runs_.active.erase(run);
  }
  // The job's next run then gets a fresh writer from noteOwnProgress, with its own name and kind.
  runs_.live_writers.erase(finished.job_id);
  forgetRunProgress(finished.job_id);
  // The history first: a window that sees the new jobs.json finds the run
  // there too.
  storeRunRecord(finished.job_id, finished.record);
  if (finished.record.kind == RunKind::Restore) {
    for (std::string& line : logline::restoreFinished(finished.job_id, finished.record))
      activityLog.appendLogLine(std::move(line));
    // The card shows again the result it showed before; jobs.json is not
    // written.
    for (BackupJob& job : jobs) {
      if (job.id == finished.job_id && job.last_status.is(JobStatus::Kind::Running))
        job.last_status = job.last_status.stored();
    }
    return;
  }
  for (std::string& line : logline::runFinished(finished.job_id, finished.record))
    activityLog.appendLogLine(std::move(line));
  const JobStatus result = jobStatusOf(finished.record);
  // Taken once, so that `jobs` and the stored jobs get the same time for this run.
  const DateTime ended = nowLocal();
  const std::string transferred = transferredText(finished.record);
  const std::string& job_id = finished.job_id;
  recordRunResult(jobs, job_id, ended, result, transferred);
  // The result is applied to the stored list itself rather than writing `jobs` over it. The
  // function refers to locals of this method, so it has to be run before the method returns.
  changeStoredJobs([&](std::vector<BackupJob>& stored) { recordRunResult(stored, job_id, ended, result, transferred); },
                   true);
}

void BackupApp::keepRunProgress(BackupProgress p) {
  noteText(p.job_name);
  noteText(p.current_file);
  // One display per job, with the latest to report at the back: when A reports, the order A, B
  // becomes B, A. forgetRunProgress relies on that order.
  std::erase_if(runs_.live_displays, [&](const ui::LiveDisplay& v) { return v.job_id == p.job_id; });
  runs_.live_displays.push_back(ui::LiveDisplay{p.job_id, p.job_name, p.transferred_text, p.speed_text, p.eta_text,
                                          p.current_file, p.fraction, p.stalled_seconds, restoreRunning(p.job_id)});
  // The first run to report is shown and stays shown until it ends; others reporting meanwhile do
  // not take its place.
  if (!runs_.shown) runs_.shown = p.job_id;
  // Copied because `p`, which owns the id, is moved in the next call.
  const std::string job_id = p.job_id;
  runs_.progress.insert_or_assign(job_id, std::move(p));
}

// When the run shown ends, the one that reported last takes its place: with A shown and B, C left
// in that order, C is shown next. When none is left, nothing is shown.
void BackupApp::forgetRunProgress(const std::string& job_id) {
  std::erase_if(runs_.live_displays, [&](const ui::LiveDisplay& v) { return v.job_id == job_id; });
  runs_.progress.erase(job_id);
  if (runs_.shown != job_id) return;
  runs_.shown.reset();
  if (!runs_.live_displays.empty()) runs_.shown = runs_.live_displays.back().job_id;
}

// Null until the job's run has reported progress for the first time. The pointer goes into a
// vector that each progress report and each finish changes, so it must not be kept beyond the
// frame.
const ui::LiveDisplay* BackupApp::ownLiveDisplay(const std::string& job_id) const {
  const auto& displays = runs_.live_displays;
  const auto it = std::find_if(displays.begin(), displays.end(), [&](const ui::LiveDisplay& v) { return v.job_id == job_id; });
  return it == displays.end() ? nullptr : &*it;
}

// The progress of the run in `runs_.shown`; null when no run is shown.
const BackupProgress* BackupApp::liveProgress() const {
  if (!runs_.shown) return nullptr;
  const auto it = runs_.progress.find(*runs_.shown);
  return it == runs_.progress.end() ? nullptr : &it->second;
}

// Starts a backup: finds the job, takes its lock, builds the request, enters the run as active and
// hands it to a worker. Returning early leaves nothing behind but a log line.
void BackupApp::runJob(const std::string& job_id) {
  const auto it = std::find_if(jobs.begin(), jobs.end(), [&](const BackupJob& j) { return j.id == job_id; });
  if (it == jobs.end() || refusedWhileRestarting(job_id)) return;
  // One run at a time per job, whoever started it (this window, another
  // window, the command line). The lock stays with the worker until the
  // run has reported its end.
  auto lock = std::make_shared<JobRunLock>(JobRunLock::tryAcquire(job_id));
  if (lock->busy()) {
    activityLog.appendLogLine(logline::alreadyRunning(job_id));
    return;
  }
  // Unlike a busy lock, a lock that cannot be created does not refuse the run; it goes ahead with
  // a warning in the log.
  if (lock->error()) {
    activityLog.appendLogLine(
        fmt::format("[{}] [AVISO] Não foi possível criar a trava {}: {}; a rotina é executada sem ela.",
                    logTimestamp(), JobRunLock::path(job_id).string(), saveErrorReason(lock->error())));
  }
  std::optional<std::string> path;
  if (rclone) path = rclone->path;
  BackupRequest request = makeBackupRequest(*it, settings, std::move(path), workerSender, host.repaintHandle());
  request.finished_repaint = host.promptRepaintHandle();
  // The listing already knows the remote: the worker need not ask rclone.
  const auto listed = std::find_if(remotes.begin(), remotes.end(), [&](const RemoteInfo& r) { return r.name == it->remote_name; });
  if (listed != remotes.end()) request.remote_traits = listed->traits;
  // Entered before the worker starts, so its first event finds the run and a stop can reach it.
  // The stop flag is shared with the request, and has to be copied here before the request is
  // moved.
  runs_.active.push_back({it->id, it->name, request.stop_requested});
  // The lambda never uses the lock; capturing it keeps it held until runBackup has returned.
  spawnWorker([request = std::move(request), lock = std::move(lock)]() mutable { runBackup(std::move(request)); });
}

void BackupApp::startRestore(RestoreRequest request) {
  // A copy, since the request is moved to the worker below.
  const std::string job_id = request.job_id;
  const auto it = std::find_if(jobs.begin(), jobs.end(), [&](const BackupJob& j) { return j.id == job_id; });
  if (it == jobs.end() || refusedWhileRestarting(job_id)) return;
  // Checked apart from the lock, because runJob may have gone on without one. An empty lock then
  // stands in, and no attempt is made to take the real one.
  const bool running_here = std::any_of(runs_.active.begin(), runs_.active.end(),
                                        [&](const ActiveRun& r) { return r.job_id == job_id; });
  // The job's run lock, held by the worker until the restore has reported
  // its end: a run started meanwhile (here, by the timer) waits its turn.
  auto lock = std::make_shared<JobRunLock>(running_here ? JobRunLock() : JobRunLock::tryAcquire(job_id));
  if (running_here || lock->busy()) {
    activityLog.appendLogLine(logline::restoreRefused(job_id));
    changed_ = true;
    return;
  }
  if (!request.rclone_path && rclone) request.rclone_path = rclone->path;
  request.events = workerSender;
  request.repaint = host.repaintHandle();
  request.finished_repaint = host.promptRepaintHandle();
  // The final `true` marks a restore and is what restoreRunning looks for. It also makes the
  // worker's start event be logged as a restore.
  runs_.active.push_back({it->id, it->name, request.stop_requested, true});
  changed_ = true;
  spawnWorker([request = std::move(request), lock = std::move(lock)]() mutable { runRestore(std::move(request)); });
}

bool BackupApp::restoreRunning(const std::string& job_id) const {
  return std::any_of(runs_.active.begin(), runs_.active.end(),
                     [&](const ActiveRun& r) { return r.job_id == job_id && r.restore; });
}

// Stops in two ways: the flag reaches the worker through its request, even before its rclone is
// registered, and cancelJob acts on what is registered under the job's id. The run stays active
// until its finish is reported.
void BackupApp::stopRun(const std::string& job_id) {
  for (const ActiveRun& run : runs_.active) {
    if (run.job_id == job_id && run.stop_requested) run.stop_requested->store(true);
  }
  cancelJob(job_id);
}

// Stops the preview as well as the runs. It may be called repeatedly, as the wait at shutdown
// does, since setting a flag again changes nothing. The count returned is that of cancelAllJobs,
// not of the flags set.
std::size_t BackupApp::stopAllRuns() {
  for (const ActiveRun& run : runs_.active) {
    if (run.stop_requested) run.stop_requested->store(true);
  }
  if (preview_.stop) preview_.stop->store(true);
  return cancelAllJobs();
}

platform::DesktopNotification runEndedNotification(std::string_view job_name,
                                                   const WorkerEvent::JobFinished& finished) {
  const RunRecord& run = finished.record;
  const bool restore = run.kind == RunKind::Restore;
  // The failure wording is the starting value, and the Failed case below keeps it.
  const char* summary = restore ? "Falha na restauração" : "Falha no backup";
  switch (run.result) {
    case RunResult::Success: summary = restore ? "Restauração concluída" : "Backup concluído"; break;
    case RunResult::CompletedWithErrors:
      summary = restore ? "Restauração concluída com erros" : "Backup concluído com erros";
      break;
    case RunResult::Interrupted: summary = restore ? "Restauração interrompida" : "Backup interrompido"; break;
    case RunResult::Skipped: summary = "Backup ignorado"; break;
    case RunResult::Failed: break;
  }
  platform::DesktopNotification n;
  n.summary = fmt::format("{}: {}", summary, job_name);
  // The duration is kept in milliseconds and shown from seconds: 90000 becomes 90.
  n.body = fmt::format("{}\nDuração: {} • Transferido: {}", run.message, formatEta(run.duration_ms / 1000),
                       formatSize(run.bytes));
  // Only the first problem is quoted, and without the path when it concerns no particular file.
  if (!run.problems.empty()) {
    const RunProblem& first = run.problems.front();
    n.body += first.path.empty() ? fmt::format("\n{}", first.reason) : fmt::format("\n{}: {}", first.path, first.reason);
  }
  // An interrupted or skipped run is not urgent.
  n.urgent = run.result == RunResult::Failed || run.result == RunResult::CompletedWithErrors;
  return n;
}

// Whether to notify is read from the job as it is now, so switching it off during a run counts.
// The name is the one the run started under.
void BackupApp::notifyRunEnded(const ActiveRun& run, const WorkerEvent::JobFinished& finished) {
  if (runs_.shutting_down) return;
  const auto job = std::find_if(jobs.begin(), jobs.end(), [&](const BackupJob& j) { return j.id == run.job_id; });
  if (job == jobs.end() || !job->notify) return;
  // The worker gets copies of all it needs, because applyRunFinished erases `run` right after this
  // call.
  spawnWorker([notification = runEndedNotification(run.job_name, finished),
               outcomes = runs_.notification_outcomes.first,
               repaint = host.repaintHandle()] {
    platform::NotificationOutcome outcome = platform::sendDesktopNotification(notification);
    if (outcome.kind != platform::NotificationOutcome::Kind::Sent) outcomes.post(std::move(outcome), repaint);
  });
}

// Only the first failure is logged; later ones are still drained, so they do not pile up in the
// channel.
void BackupApp::takeNotificationOutcomes() {
  for (platform::NotificationOutcome& outcome : runs_.notification_outcomes.second.drain()) {
    if (runs_.notification_failure_logged) continue;
    runs_.notification_failure_logged = true;
    activityLog.appendLogLine(logline::notificationsUnavailable(outcome.error));
  }
}

void BackupApp::noteOwnProgress(const BackupProgress& progress) {
  // The first progress of a run creates an empty slot here, filled just below. Name and kind are
  // fixed at that moment, so the run must still be in `runs_.active` for a restore to be
  // recognised.
  auto& writer = runs_.live_writers[progress.job_id];
  if (!writer) {
    const auto job = std::find_if(jobs.begin(), jobs.end(), [&](const BackupJob& j) { return j.id == progress.job_id; });
    writer = std::make_unique<LiveStateWriter>(progress.job_id, job != jobs.end() ? job->name : progress.job_name,
                                               restoreRunning(progress.job_id));
  }
  writer->update(progress);
}

}  // namespace quelmira
