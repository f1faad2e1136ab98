/*
 * Checks the table that ties a job's name to the pid of its running process, and the ways an entry
 * leaves it: a cancel signals the pid and drops the entry, a release drops it without a signal.
 * Most tests hand the registry a function that records pids or blocks, so no real process is
 * signalled. The last test ends a real child instead.
 */
#include "rclone/process_registry.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "rclone/child_process.hpp"

namespace quelmira {
namespace {

// The returned function keeps a pointer to this Recorder, so the Recorder has to outlive the
// registry that holds the function. The tests declare it first for that reason.
struct Recorder {
  std::vector<std::uint32_t> pids;
  ProcessRegistry::Terminator terminator() {
    return [this](std::uint32_t pid) { pids.push_back(pid); };
  }
};

TEST(ProcessRegistry, CancelOfUnknownJobSignalsNothing) {
  Recorder recorder;
  ProcessRegistry registry(recorder.terminator());
  registry.registerProcess("a", 10);
  EXPECT_FALSE(registry.cancelJob("b"));
  EXPECT_TRUE(recorder.pids.empty());
  EXPECT_TRUE(registry.cancelJob("a"));
  EXPECT_FALSE(registry.cancelJob("a"));  // the entry is gone after the first cancel
  EXPECT_EQ(recorder.pids, (std::vector<std::uint32_t>{10}));
}

TEST(ProcessRegistry, CancelAllStopsEveryRunAndEmptiesTheTable) {
  Recorder recorder;
  ProcessRegistry registry(recorder.terminator());
  registry.registerProcess("a", 10);
  registry.registerProcess("b", 11);
  registry.registerProcess("a", 12);  // replaces
  // Registering "a" again replaced pid 10 without signalling it, so two entries are left. Pid 12
  // is signalled before 11 because "a" comes before "b".
  EXPECT_EQ(registry.cancelAllJobs(), 2U);
  EXPECT_EQ(registry.size(), 0U);
  EXPECT_EQ(recorder.pids, (std::vector<std::uint32_t>{12, 11}));
  EXPECT_EQ(registry.cancelAllJobs(), 0U);
}

TEST(ProcessRegistry, ReleaseLeavesAnotherRunsEntryOfTheSameJob) {
  Recorder recorder;
  ProcessRegistry registry(recorder.terminator());
  registry.registerProcess("job", 10);
  registry.registerProcess("job", 20);  // a second run of the same job
  // The entry holds 20 by now, so a release that names pid 10 must change nothing.
  registry.releaseProcess("job", 10);   // the first run ends
  EXPECT_EQ(registry.lookup("job"), 20U);
  registry.releaseProcess("job", 20);
  EXPECT_EQ(registry.size(), 0U);
}

TEST(ProcessRegistry, ReleaseWaitsForACancelThatIsStillSignalling) {
  std::promise<void> entered;
  std::promise<void> proceed;
  auto proceed_future = proceed.get_future().share();
  ProcessRegistry registry([&](std::uint32_t) {
    // A promise can be set only once, so a second signal would throw here.
    entered.set_value();
    proceed_future.wait();
  });
  registry.registerProcess("job", 42);
  std::thread canceller([&] { registry.cancelJob("job"); });
  entered.get_future().wait();

  std::atomic<bool> released{false};
  std::thread worker([&] {
    registry.releaseProcess("job", 42);
    released = true;
  });
  // Gives a release that fails to wait enough time to return and set the flag.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(released) << "the pid could be reaped while a signal is still on its way";
  proceed.set_value();
  worker.join();
  canceller.join();
  EXPECT_TRUE(released);
}

TEST(TerminateProcess, KillsARunningChild) {
  auto started = startChild("sleep", {"30"}, StdioMode::Null, StdioMode::Null, StdioMode::Null);
  ASSERT_TRUE(std::holds_alternative<ChildProcess>(started));
  const pid_t pid = std::get<ChildProcess>(started).pid;
  terminateProcess(static_cast<std::uint32_t>(pid));
  auto ended = waitChildEnded(pid);
  ASSERT_TRUE(std::holds_alternative<ExitStatus>(ended));
  // A sleep that ran its full 30 seconds would exit without a signal.
  EXPECT_TRUE(std::get<ExitStatus>(ended).signal);
  reapChild(pid);
}

}  // namespace
}  // namespace quelmira
