// BackupApp's previews: a dry run of a job's command on a worker, its
// reports shown in the preview panel over the main window, stopping it.
#include <algorithm>

#include "app/backup_app.hpp"
#include "rclone/process_registry.hpp"

namespace quelmira {

void BackupApp::previewJob(const std::string& job_id) {
  const auto it = std::find_if(jobs.begin(), jobs.end(), [&](const BackupJob& j) { return j.id == job_id; });
  if (it == jobs.end()) return;
  stopPreview();
  std::optional<std::string> path;
  if (rclone) path = rclone->path;
  // Its own request, process and channel: nothing of it reaches the job's
  // status, the run's progress or the run's registry entry.
  BackupRequest request = makeBackupRequest(*it, settings, std::move(path), {}, {});
  preview_.stop = request.stop_requested;
  const std::uint64_t serial = ++preview_.serial;
  previewPanel = ui::PreviewPanelState{};
  previewPanel.open = true;
  previewPanel.report.job_id = it->id;
  previewPanel.report.job_name = it->name;
  previewPanel.report.serial = serial;
  spawnWorker([request = std::move(request), serial, events = preview_.reports.first,
               repaint = host.repaintHandle()]() mutable {
    runPreview(std::move(request), serial, std::move(events), std::move(repaint));
  });
}

void BackupApp::stopPreview() {
  if (!previewPanel.open || previewPanel.report.finished) return;
  if (preview_.stop) preview_.stop->store(true);
  cancelJob(previewRegistryKey(previewPanel.report.job_id));
}

void BackupApp::takePreviewReports() {
  for (PreviewReport& report : preview_.reports.second.drain()) {
    // Reports of a preview the panel no longer shows are dropped.
    if (report.serial != preview_.serial || !previewPanel.open) continue;
    previewPanel.report = std::move(report);
  }
}

void BackupApp::showPreviewPanel() {
  // The quit question, a modal of its own, is shown alone meanwhile.
  if (!previewPanel.open || quitPrompt.open) return;
  const ui::PreviewPanelAction action = ui::showPreviewPanel(previewPanel, palette);
  if (action.stop || action.close || action.run_now) changed_ = true;
  // Closing the panel stops the preview too.
  if (action.stop || action.close || action.run_now) stopPreview();
  if (action.close || action.run_now) previewPanel.open = false;
  if (action.run_now) runJob(previewPanel.report.job_id);
}

}  // namespace quelmira
