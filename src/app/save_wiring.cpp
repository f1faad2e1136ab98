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
    saves_.errors.erase(key);
    return;
  }
  // A retry that fails the same way says nothing new.
  const auto known = saves_.errors.find(key);
  if (known == saves_.errors.end() || known->second != error)
    activityLog.appendLogLine(fmt::format("[{}] [ERRO] {}", logTimestamp(), saveFailedSentence(file, error)));
  saves_.errors[key] = error;
}

void BackupApp::noteJobsSaved(const std::vector<BackupJob>& written, std::error_code error) {
  noteSaveOutcome(jobsFilePath(), error);
  saves_.unsaved_jobs.clear();
  if (error) {
    // What the window was to write against what the file holds now.
    const std::vector<BackupJob> on_disk = loadJobs().value_or(std::vector<BackupJob>{});
    const auto stored = [&](const std::string& id) {
      return std::find_if(on_disk.begin(), on_disk.end(), [&](const BackupJob& j) { return j.id == id; });
    };
    for (const BackupJob& job : written) {
      const auto it = stored(job.id);
      if (it == on_disk.end() || !(*it == job)) saves_.unsaved_jobs[job.id] = job;
    }
    for (const BackupJob& job : on_disk) {
      const bool kept = std::any_of(written.begin(), written.end(), [&](const BackupJob& j) { return j.id == job.id; });
      if (!kept) saves_.unsaved_jobs[job.id] = std::nullopt;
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
    saves_.unsaved_jobs.clear();
    const auto in = [](const std::vector<BackupJob>& list, const std::string& id) {
      return std::find_if(list.begin(), list.end(), [&](const BackupJob& j) { return j.id == id; });
    };
    for (const BackupJob& job : written) {
      BackupJob changed = job;
      const auto it = in(saves_.readable_jobs, job.id);
      if (it != saves_.readable_jobs.end()) keepRunResult(changed, *it);
      if (it == saves_.readable_jobs.end() || !(*it == changed)) saves_.unsaved_jobs[job.id] = changed;
    }
    for (const BackupJob& job : saves_.readable_jobs) {
      if (in(written, job.id) == written.end()) saves_.unsaved_jobs[job.id] = std::nullopt;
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
  for (const auto& [id, job] : saves_.unsaved_jobs) {
    if (job) storeJob(stored, *job);
    else removeJob(stored, id);
  }
}

void BackupApp::storeSettings() {
  const std::error_code error = saveSettings(settings);
  saves_.unsaved_settings = static_cast<bool>(error);
  noteSaveOutcome(settingsFilePath(), error);
  refreshSaveNotice();
}

void BackupApp::storeRunRecord(const std::string& job_id, const RunRecord& run) {
  Saves::UnsavedRuns& queued = saves_.unsaved_runs[job_id];
  if (queued.job_name.empty()) {
    const auto job = std::find_if(jobs.begin(), jobs.end(), [&](const BackupJob& j) { return j.id == job_id; });
    queued.job_name = job != jobs.end() ? job->name : job_id;
  }
  queued.runs.push_back(run);
  writeUnsavedRuns(job_id);
}

void BackupApp::writeUnsavedRuns(const std::string& job_id) {
  const auto queued = saves_.unsaved_runs.find(job_id);
  if (queued == saves_.unsaved_runs.end()) return;
  std::vector<RunRecord>& runs = queued->second.runs;
  // In their order: a later run is never written before an earlier one.
  std::error_code error;
  std::size_t written = 0;
  for (; written < runs.size(); ++written) {
    if ((error = appendRunHistory(job_id, runs[written]))) break;
  }
  runs.erase(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(written));
  if (runs.empty()) saves_.unsaved_runs.erase(queued);
  noteSaveOutcome(runHistoryPath(job_id), error);

  std::vector<RunRecord> shown = loadRunHistory(job_id);
  if (const auto it = saves_.unsaved_runs.find(job_id); it != saves_.unsaved_runs.end())
    shown.insert(shown.end(), it->second.runs.begin(), it->second.runs.end());
  if (shown.size() > kRunHistoryLimit) shown.erase(shown.begin(), shown.end() - kRunHistoryLimit);
  if (!shown.empty()) runHistory[job_id] = std::move(shown);
  refreshSaveNotice();
}

void BackupApp::applyUnsavedRuns() {
  for (const auto& [id, queued] : saves_.unsaved_runs) {
    std::vector<RunRecord>& shown = runHistory[id];
    shown.insert(shown.end(), queued.runs.begin(), queued.runs.end());
    if (shown.size() > kRunHistoryLimit) shown.erase(shown.begin(), shown.end() - kRunHistoryLimit);
  }
}

void BackupApp::retrySaves() {
  if (saves_.unsaved_settings || saves_.errors.contains(settingsFilePath().string())) storeSettings();
  // The history first, as after a run: a window that sees the new
  // jobs.json finds the run there too.
  std::vector<std::string> with_runs;
  for (const auto& entry : saves_.unsaved_runs) with_runs.push_back(entry.first);
  for (const std::string& id : with_runs) writeUnsavedRuns(id);
  if (!saves_.unsaved_jobs.empty() || saves_.errors.contains(jobsFilePath().string()))
    changeStoredJobs([](std::vector<BackupJob>&) {});
  refreshSaveNotice();
}

void BackupApp::refreshSaveNotice() {
  if (saves_.errors.empty() && saves_.unsaved_jobs.empty() && !saves_.unsaved_settings && saves_.unsaved_runs.empty()) {
    saveNotice.reset();
    return;
  }
  ui::SaveNotice notice;
  for (const auto& [file, error] : saves_.errors) notice.failures.push_back(saveFailedSentence(file, error));
  if (!saves_.unsaved_jobs.empty() || saves_.errors.contains(jobsFilePath().string()))
    notice.pending.push_back("rotinas");
  if (saves_.unsaved_settings) notice.pending.push_back("configurações");
  for (const auto& [id, queued] : saves_.unsaved_runs) notice.pending.push_back("histórico de " + queued.job_name);
  saveNotice = std::move(notice);
}

bool BackupApp::drawSaveNotice() {
  if (!saveNotice) return false;
  const bool retry = ui::drawSaveNotice(palette, *saveNotice).retry;
  ui::Space(14);
  return retry;
}

}  // namespace quelmira
