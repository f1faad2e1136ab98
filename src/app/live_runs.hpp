#pragma once
// Runs seen across processes: each run (in a window or headless) keeps its
// live state beside its job's lock; a window shows the runs other
// processes report and can ask them to stop.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "model/live_state.hpp"
#include "rclone/events.hpp"
#include "ui/job_display.hpp"

namespace quelmira {

// Writes one run's live state as its progress comes, at most once per
// `interval`, and removes it when destroyed (before the run's lock goes).
class LiveStateWriter {
 public:
  LiveStateWriter(std::string job_id, std::string job_name, bool restore,
                  std::chrono::milliseconds interval = std::chrono::milliseconds(1000));
  ~LiveStateWriter();
  LiveStateWriter(const LiveStateWriter&) = delete;
  LiveStateWriter& operator=(const LiveStateWriter&) = delete;

  void update(const BackupProgress& progress);
  // The run has ended: its file goes now, and no later update writes it.
  void end();

 private:
  LiveState state_;
  std::chrono::milliseconds interval_;
  std::optional<std::chrono::steady_clock::time_point> written_;
  bool ended_ = false;
};

// The card's live display of a run another process reports.
ui::LiveDisplay liveDisplayOf(const LiveState& state);

// Whether `pid` runs this program: its executable is the same file as
// ours, or its file name is "quelmira-backup" (another build or install of
// the program).
bool runsThisProgram(pid_t pid);

// Asks the process running `job_id` elsewhere to stop (SIGTERM), after
// checking that it still reports the run, holds the job's lock and runs
// this program. False when there was nothing to stop.
bool stopRunElsewhere(const std::string& job_id);

}  // namespace quelmira
