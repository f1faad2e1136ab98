#include "model/worker_threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

namespace quelmira {
namespace {

using Clock = std::chrono::steady_clock;

// A worker counts as ended only once everything its task owned is gone, so
// that the end of the program may destroy what that held on to.
TEST(WorkerThreads, CountedUntilTheTaskAndWhatItOwnedAreGone) {
  std::promise<void> proceed;
  auto go = proceed.get_future().share();
  auto released = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<int> owned(new int(7), [released](int* p) {
    delete p;
    released->store(true);
  });
  const std::size_t live_before = liveWorkerThreads();
  const std::uint64_t ended_before = endedWorkerThreads();
  startWorkerThread([go, owned = std::move(owned)] { go.wait(); }, "test-worker");
  EXPECT_EQ(liveWorkerThreads(), live_before + 1);
  // Nothing ends while the task waits: the wait gives up at its deadline.
  EXPECT_EQ(waitWorkerThreadEnded(ended_before, Clock::now() + std::chrono::milliseconds(50)), ended_before);
  proceed.set_value();
  EXPECT_GT(waitWorkerThreadEnded(ended_before, Clock::now() + std::chrono::seconds(30)), ended_before);
  EXPECT_TRUE(released->load());
  EXPECT_EQ(liveWorkerThreads(), live_before);
}

}  // namespace
}  // namespace quelmira
