#include "rclone/process_registry.hpp"

#include <utility>
#include <vector>

#include "rclone/process.hpp"

namespace quelmira {

void terminateProcess(std::uint32_t pid) {
  const std::string id = std::to_string(pid);
  runCommand("kill", {"-TERM", id});
  runCommand("kill", {"-9", id});
}

ProcessRegistry::ProcessRegistry(Terminator terminate) : terminate_(std::move(terminate)) {}

ProcessRegistry& ProcessRegistry::global() {
  static ProcessRegistry registry;
  return registry;
}

void ProcessRegistry::registerProcess(const std::string& job_id, std::uint32_t pid) {
  std::lock_guard lock(mutex_);
  entries_[job_id] = pid;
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
}

void ProcessRegistry::finishSignalling(std::uint32_t pid) {
  {
    std::lock_guard lock(mutex_);
    if (auto it = signalling_.find(pid); it != signalling_.end()) signalling_.erase(it);
  }
  signalled_.notify_all();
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
  terminate_(pid);
  finishSignalling(pid);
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
  for (std::uint32_t pid : pids) {
    terminate_(pid);
    finishSignalling(pid);
  }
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
