// Runs other processes report, and this window's runs reported to them.
#include <unistd.h>

#include "app/backup_app.hpp"
#include "app/glyph_notes.hpp"
#include "model/storage.hpp"

namespace quelmira {

void BackupApp::startLiveRunsWatcher() {
  std::error_code ignored;
  std::filesystem::create_directories(liveStateFolder(), ignored);
  auto [sender, receiver] = makeChannel<bool>();
  live_changed_ = std::move(receiver);
  // A live-state file replaced or removed, a lock file closed (its run's
  // process ended, even by a crash): each wakes one frame, about once a
  // second per run at most.
  live_watcher_ = ConfigWatcher::startMatching(
      liveStateFolder(),
      [](std::string_view name) { return isLiveStateName(name) || name.ends_with(".lock"); },
      [sender = std::move(sender), repaint = host.repaintHandle()] { sender.post(true, repaint); });
  readRunsElsewhere();
}

void BackupApp::readRunsElsewhere() {
  std::vector<ui::LiveView> views;
  for (const LiveState& state : quelmira::runsElsewhere(::getpid())) {
    noteText(state.job_name);
    noteText(state.current_file);
    views.push_back(liveViewOf(state));
  }
  if (views != runs_elsewhere_) changed_ = true;
  runs_elsewhere_ = std::move(views);
}

void BackupApp::takeLiveRunNotices() {
  if (!live_changed_.drain().empty()) readRunsElsewhere();
}

void BackupApp::noteOwnProgress(const BackupProgress& progress) {
  auto& writer = live_writers_[progress.job_id];
  if (!writer) {
    const auto job = std::find_if(jobs.begin(), jobs.end(), [&](const BackupJob& j) { return j.id == progress.job_id; });
    writer = std::make_unique<LiveStateWriter>(progress.job_id, job != jobs.end() ? job->name : progress.job_name,
                                               restoreRunning(progress.job_id));
  }
  writer->update(progress);
}

}  // namespace quelmira
