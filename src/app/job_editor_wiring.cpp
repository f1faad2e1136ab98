// BackupApp's job editor: opening it for a new or an existing job, its
// sample switch, the folder chooser's answer and the editor's action.
#include <algorithm>

#include "app/backup_app.hpp"
#include "app/folder_answer.hpp"
#include "app/log_lines.hpp"
#include "app/launch/remote_sample.hpp"
#include "app/source_folder.hpp"
#include "model/storage.hpp"

namespace quelmira {

void BackupApp::applyJobEditorSample() {
  if (remotes.empty()) {
    remotes.push_back(sampleRemote());
    refreshRemoteDisplays();
  }
  // An editor the user opened while rclone was still being looked up keeps
  // what was typed in it.
  if (!jobEditor.open) jobEditor = ui::sampleJobForm();
}

void BackupApp::openNewJobEditor() {
  jobEditor = ui::newJobForm();
  if (!remotes.empty()) jobEditor.remote_name = remotes.front().name;
  jobEditor.open = true;
}

void BackupApp::openJobEditorFor(const std::string& job_id) {
  const auto it = std::find_if(jobs.begin(), jobs.end(), [&](const BackupJob& j) { return j.id == job_id; });
  if (it != jobs.end()) jobEditor = ui::editJobForm(*it);
}

void BackupApp::takeFolderAnswer() {
  std::optional<platform::FolderChoice> answer = host.folderChooser().takeAnswer();
  if (!answer) return;
  if (answer->kind == platform::FolderChoice::Kind::Unavailable)
    activityLog.appendLogLine(logline::folderChooserUnavailable(answer->error));
  ui::applyFolderAnswer(jobEditor, toFolderAnswer(*answer));
}

void BackupApp::showJobEditorWindow() {
  if (!jobEditor.open) return;
  ui::JobEditorAction action;
  refreshSourceCheck(source_check_, jobEditor.source_path);
  const std::string source_before = jobEditor.source_path;
  const bool native_close =
      showSecondaryWindow(SecondaryWindow::JobEditor, jobEditor.editing_id.has_value(),
                          [&] {
                            action = ui::showJobEditor(jobEditor, remotes, settings, palette, source_check_,
                                                       automaticRunsSupport());
                          });
  // A path typed in this frame is checked for the next one.
  if (jobEditor.source_path != source_before) changed_ = true;
  if (native_close) action.close = true;
  applyJobEditorAction(action);
}

void BackupApp::applyJobEditorAction(const ui::JobEditorAction& action) {
  if (action.saved_job || action.close || action.open_remotes || action.choose_folder) changed_ = true;
  if (action.choose_folder) host.folderChooser().open("Selecionar pasta de origem", host.repaintHandle());
  if (action.open_remotes) remotesWindow.open = true;
  if (action.close) jobEditor.open = false;
  if (action.saved_job) {
    const auto it = std::find_if(jobs.begin(), jobs.end(), [&](const BackupJob& j) { return j.id == action.saved_job->id; });
    const std::optional<BackupJob> before = it != jobs.end() ? std::optional<BackupJob>(*it) : std::nullopt;
    BackupJob saved = *action.saved_job;
    // An edited job keeps its result. A sample that never ran drops its
    // made-up one, even when saved unchanged: it is the user's job now.
    const bool keeps_result = before && !isUntouchedSample(before->id);
    if (keeps_result) keepRunResult(saved, *before);
    // Any other save that changes no setting leaves the job, jobs.json and
    // its timer as they are.
    if (keeps_result && saved == *before) return;
    storeJob(jobs, saved);
    changeStoredJobs([&](std::vector<BackupJob>& stored) {
      BackupJob edited = saved;
      const auto on_disk =
          std::find_if(stored.begin(), stored.end(), [&](const BackupJob& j) { return j.id == edited.id; });
      // The result as the file holds it now: a run elsewhere may have
      // ended since the editor opened.
      if (keeps_result && on_disk != stored.end()) keepRunResult(edited, *on_disk);
      if (keeps_result) edited.last_status = edited.last_status.stored();
      storeJob(stored, edited);
    });
    changeJobTimer(before, saved);
  }
}

}  // namespace quelmira
