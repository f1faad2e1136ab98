#include "model/jobs_store.hpp"

#include <csignal>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "model/storage.hpp"
#include "test_env.hpp"

namespace quelmira {
namespace {

namespace fs = std::filesystem;

class JobsStore : public ::testing::Test {
 protected:
  void SetUp() override { env_.set("XDG_CONFIG_HOME", (temp_ / "config").string()); }

  static RunRecord record(std::uint64_t n, bool success = true) {
    RunRecord r;
    r.started = toLocal(UtcInstant{std::chrono::seconds(1'700'000'000 + n * 60)});
    r.ended = toLocal(r.started.instant + std::chrono::seconds(5));
    r.duration_ms = 5000;
    r.bytes = n * 1000;
    r.files = n;
    r.success = success;
    r.message = "run " + std::to_string(n);
    if (!success) r.first_error = "a.txt: permission denied";
    return r;
  }

  testing::TempDir temp_;
  testing::ScopedEnv env_;
};

TEST_F(JobsStore, JobIdsBecomeSafeFileNames) {
  EXPECT_EQ(jobFileStem("job-1734567890123"), "job-1734567890123");
  EXPECT_EQ(jobFileStem("../x"), "%2E.%2Fx");
  EXPECT_EQ(jobFileStem(".hidden"), "%2Ehidden");
  EXPECT_EQ(jobFileStem(""), "%");
  EXPECT_EQ(jobFileStem("a b/c"), "a%20b%2Fc");
}

TEST_F(JobsStore, HistoryKeepsTheLastHundredRunsInOrder) {
  for (std::uint64_t n = 1; n <= kRunHistoryLimit + 5; ++n) ASSERT_FALSE(appendRunHistory("job-1", record(n, n % 2)));
  const auto runs = loadRunHistory("job-1");
  ASSERT_EQ(runs.size(), kRunHistoryLimit);
  EXPECT_EQ(runs.front(), record(6, false));
  EXPECT_EQ(runs.back(), record(kRunHistoryLimit + 5, true));
  EXPECT_TRUE(loadRunHistory("job-2").empty());
  // Another job's history is a file of its own.
  ASSERT_FALSE(appendRunHistory("job-2", record(1)));
  EXPECT_EQ(loadRunHistory("job-2").size(), 1U);
  EXPECT_EQ(loadRunHistory("job-1").size(), kRunHistoryLimit);
}

TEST_F(JobsStore, KilledDuringAHistoryWriteLeavesAReadableHistory) {
  ASSERT_FALSE(appendRunHistory("job-1", record(1)));
  const fs::path file = configDir() / "history" / "job-1.json";
  for (int round = 0; round < 5; ++round) {
    const pid_t child = ::fork();
    if (child == 0) {
      for (std::uint64_t n = 2;; ++n) appendRunHistory("job-1", record(n));
    }
    // Let it write a few times, then kill it wherever it is.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 13 * round));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    const auto text = testing::readFile(file);
    const auto runs = runHistoryFromJson(text);
    ASSERT_TRUE(runs) << "round " << round;
    EXPECT_FALSE(runs->empty());
    EXPECT_LE(runs->size(), kRunHistoryLimit);
  }
}

TEST_F(JobsStore, ChangesMergeIntoTheFileAsItIsNow) {
  BackupJob a = newJob("A", "/a", "r", "p", BackupMode::Copy);
  a.id = "job-a";
  BackupJob b = newJob("B", "/b", "r", "p", BackupMode::Copy);
  b.id = "job-b";
  ASSERT_FALSE(saveJobs({a, b}));
  // A caller whose copy is stale (it still has only A) changes B's result:
  // the file's B is changed and A stays as stored.
  const DateTime ended = nowLocal();
  const auto result = modifyJobsFile({a}, [&](std::vector<BackupJob>& jobs) {
    recordRunResult(jobs, "job-b", ended, JobStatus::failed("x"));
  });
  ASSERT_EQ(result.size(), 2U);
  const auto stored = loadJobs();
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)[1].last_status, JobStatus::failed("x"));
  EXPECT_EQ((*stored)[1].last_run, ended);
  // Without a readable file the caller's list is the base.
  fs::remove(configDir() / "jobs.json");
  modifyJobsFile({a}, [&](std::vector<BackupJob>& jobs) { removeJob(jobs, "job-a"); });
  EXPECT_TRUE(loadJobs()->empty());
}

TEST_F(JobsStore, RunLockIsExclusivePerJob) {
  JobRunLock first = JobRunLock::tryAcquire("job-1");
  EXPECT_EQ(first.outcome(), JobRunLock::Outcome::Acquired);
  EXPECT_TRUE(JobRunLock::tryAcquire("job-1").busy());
  EXPECT_EQ(JobRunLock::tryAcquire("job-2").outcome(), JobRunLock::Outcome::Acquired);
  first = JobRunLock();
  EXPECT_EQ(JobRunLock::tryAcquire("job-1").outcome(), JobRunLock::Outcome::Acquired);
}

}  // namespace
}  // namespace quelmira
