/*
 * Runs tasks on detached threads and counts the live and the ended ones under one mutex. The
 * starter raises the live count; the thread itself lowers it, raises the ended count and wakes the
 * waiters in one locked step, after its task is destroyed.
 */
#include "model/worker_threads.hpp"

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace quelmira {
namespace {

struct WorkerCount {
  std::mutex mutex;
  std::condition_variable ended_cv;
  std::size_t live = 0;
  std::uint64_t ended = 0;
};

// Never destroyed: the last worker still signals it while the program ends.
WorkerCount& workers() {
  static auto* count = new WorkerCount;
  return *count;
}

}  // namespace

void startWorkerThread(std::function<void()> task, std::string_view name) {
  WorkerCount& count = workers();
  {
    // Counting comes before creation, because a short task could otherwise end and lower `live`
    // before it was raised.
    std::lock_guard lock(count.mutex);
    ++count.live;
  }
  try {
    // Linux allows 15 bytes and a terminator for a thread name; a longer one would be refused.
    std::thread([task = std::move(task), name = std::string(name.substr(0, 15))]() mutable {
      if (!name.empty()) ::pthread_setname_np(::pthread_self(), name.c_str());
      task();
      task = nullptr;  // what the task owned goes while the thread still counts
      WorkerCount& c = workers();
      std::lock_guard lock(c.mutex);
      --c.live;
      ++c.ended;
      c.ended_cv.notify_all();
    }).detach();
  } catch (...) {
    // No thread started, so `live` is taken back and `ended` stays unchanged.
    std::lock_guard lock(count.mutex);
    --count.live;
    throw;
  }
}

std::size_t liveWorkerThreads() {
  std::lock_guard lock(workers().mutex);
  return workers().live;
}

std::uint64_t endedWorkerThreads() {
  std::lock_guard lock(workers().mutex);
  return workers().ended;
}

std::uint64_t waitWorkerThreadEnded(std::uint64_t seen, std::chrono::steady_clock::time_point deadline) {
  WorkerCount& count = workers();
  std::unique_lock lock(count.mutex);
  // The condition is tested before sleeping, so an end that came after `seen` was read is not
  // missed.
  count.ended_cv.wait_until(lock, deadline, [&] { return count.ended > seen; });
  return count.ended;
}

}  // namespace quelmira
