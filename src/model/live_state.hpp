#pragma once
// What a run in progress tells other processes of this program: a small
// JSON file beside the job's run lock ("<config>/locks/<job>.live.json"),
// replaced as the run goes on and removed when it ends. A window open
// meanwhile shows a run started elsewhere (the timer, the command line)
// from it, and can ask the run's process to stop.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace quelmira {

struct LiveState {
  std::string job_id;
  std::string job_name;
  pid_t pid = 0;                // the process that runs the job and holds its lock
  std::string started;          // RFC 3339
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0;
  std::uint64_t bytes_per_second = 0;
  std::string transferred_text;  // as the card shows them
  std::string speed_text;
  std::string eta_text;          // time left
  std::string current_file;
  float fraction = 0.0F;
  std::uint64_t stalled_seconds = 0;
  bool restore = false;
  friend bool operator==(const LiveState&, const LiveState&) = default;
};

// The folder of the run locks and of the live-state files.
std::filesystem::path liveStateFolder();
std::filesystem::path liveStatePath(std::string_view job_id);
// True for the name of a live-state file (not a lock, not a temporary).
bool isLiveStateName(std::string_view file_name);

std::string liveStateToJson(const LiveState& state);
std::optional<LiveState> liveStateFromJson(std::string_view text);

// Replaces the job's live-state file atomically.
std::error_code writeLiveState(const LiveState& state);
// Removes the job's live-state file when it is still the one `pid` wrote.
void removeLiveState(std::string_view job_id, pid_t pid);

// Whether some process holds the job's run lock. Looked at with a shared
// lock taken and let go at once: a run holds it exclusively.
bool runLockHeld(std::string_view job_id);

// The runs other processes report now: every live-state file whose PID
// is not `self`, is alive, and whose job lock is held. The files of runs
// that are gone (a dead PID, a free lock) are removed.
std::vector<LiveState> runsElsewhere(pid_t self);

}  // namespace quelmira
