// Runs other processes report, read again when their files change; this
// window's own runs write theirs as their progress comes (run_wiring.cpp).
#include <unistd.h>

#include "app/backup_app.hpp"
#include "app/glyph_requests.hpp"
#include "model/storage.hpp"

namespace quelmira {

void BackupApp::startLiveRunsWatcher() {
  std::error_code ignored;
  std::filesystem::create_directories(liveStateFolder(), ignored);
  auto [sender, receiver] = makeChannel<bool>();
  elsewhere_.changed = std::move(receiver);
  // A live-state file replaced or removed, a lock file closed (its run's
  // process ended, even by a crash): each wakes one frame, about once a
  // second per run at most.
  elsewhere_.watcher = ConfigWatcher::startMatching(
      liveStateFolder(),
      [](std::string_view name) { return isLiveStateName(name) || name.ends_with(".lock"); },
      [sender = std::move(sender), repaint = host.repaintHandle()] { sender.post(true, repaint); });
  readRunsElsewhere();
}

void BackupApp::readRunsElsewhere() {
  std::vector<ui::LiveDisplay> displays;
  for (const LiveState& state : quelmira::runsElsewhere(::getpid())) {
    noteText(state.job_name);
    noteText(state.current_file);
    displays.push_back(liveDisplayOf(state));
  }
  if (displays != elsewhere_.displays) changed_ = true;
  elsewhere_.displays = std::move(displays);
}

void BackupApp::takeLiveRunNotices() {
  if (!elsewhere_.changed.drain().empty()) readRunsElsewhere();
}

}  // namespace quelmira
