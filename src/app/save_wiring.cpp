// Saves that fail: the window keeps what they were to write, shows the
// notice naming each file and the system's reason, lays what is not saved
// over what it reads back from disk, and tries again on "Tentar novamente"
// (and with the next save of the same file). A jobs.json that cannot be
// read is a save refused: it is left as it is, and a run's result then
// stays in the history alone.
#include <algorithm>

#include <fmt/format.h>

#include "app/backup_app.hpp"
#include "app/log_lines.hpp"
#include "model/storage.hpp"
#include "model/text_format.hpp"
#include "app/activity_log.hpp"
#include "ui/widgets.hpp"

namespace quelmira {

namespace fs = std::filesystem;

void BackupApp::noteSaveOutcome(const fs::path& file, std::error_code error) {
  const std::string key = file.string();
  if (!error) {
    save_errors_.erase(key);
    return;
  }
  // A retry that fails the same way says nothing new.
  const auto known = save_errors_.find(key);
  if (known == save_errors_.end() || known->second != error)
    activityLog.appendLogLine(fmt::format("[{}] [ERRO] {}", logTimestamp(), saveFailedSentence(file, error)));
  save_errors_[key] = error;
}

void BackupApp::noteJobsSaved(const std::vector<BackupJob>& written, std::error_code error) {
  noteSaveOutcome(jobsFilePath(), error);
  unsaved_jobs_.clear();
  if (error) {
    // What the window was to write against what the file holds now.
    const std::vector<BackupJob> on_disk = loadJobs().value_or(std::vector<BackupJob>{});
    const auto stored = [&](const std::string& id) {
      return std::find_if(on_disk.begin(), on_disk.end(), [&](const BackupJob& j) { return j.id == id; });
    };
    for (const BackupJob& job : written) {
      const auto it = stored(job.id);
      if (it == on_disk.end() || !(*it == job)) unsaved_jobs_[job.id] = job;
    }
    for (const BackupJob& job : on_disk) {
      const bool kept = std::any_of(written.begin(), written.end(), [&](const BackupJob& j) { return j.id == job.id; });
      if (!kept) unsaved_jobs_[job.id] = std::nullopt;
    }
  }
  refreshSaveNotice();
}

void BackupApp::noteJobsFileKept(const std::vector<BackupJob>& written, const std::optional<fs::path>& copy,
                                 bool run_result) {
  // What the window changed since the file was last read waits for a file
  // that can be read, as after any save that failed; a run's result does
  // not (each job waits with the result the file last held).
  if (!run_result) {
    noteSaveOutcome(jobsFilePath(), unreadableJobsFileError());
    // `written` holds the earlier unsaved changes too.
    unsaved_jobs_.clear();
    const auto in = [](const std::vector<BackupJob>& list, const std::string& id) {
      return std::find_if(list.begin(), list.end(), [&](const BackupJob& j) { return j.id == id; });
    };
    for (const BackupJob& job : written) {
      BackupJob changed = job;
      const auto it = in(readable_jobs_, job.id);
      if (it != readable_jobs_.end()) keepRunResult(changed, *it);
      if (it == readable_jobs_.end() || !(*it == changed)) unsaved_jobs_[job.id] = changed;
    }
    for (const BackupJob& job : readable_jobs_) {
      if (in(written, job.id) == written.end()) unsaved_jobs_[job.id] = std::nullopt;
    }
  }
  ui::JobsFileNotice notice{copy ? std::optional<std::string>(copy->string()) : std::nullopt, true};
  if (jobsFileNotice != notice) {
    activityLog.appendLogLine(logline::jobsFileKept(notice.copy_path.value_or("")));
    jobsFileNotice = std::move(notice);
  }
  refreshSaveNotice();
}

void BackupApp::applyUnsavedJobs(std::vector<BackupJob>& stored) const {
  for (const auto& [id, job] : unsaved_jobs_) {
    if (job) storeJob(stored, *job);
    else removeJob(stored, id);
  }
}

void BackupApp::storeSettings() {
  const std::error_code error = saveSettings(settings);
  unsaved_settings_ = static_cast<bool>(error);
  noteSaveOutcome(settingsFilePath(), error);
  refreshSaveNotice();
}

void BackupApp::storeRunRecord(const std::string& job_id, const RunRecord& run) {
  UnsavedRuns& queued = unsaved_runs_[job_id];
  if (queued.job_name.empty()) {
    const auto job = std::find_if(jobs.begin(), jobs.end(), [&](const BackupJob& j) { return j.id == job_id; });
    queued.job_name = job != jobs.end() ? job->name : job_id;
  }
  queued.runs.push_back(run);
  writeUnsavedRuns(job_id);
}

void BackupApp::writeUnsavedRuns(const std::string& job_id) {
  const auto queued = unsaved_runs_.find(job_id);
  if (queued == unsaved_runs_.end()) return;
  std::vector<RunRecord>& runs = queued->second.runs;
  // In their order: a later run is never written before an earlier one.
  std::error_code error;
  std::size_t written = 0;
  for (; written < runs.size(); ++written) {
    if ((error = appendRunHistory(job_id, runs[written]))) break;
  }
  runs.erase(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(written));
  if (runs.empty()) unsaved_runs_.erase(queued);
  noteSaveOutcome(runHistoryPath(job_id), error);

  std::vector<RunRecord> shown = loadRunHistory(job_id);
  if (const auto it = unsaved_runs_.find(job_id); it != unsaved_runs_.end())
    shown.insert(shown.end(), it->second.runs.begin(), it->second.runs.end());
  if (shown.size() > kRunHistoryLimit) shown.erase(shown.begin(), shown.end() - kRunHistoryLimit);
  if (!shown.empty()) runHistory[job_id] = std::move(shown);
  refreshSaveNotice();
}

void BackupApp::applyUnsavedRuns() {
  for (const auto& [id, queued] : unsaved_runs_) {
    std::vector<RunRecord>& shown = runHistory[id];
    shown.insert(shown.end(), queued.runs.begin(), queued.runs.end());
    if (shown.size() > kRunHistoryLimit) shown.erase(shown.begin(), shown.end() - kRunHistoryLimit);
  }
}

void BackupApp::retrySaves() {
  if (unsaved_settings_ || save_errors_.contains(settingsFilePath().string())) storeSettings();
  // The history first, as after a run: a window that sees the new
  // jobs.json finds the run there too.
  std::vector<std::string> with_runs;
  for (const auto& entry : unsaved_runs_) with_runs.push_back(entry.first);
  for (const std::string& id : with_runs) writeUnsavedRuns(id);
  if (!unsaved_jobs_.empty() || save_errors_.contains(jobsFilePath().string()))
    changeStoredJobs([](std::vector<BackupJob>&) {});
  refreshSaveNotice();
}

void BackupApp::refreshSaveNotice() {
  if (save_errors_.empty() && unsaved_jobs_.empty() && !unsaved_settings_ && unsaved_runs_.empty()) {
    saveNotice.reset();
    return;
  }
  ui::SaveNotice notice;
  for (const auto& [file, error] : save_errors_) notice.failures.push_back(saveFailedSentence(file, error));
  if (!unsaved_jobs_.empty() || save_errors_.contains(jobsFilePath().string())) notice.pending.push_back("rotinas");
  if (unsaved_settings_) notice.pending.push_back("configurações");
  for (const auto& [id, queued] : unsaved_runs_) notice.pending.push_back("histórico de " + queued.job_name);
  saveNotice = std::move(notice);
}

bool BackupApp::drawSaveNotice() {
  if (!saveNotice) return false;
  const bool retry = ui::drawSaveNotice(palette, *saveNotice).retry;
  ui::Space(14);
  return retry;
}

}  // namespace quelmira
