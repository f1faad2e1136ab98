#include "rclone/process_registry.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

#include "model/worker_threads.hpp"

namespace quelmira {

namespace {

// Whether `pid` has ended, looked at without reaping it.
bool hasEnded(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid == pid;
  // Not a child of this program: gone once nothing answers to its pid.
  if (errno == ECHILD) return ::kill(pid, 0) != 0 && errno == ESRCH;
  return false;
}

// Waits up to `grace` for `pid` to end: on a pidfd, which becomes readable
// when the process ends, else by looking every few milliseconds.
bool awaitEnd(pid_t pid, int pidfd, std::chrono::milliseconds grace) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + grace;
  for (;;) {
    if (hasEnded(pid)) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    if (pidfd >= 0) {
      pollfd ready{pidfd, POLLIN, 0};
      const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
      if (polled > 0) return true;
      if (polled < 0 && errno != EINTR) pidfd = -1;  // looked at by hand from now on
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
    }
  }
}

}  // namespace

bool terminateProcess(std::uint32_t pid, std::chrono::milliseconds grace) {
  const auto id = static_cast<pid_t>(pid);
  if (id <= 0) return true;
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, id, 0));
  ::kill(id, SIGTERM);
  const bool ended = awaitEnd(id, pidfd, grace);
  if (!ended) ::kill(id, SIGKILL);
  if (pidfd >= 0) ::close(pidfd);
  return ended;
}

ProcessRegistry::ProcessRegistry(std::chrono::milliseconds grace)
    : terminate_([grace](std::uint32_t pid) { terminateProcess(pid, grace); }) {}

ProcessRegistry::ProcessRegistry(Terminator terminate) : terminate_(std::move(terminate)) {}

ProcessRegistry::~ProcessRegistry() { awaitStops(); }

ProcessRegistry& ProcessRegistry::global() {
  // Never destroyed: a stop may still be going on while the program ends.
  static auto* registry = new ProcessRegistry;
  return *registry;
}

void ProcessRegistry::registerProcess(const std::string& job_id, std::uint32_t pid) {
  std::lock_guard lock(mutex_);
  entries_[job_id] = pid;
}

void ProcessRegistry::prepareStop(std::uint32_t pid, std::function<void()> before_signal) {
  std::lock_guard lock(mutex_);
  preparations_[pid] = std::move(before_signal);
}

void ProcessRegistry::unregisterProcess(const std::string& job_id) {
  std::lock_guard lock(mutex_);
  entries_.erase(job_id);
}

void ProcessRegistry::releaseProcess(const std::string& job_id, std::uint32_t pid) {
  std::unique_lock lock(mutex_);
  if (auto it = entries_.find(job_id); it != entries_.end() && it->second == pid) {
    entries_.erase(it);
  }
  signalled_.wait(lock, [&] { return signalling_.count(pid) == 0; });
  preparations_.erase(pid);
}

void ProcessRegistry::finishSignalling(std::uint32_t pid) {
  // Told under the lock: once a waiter sees signalling_ empty, this worker
  // touches nothing of the registry any more (it may then be destroyed).
  std::lock_guard lock(mutex_);
  if (auto it = signalling_.find(pid); it != signalling_.end()) signalling_.erase(it);
  signalled_.notify_all();
}

void ProcessRegistry::stopOnWorker(std::uint32_t pid) {
  std::function<void()> prepare;
  {
    std::lock_guard lock(mutex_);
    if (auto it = preparations_.find(pid); it != preparations_.end()) prepare = it->second;
  }
  auto stop = [this, pid, prepare = std::move(prepare)] {
    if (prepare) prepare();
    terminate_(pid);
    finishSignalling(pid);
  };
  try {
    startWorkerThread(stop, "stop-rclone");
  } catch (const std::system_error&) {
    // No thread to be had: the stop is made here, late rather than never.
    stop();
  }
}

void ProcessRegistry::awaitStops() {
  std::unique_lock lock(mutex_);
  signalled_.wait(lock, [&] { return signalling_.empty(); });
}

std::vector<std::uint32_t> ProcessRegistry::heldProcesses() const {
  std::lock_guard lock(mutex_);
  std::vector<std::uint32_t> pids(signalling_.begin(), signalling_.end());
  for (const auto& [job, pid] : entries_) pids.push_back(pid);
  return pids;
}

bool ProcessRegistry::cancelJob(const std::string& job_id) {
  std::uint32_t pid = 0;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(job_id);
    if (it == entries_.end()) return false;
    pid = it->second;
    entries_.erase(it);
    signalling_.insert(pid);
  }
  stopOnWorker(pid);
  return true;
}

std::size_t ProcessRegistry::cancelAllJobs() {
  std::vector<std::uint32_t> pids;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [job, pid] : entries_) {
      pids.push_back(pid);
      signalling_.insert(pid);
    }
    entries_.clear();
  }
  for (std::uint32_t pid : pids) stopOnWorker(pid);
  return pids.size();
}

std::optional<std::uint32_t> ProcessRegistry::lookup(const std::string& job_id) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(job_id);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

std::size_t ProcessRegistry::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void registerProcess(const std::string& job_id, std::uint32_t pid) {
  ProcessRegistry::global().registerProcess(job_id, pid);
}
void unregisterProcess(const std::string& job_id) {
  ProcessRegistry::global().unregisterProcess(job_id);
}
bool cancelJob(const std::string& job_id) { return ProcessRegistry::global().cancelJob(job_id); }
std::size_t cancelAllJobs() { return ProcessRegistry::global().cancelAllJobs(); }

}  // namespace quelmira
