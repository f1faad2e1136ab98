#include "rclone/process_registry.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "rclone/child_process.hpp"
#include "test_env.hpp"

namespace quelmira {
namespace {

// Stops run on workers: the recorder is read after ProcessRegistry::awaitStops.
struct Recorder {
  std::mutex mutex;
  std::vector<std::uint32_t> pids;
  ProcessRegistry::Terminator terminator() {
    return [this](std::uint32_t pid) {
      std::lock_guard lock(mutex);
      pids.push_back(pid);
    };
  }
  std::vector<std::uint32_t> sorted() {
    std::lock_guard lock(mutex);
    std::vector<std::uint32_t> copy = pids;
    std::sort(copy.begin(), copy.end());
    return copy;
  }
};

TEST(ProcessRegistry, CancelOfUnknownJobSignalsNothing) {
  Recorder recorder;
  ProcessRegistry registry(recorder.terminator());
  registry.registerProcess("a", 10);
  EXPECT_FALSE(registry.cancelJob("b"));
  registry.awaitStops();
  EXPECT_TRUE(recorder.sorted().empty());
  EXPECT_TRUE(registry.cancelJob("a"));
  EXPECT_FALSE(registry.cancelJob("a"));  // the entry is gone after the first cancel
  registry.awaitStops();
  EXPECT_EQ(recorder.sorted(), (std::vector<std::uint32_t>{10}));
}

TEST(ProcessRegistry, CancelAllStopsEveryRunAndEmptiesTheTable) {
  Recorder recorder;
  ProcessRegistry registry(recorder.terminator());
  registry.registerProcess("a", 10);
  registry.registerProcess("b", 11);
  registry.registerProcess("a", 12);  // replaces
  EXPECT_EQ(registry.cancelAllJobs(), 2U);
  EXPECT_EQ(registry.size(), 0U);
  registry.awaitStops();
  EXPECT_EQ(recorder.sorted(), (std::vector<std::uint32_t>{11, 12}));
  EXPECT_EQ(registry.cancelAllJobs(), 0U);
}

TEST(ProcessRegistry, ReleaseLeavesAnotherRunsEntryOfTheSameJob) {
  Recorder recorder;
  ProcessRegistry registry(recorder.terminator());
  registry.registerProcess("job", 10);
  registry.registerProcess("job", 20);  // a second run of the same job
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
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(released) << "the pid could be reaped while a signal is still on its way";
  proceed.set_value();
  worker.join();
  canceller.join();
  EXPECT_TRUE(released);
}

// A child of this program, started as runs start theirs. The script
// writes a line once it is ready (its trap set); the constructor waits for
// it, so that no signal comes before.
struct TestChild {
  pid_t pid = -1;
  explicit TestChild(const std::string& script) {
    auto started = startChild("sh", {"-c", script}, StdioMode::Null, StdioMode::Pipe, StdioMode::Null);
    auto* child = std::get_if<ChildProcess>(&started);
    if (!child) return;
    pid = child->pid;
    char ready = 0;
    while (::read(child->stdout_fd, &ready, 1) < 0 && errno == EINTR) {
    }
    ::close(child->stdout_fd);
  }
  std::uint32_t id() const { return static_cast<std::uint32_t>(pid); }
  // Looked at without reaping.
  bool ended() const {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
  }
  ExitStatus waitEnded() const {
    auto ended = waitChildEnded(pid);
    return std::holds_alternative<ExitStatus>(ended) ? std::get<ExitStatus>(ended) : ExitStatus{};
  }
};

// Loops in short sleeps so that a trap runs soon after the signal.
constexpr const char* kIgnoresTerm = "trap '' TERM; echo; while :; do sleep 0.05; done";

TEST(TerminateProcess, AChildThatEndsOnTermIsNotKilled) {
  testing::TempDir dir;
  const std::string marker = (dir / "terminou").string();
  TestChild child("trap 'echo fim > \"" + marker + "\"; exit 3' TERM; echo; while :; do sleep 0.05; done");
  ASSERT_GT(child.pid, 0);
  EXPECT_TRUE(terminateProcess(child.id(), std::chrono::seconds(20)));
  EXPECT_EQ(child.waitEnded(), (ExitStatus{.code = 3, .signal = {}}));
  EXPECT_EQ(testing::readFile(marker), "fim\n");
  reapChild(child.pid);
}

TEST(TerminateProcess, AChildThatIgnoresTermIsKilledAfterTheGrace) {
  TestChild child(kIgnoresTerm);
  ASSERT_GT(child.pid, 0);
  EXPECT_FALSE(terminateProcess(child.id(), std::chrono::milliseconds(200)));
  EXPECT_EQ(child.waitEnded(), (ExitStatus{.code = {}, .signal = SIGKILL}));
  reapChild(child.pid);
}

// The cancel comes from the window's thread: it returns while the child,
// which ignores TERM, is still running out its grace; the owner may reap
// the child only after the KILL, and the registry signals nothing after.
TEST(ProcessRegistry, CancelReturnsAtOnceAndTheStopEndsOnAWorker) {
  ProcessRegistry registry(std::chrono::seconds(2));
  TestChild child(kIgnoresTerm);
  ASSERT_GT(child.pid, 0);
  registry.registerProcess("job", child.id());
  EXPECT_TRUE(registry.cancelJob("job"));
  EXPECT_FALSE(child.ended()) << "the cancel waited for the grace period";
  EXPECT_EQ(registry.heldProcesses(), (std::vector<std::uint32_t>{child.id()}));

  EXPECT_EQ(child.waitEnded(), (ExitStatus{.code = {}, .signal = SIGKILL}));
  registry.releaseProcess("job", child.id());
  EXPECT_TRUE(registry.heldProcesses().empty());
  reapChild(child.pid);
}

TEST(ProcessRegistry, CancelAllLetsEveryChildEndByItself) {
  ProcessRegistry registry(std::chrono::seconds(20));
  std::vector<TestChild> children;
  for (int i = 0; i < 2; ++i) children.emplace_back("trap 'exit 5' TERM; echo; while :; do sleep 0.05; done");
  registry.registerProcess("a", children[0].id());
  registry.registerProcess("b", children[1].id());
  EXPECT_EQ(registry.cancelAllJobs(), 2U);
  for (const TestChild& child : children) {
    EXPECT_EQ(child.waitEnded(), (ExitStatus{.code = 5, .signal = {}}));
  }
  registry.releaseProcess("a", children[0].id());
  registry.releaseProcess("b", children[1].id());
  for (const TestChild& child : children) reapChild(child.pid);
}

// The end of the program kills every helper at once but the runs being
// stopped, which keep their grace.
TEST(KillAllChildren, SparesTheProcessesTheRegistryHolds) {
  ProcessRegistry registry(std::chrono::seconds(20));
  TestChild run(kIgnoresTerm);
  TestChild helper("echo; exec sleep 30");
  ASSERT_GT(run.pid, 0);
  ASSERT_GT(helper.pid, 0);
  registry.registerProcess("job", run.id());
  registry.cancelJob("job");
  EXPECT_EQ(killAllChildrenExcept(registry.heldProcesses()), 1U);
  EXPECT_EQ(helper.waitEnded(), (ExitStatus{.code = {}, .signal = SIGKILL}));
  EXPECT_FALSE(run.ended());
  reapChild(helper.pid);

  EXPECT_EQ(killAllChildren(), 1U);
  EXPECT_EQ(run.waitEnded(), (ExitStatus{.code = {}, .signal = SIGKILL}));
  registry.releaseProcess("job", run.id());
  reapChild(run.pid);
}

}  // namespace
}  // namespace quelmira
