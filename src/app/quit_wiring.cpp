// Ending the program while backups run: the question asked when the main
// window is closed, and the orderly stop of every run before the program
// exits, whichever way it was asked to end.
#include <algorithm>

#include "app/backup_app.hpp"
#include "app/log_lines.hpp"
#include "model/storage.hpp"
#include "model/worker_threads.hpp"
#include "rclone/child_process.hpp"
#include "rclone/process_registry.hpp"

namespace quelmira {

namespace {
// How long shutDown still waits once it has killed what the grace period
// left running.
constexpr std::chrono::milliseconds kAfterKill{1000};
// How often the wait for runs looks for runs that started after the stop.
constexpr std::chrono::milliseconds kRestopInterval{100};
}  // namespace

bool BackupApp::allowClose() {
  // The restart ends this process as soon as the new program is up.
  if (restarting()) return false;
  if (runs_.active.empty()) return true;
  // A restart's question gives way to this one.
  restartPrompt = ui::QuitPromptState{};
  if (!quitPrompt.open) quitPrompt = ui::QuitPromptState{.open = true};
  return false;
}

std::vector<std::string> BackupApp::runningJobNames() const {
  std::vector<std::string> ids;
  std::vector<std::string> names;
  for (const ActiveRun& run : runs_.active) {
    if (std::find(ids.begin(), ids.end(), run.job_id) != ids.end()) continue;
    ids.push_back(run.job_id);
    // The job's current name; the name it ran under when it is gone.
    const auto job = std::find_if(jobs.begin(), jobs.end(), [&](const BackupJob& j) { return j.id == run.job_id; });
    names.push_back(job != jobs.end() ? job->name : run.job_name);
  }
  return names;
}

void BackupApp::showQuitPrompt() {
  // Runs that ended while the question was open leave nothing to ask: the
  // close the user asked for goes ahead.
  if (quitPrompt.open && runs_.active.empty()) {
    quitPrompt = ui::QuitPromptState{};
    quit_requested_ = true;
    return;
  }
  const std::vector<std::string> names = runningJobNames();
  const ui::QuitPromptAction action = ui::showQuitPrompt(quitPrompt, palette, names);
  if (action.stop_runs) quit_requested_ = true;
  if (action != ui::QuitPromptAction{}) changed_ = true;
}

void BackupApp::awaitRunsEnded(std::chrono::steady_clock::time_point deadline) {
  using Clock = std::chrono::steady_clock;
  std::uint64_t ended = endedWorkerThreads();
  for (;;) {
    // Only the runs' starts and ends matter now; a remote's answer would
    // start rclone again.
    for (WorkerEvent& event : workerReceiver.drain()) {
      if (event.get<WorkerEvent::JobStarted>() || event.get<WorkerEvent::JobFinished>())
        applyWorkerEvent(std::move(event));
    }
    if (runs_.active.empty()) return;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return;
    // A worker sends its last event before its thread ends.
    ended = waitWorkerThreadEnded(ended, std::min(deadline, now + kRestopInterval));
    // A run whose rclone was registered after the first stop.
    stopAllRuns();
  }
}

void BackupApp::shutDown(std::chrono::milliseconds grace) {
  using Clock = std::chrono::steady_clock;
  quitPrompt = ui::QuitPromptState{};
  stopUpdateInstall();
  // The runs stopped here end with the program: no notification for them.
  runs_.shutting_down = true;
  const std::size_t stopped = stopAllRuns();
  if (stopped > 0) activityLog.appendLogLine(logline::cancelAll(stopped));
  // Connection tests, quota queries and a remote being created have nobody
  // left to report to. The runs' rclone, being stopped, has the grace to
  // end by itself (closing what it was writing); whatever is left after it
  // is killed below.
  killAllChildrenExcept(ProcessRegistry::global().heldProcesses());
  awaitRunsEnded(Clock::now() + grace);
  if (!runs_.active.empty()) {
    killAllChildren();
    awaitRunsEnded(Clock::now() + kAfterKill);
  }
  // A run that never reported ends with the program.
  std::vector<std::string> cut_short;
  for (BackupJob& job : jobs) {
    if (!job.last_status.is(JobStatus::Kind::Running)) continue;
    // A restore never changes the job's result.
    if (restoreRunning(job.id)) {
      job.last_status = job.last_status.stored();
      continue;
    }
    job.last_status = JobStatus::interruptedRun();
    cut_short.push_back(job.id);
  }
  if (cut_short.empty()) return;
  // They count as ended now.
  runs_.active.clear();
  changeStoredJobs([&](std::vector<BackupJob>& stored) {
    for (BackupJob& job : stored) {
      if (std::find(cut_short.begin(), cut_short.end(), job.id) != cut_short.end())
        job.last_status = JobStatus::interruptedRun();
    }
  }, true);
}

}  // namespace quelmira
