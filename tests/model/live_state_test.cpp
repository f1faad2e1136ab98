#include "model/live_state.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "model/jobs_store.hpp"
#include "test_env.hpp"

namespace quelmira {
namespace {

namespace fs = std::filesystem;

class LiveStateFiles : public ::testing::Test {
 protected:
  void SetUp() override { env_.set("XDG_CONFIG_HOME", (temp_ / "config").string()); }

  static LiveState state(const std::string& job_id, pid_t pid) {
    LiveState s;
    s.job_id = job_id;
    s.job_name = "Fotos ação";
    s.pid = pid;
    s.started = "2026-12-16T09:00:00-03:00";
    s.bytes_done = 1024;
    s.bytes_total = 4096;
    s.bytes_per_second = 512;
    s.transferred_text = "1.0 KB / 4.0 KB";
    s.speed_text = "512 B/s";
    s.eta_text = "00:00:06";
    s.current_file = "sub/a b.txt";
    s.fraction = 0.25F;
    return s;
  }

  // A process that has ended and been reaped: its PID names nobody.
  static pid_t deadPid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
  }

  testing::TempDir temp_;
  testing::ScopedEnv env_;
};

TEST_F(LiveStateFiles, ReadsBackWhatItWrote) {
  const LiveState written = state("job a/b", 42);
  EXPECT_EQ(liveStateFromJson(liveStateToJson(written)), written);
  EXPECT_FALSE(liveStateFromJson("{\"job_id\":\"x\"}"));  // no pid
  EXPECT_FALSE(liveStateFromJson("[1]"));
  EXPECT_TRUE(isLiveStateName(liveStatePath("job a/b").filename().string()));
  EXPECT_FALSE(isLiveStateName("job.lock"));
  EXPECT_FALSE(isLiveStateName(".job.live.json.tmp-1"));
}

// Only runs of other processes that are alive and hold their job's lock
// are reported; a file left by a run that is gone is removed.
TEST_F(LiveStateFiles, RunsElsewhereAreTheLiveOnesHoldingTheirLocks) {
  const pid_t self = ::getpid();
  const pid_t other = ::getppid();  // alive, and not us
  struct Case {
    std::string job;
    pid_t pid;
    bool locked;
    bool listed;
    bool kept;
  };
  const Case cases[] = {
      {"running", other, true, true, true},
      {"dead", deadPid(), true, false, false},
      {"unlocked", other, false, false, false},
      {"ours", self, true, false, true},
  };
  std::vector<JobRunLock> locks;
  for (const Case& c : cases) {
    ASSERT_FALSE(writeLiveState(state(c.job, c.pid)));
    if (c.locked) locks.push_back(JobRunLock::tryAcquire(c.job));
  }
  const std::vector<LiveState> runs = runsElsewhere(self);
  for (const Case& c : cases) {
    const bool listed = std::any_of(runs.begin(), runs.end(), [&](const LiveState& s) { return s.job_id == c.job; });
    EXPECT_EQ(listed, c.listed) << c.job;
    EXPECT_EQ(fs::exists(liveStatePath(c.job)), c.kept) << c.job;
  }
  // Looking did not take a lock that a run could then not get.
  EXPECT_FALSE(JobRunLock::tryAcquire("unlocked").busy());
}

TEST_F(LiveStateFiles, ARunRemovesOnlyItsOwnFile) {
  ASSERT_FALSE(writeLiveState(state("job", 7)));
  removeLiveState("job", 8);
  EXPECT_TRUE(fs::exists(liveStatePath("job")));
  removeLiveState("job", 7);
  EXPECT_FALSE(fs::exists(liveStatePath("job")));
}

TEST(RunHistorySkipped, ASkippedStartReadsBackAndOlderRecordsReadAsBefore) {
  RunRecord skipped = skippedRun("Ignorada: rede limitada");
  const auto back = runHistoryFromJson(runHistoryToJson({skipped}));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 1U);
  EXPECT_EQ((*back)[0].result, RunResult::Skipped);
  EXPECT_EQ((*back)[0].message, "Ignorada: rede limitada");
  EXPECT_FALSE((*back)[0].success);
  // A file of a version that knew no skipped starts.
  const auto older = runHistoryFromJson(R"([{"started":"2026-12-16T09:00:00Z","ended":"2026-12-16T09:00:05Z",
      "duration_ms":5000,"bytes":1,"files":1,"result":"Success","message":"ok","first_error":null}])");
  ASSERT_TRUE(older);
  EXPECT_EQ((*older)[0].result, RunResult::Success);
}

}  // namespace
}  // namespace quelmira
