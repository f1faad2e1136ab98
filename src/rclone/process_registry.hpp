#pragma once
// The table of running backups (job id to rclone process id) that lets the
// user stop a run. One process-wide instance, guarded by one mutex that is
// never held while a process is being signalled.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quelmira {

// How long a stopped process has to end by itself before it is killed.
inline constexpr std::chrono::milliseconds kStopGrace{5000};

// Sends SIGTERM to `pid`, waits up to `grace` for it to end (rclone then
// closes what it was writing and exits by itself), and sends SIGKILL if it
// has not. A child of this program that has ended but is not reaped yet
// counts as ended, so the owner that waits for it keeps its pid reserved
// throughout. True when it ended within the grace.
bool terminateProcess(std::uint32_t pid, std::chrono::milliseconds grace = kStopGrace);

class ProcessRegistry {
 public:
  using Terminator = std::function<void(std::uint32_t pid)>;

  // Stops processes with terminateProcess and `grace`.
  explicit ProcessRegistry(std::chrono::milliseconds grace = kStopGrace);
  // Stops processes with `terminate`, which may take its time: it runs on
  // a worker of its own, never on the thread that asked for the stop.
  explicit ProcessRegistry(Terminator terminate);
  // Waits for the stops still in progress.
  ~ProcessRegistry();
  ProcessRegistry(const ProcessRegistry&) = delete;
  ProcessRegistry& operator=(const ProcessRegistry&) = delete;

  // The instance the application and the backup workers share.
  static ProcessRegistry& global();

  // Adds or replaces the entry of `job_id`.
  void registerProcess(const std::string& job_id, std::uint32_t pid);
  // What a stop of `pid` does first, on the stopping worker, before the
  // process is signalled (a backup waits there for rclone's next record
  // of what it is writing); forgotten when `pid` is released.
  void prepareStop(std::uint32_t pid, std::function<void()> before_signal);
  // Removes the entry of `job_id`, whatever process it names.
  void unregisterProcess(const std::string& job_id);
  // Used by the worker that owns `pid`, after the child has ended but before
  // it is reaped: removes the entry only if it still names `pid` (a later
  // run of the same job keeps its own), then waits until every cancel that
  // already took `pid` out has finished signalling it. Once this returns,
  // nothing in the registry will signal `pid` again, so it may be reaped.
  void releaseProcess(const std::string& job_id, std::uint32_t pid);

  // Stops the run of one job: takes its entry out and returns at once, the
  // stop (TERM, the grace, KILL) going on on a worker. True when the job had
  // an entry.
  bool cancelJob(const std::string& job_id);
  // Stops every registered run, each on its own worker; returns how many.
  std::size_t cancelAllJobs();
  // Waits until every stop asked for so far has finished.
  void awaitStops();

  // The processes the registry answers for: registered, or being stopped.
  std::vector<std::uint32_t> heldProcesses() const;

  std::optional<std::uint32_t> lookup(const std::string& job_id) const;
  std::size_t size() const;

 private:
  // Runs terminate_ for `pid`, already in signalling_, on a worker.
  void stopOnWorker(std::uint32_t pid);
  void finishSignalling(std::uint32_t pid);

  Terminator terminate_;
  mutable std::mutex mutex_;
  std::condition_variable signalled_;
  std::map<std::string, std::uint32_t> entries_;
  std::multiset<std::uint32_t> signalling_;  // pids taken out and still being stopped
  std::map<std::uint32_t, std::function<void()>> preparations_;
};

// Shorthands for the shared instance.
void registerProcess(const std::string& job_id, std::uint32_t pid);
void unregisterProcess(const std::string& job_id);
bool cancelJob(const std::string& job_id);
std::size_t cancelAllJobs();

}  // namespace quelmira
