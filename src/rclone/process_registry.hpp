#pragma once
// The table of running backups (job id to rclone process id) that lets the
// user stop a run. One process-wide instance, guarded by one mutex that is
// never held while a process is being signalled.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <mutex>
#include <optional>
#include <string>

namespace quelmira {

// Sends TERM and then KILL to `pid` with the `kill` program, back to back,
// waiting for each `kill` to finish. Failures are ignored.
void terminateProcess(std::uint32_t pid);

class ProcessRegistry {
 public:
  using Terminator = std::function<void(std::uint32_t pid)>;

  explicit ProcessRegistry(Terminator terminate = terminateProcess);
  ProcessRegistry(const ProcessRegistry&) = delete;
  ProcessRegistry& operator=(const ProcessRegistry&) = delete;

  // The instance the application and the backup workers share.
  static ProcessRegistry& global();

  // Adds or replaces the entry of `job_id`.
  void registerProcess(const std::string& job_id, std::uint32_t pid);
  // Removes the entry of `job_id`, whatever process it names.
  void unregisterProcess(const std::string& job_id);
  // Used by the worker that owns `pid`, after the child has ended but before
  // it is reaped: removes the entry only if it still names `pid` (a later
  // run of the same job keeps its own), then waits until every cancel that
  // already took `pid` out has finished signalling it. Once this returns,
  // nothing in the registry will signal `pid` again, so it may be reaped.
  void releaseProcess(const std::string& job_id, std::uint32_t pid);

  // Stops the run of one job. True when the job had an entry.
  bool cancelJob(const std::string& job_id);
  // Stops every registered run; returns how many were stopped.
  std::size_t cancelAllJobs();

  std::optional<std::uint32_t> lookup(const std::string& job_id) const;
  std::size_t size() const;

 private:
  void finishSignalling(std::uint32_t pid);

  Terminator terminate_;
  mutable std::mutex mutex_;
  std::condition_variable signalled_;
  std::map<std::string, std::uint32_t> entries_;
  std::multiset<std::uint32_t> signalling_;  // pids taken out and not yet signalled
};

// Shorthands for the shared instance.
void registerProcess(const std::string& job_id, std::uint32_t pid);
void unregisterProcess(const std::string& job_id);
bool cancelJob(const std::string& job_id);
std::size_t cancelAllJobs();

}  // namespace quelmira
