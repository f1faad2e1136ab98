/*
 * Publishes one run's progress for other processes to read, and finds and signals the runs they
 * publish. A writer keeps one LiveState that update refreshes and end removes; the job id and
 * process id set at construction identify it throughout.
 */
#include "app/live_runs.hpp"

#include <csignal>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include "model/datetime.hpp"

namespace quelmira {

namespace fs = std::filesystem;

LiveStateWriter::LiveStateWriter(std::string job_id, std::string job_name, bool restore,
                                 std::chrono::milliseconds interval)
    : interval_(interval) {
  state_.job_id = std::move(job_id);
  state_.job_name = std::move(job_name);
  state_.pid = ::getpid();
  state_.started = formatRfc3339(nowLocal());
  state_.restore = restore;
}

LiveStateWriter::~LiveStateWriter() { end(); }

void LiveStateWriter::end() {
  // A writer that never wrote has nothing to remove, and ended_ makes the destructor's call after
  // an explicit end do nothing.
  if (written_ && !ended_) removeLiveState(state_.job_id, state_.pid);
  ended_ = true;
}

void LiveStateWriter::update(const BackupProgress& p) {
  const auto now = std::chrono::steady_clock::now();
  // The first update is written at once. With 1000 ms, one coming 400 ms later is dropped, not
  // queued, and one at 1000 ms is written.
  if (ended_ || (written_ && now - *written_ < interval_)) return;
  state_.bytes_done = p.bytes_done;
  state_.bytes_total = p.bytes_total;
  state_.bytes_per_second = p.bytes_per_second;
  state_.transferred_text = p.transferred_text;
  state_.speed_text = p.speed_text;
  state_.eta_text = p.eta_text;
  state_.current_file = p.current_file;
  state_.fraction = p.fraction;
  state_.stalled_seconds = p.stalled_seconds;
  if (!p.job_name.empty()) state_.job_name = p.job_name;
  // Without its file the run still goes on; other windows just do not see it.
  writeLiveState(state_);
  written_ = now;
}

ui::LiveDisplay liveDisplayOf(const LiveState& s) {
  return ui::LiveDisplay{s.job_id,   s.job_name,     s.transferred_text, s.speed_text,
                      s.eta_text, s.current_file, s.fraction,         s.stalled_seconds,
                      s.restore};
}

bool runsThisProgram(pid_t pid) {
  const fs::path exe = fs::path("/proc") / std::to_string(pid) / "exe";
  // Device and inode together identify a file, so another path to the same executable matches too.
  struct stat theirs {};
  struct stat ours {};
  if (::stat(exe.c_str(), &theirs) == 0 && ::stat("/proc/self/exe", &ours) == 0 && theirs.st_dev == ours.st_dev &&
      theirs.st_ino == ours.st_ino)
    return true;
  std::error_code error;
  std::string target = fs::read_symlink(exe, error).filename().string();
  if (error) return false;
  // An executable replaced by an update is still the program.
  constexpr std::string_view kDeleted = " (deleted)";
  // Linux adds this suffix to the link's target once the file is unlinked: "quelmira-backup
  // (deleted)" is cut to "quelmira-backup" before the comparison.
  if (target.ends_with(kDeleted)) target.resize(target.size() - kDeleted.size());
  return target == "quelmira-backup";
}

bool stopRunElsewhere(const std::string& job_id) {
  for (const LiveState& run : runsElsewhere(::getpid())) {
    if (run.job_id != job_id || !runsThisProgram(run.pid)) continue;
    // True means the signal was sent, not that the run has ended.
    return ::kill(run.pid, SIGTERM) == 0;
  }
  return false;
}

}  // namespace quelmira
