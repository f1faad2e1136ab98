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
  // Must run before any store call, so that the files land in the temporary folder and not in the
  // user's own configuration.
  void SetUp() override { env_.set("XDG_CONFIG_HOME", (temp_ / "config").string()); }

  // Start time, bytes, files and message all derive from n, so records with different n never
  // compare equal and a test can tell exactly which runs were kept.
  static RunRecord record(std::uint64_t n, bool success = true) {
    RunRecord r;
    r.started = toLocal(UtcInstant{std::chrono::seconds(1'700'000'000 + n * 60)});
    r.ended = toLocal(r.started.instant + std::chrono::seconds(5));
    r.duration_ms = 5000;
    r.bytes = n * 1000;
    r.files = n;
    r.success = success;
    r.result = success ? RunResult::Success : RunResult::Failed;
    r.message = "run " + std::to_string(n);
    if (!success) r.first_error = "a.txt: permission denied";
    return r;
  }

  testing::TempDir temp_;
  testing::ScopedEnv env_;
};

TEST_F(JobsStore, JobIdsBecomeSafeFileNames) {
  EXPECT_EQ(jobFileStem("job-1734567890123"), "job-1734567890123");
  // Only a leading dot is escaped, so the second dot stays while the slash becomes %2F. No id can
  // then name a parent folder or a hidden file, and an empty id still gets a name.
  EXPECT_EQ(jobFileStem("../x"), "%2E.%2Fx");
  EXPECT_EQ(jobFileStem(".hidden"), "%2Ehidden");
  EXPECT_EQ(jobFileStem(""), "%");
  EXPECT_EQ(jobFileStem("a b/c"), "a%20b%2Fc");
}

TEST_F(JobsStore, HistoryKeepsTheLastHundredRunsInOrder) {
  // With 105 runs appended, the first five fall out and run 6 becomes the oldest. Even numbers are
  // recorded as failures, hence the false for it below.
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
  // Written before the first fork, so the file exists even if a child is killed before it finishes
  // a write.
  ASSERT_FALSE(appendRunHistory("job-1", record(1)));
  const fs::path file = configDir() / "history" / "job-1.json";
  for (int round = 0; round < 5; ++round) {
    const pid_t child = ::fork();
    if (child == 0) {
      // The child never leaves this loop, so it cannot go on to run the rest of the test; only the
      // signal ends it.
      for (std::uint64_t n = 2;; ++n) appendRunHistory("job-1", record(n));
    }
    // Let it write a few times, then kill it wherever it is.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 13 * round));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    const auto text = testing::readFile(file);
    // Parsing the text directly tells a damaged file, which gives no value, from an empty history.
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
  // The callback receives the two jobs on disk, not the list {a} passed in; otherwise job-b would
  // not be there to update and the result would hold one job.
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

// A jobs.json the user left unreadable (a syntax error) is never written
// over, byte for byte: the change goes to the caller's list only, the error
// says so, and its bytes are kept aside once for each content.
TEST_F(JobsStore, AnUnreadableFileIsKeptAsItIs) {
  BackupJob a = newJob("A", "/a", "r", "p", BackupMode::Copy);
  a.id = "job-a";
  const std::string typed = "[{\"id\": \"job-a\", \"name\": \"A\",,}]";
  testing::writeFile(jobsFilePath(), typed);
  const DateTime ended = nowLocal();
  const auto change = [&](std::vector<BackupJob>& jobs) { recordRunResult(jobs, "job-a", ended, JobStatus::success()); };
  std::error_code error;
  std::optional<fs::path> copy;
  const auto result = modifyJobsFile({a}, change, &error, &copy);
  EXPECT_EQ(error, unreadableJobsFileError());
  ASSERT_EQ(result.size(), 1U);
  EXPECT_EQ(result[0].last_status, JobStatus::success());
  EXPECT_EQ(testing::readFile(jobsFilePath()), typed);
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->filename().string().starts_with("jobs.unreadable-")) << *copy;
  EXPECT_EQ(testing::readFile(*copy), typed);

  // The same bytes again: the same copy. Other bytes: a copy of their own.
  std::optional<fs::path> again;
  modifyJobsFile({a}, change, &error, &again);
  EXPECT_EQ(again, copy);
  testing::writeFile(jobsFilePath(), typed + " ");
  modifyJobsFile({a}, change, &error, &again);
  ASSERT_TRUE(again);
  EXPECT_NE(again, copy);
  EXPECT_EQ(testing::readFile(*again), typed + " ");

  // Readable again: changes are written.
  ASSERT_FALSE(saveJobs({a}));
  modifyJobsFile({a}, change, &error);
  EXPECT_FALSE(error);
  EXPECT_EQ(loadJobs()->at(0).last_status, JobStatus::success());
}

// A job's result is its last backup's: a restore or a start that did not
// run is never it.
TEST_F(JobsStore, TheLastBackupGivesTheResult) {
  RunRecord failed = record(1, false);
  RunRecord restore = record(2);
  restore.kind = RunKind::Restore;
  const RunRecord skipped = skippedRun("Ignorada: já em execução");
  EXPECT_EQ(lastBackupResult({}), nullptr);
  EXPECT_EQ(lastBackupResult({restore, skipped}), nullptr);
  const std::vector<RunRecord> runs{record(0), failed, restore, skipped};
  ASSERT_NE(lastBackupResult(runs), nullptr);
  EXPECT_EQ(*lastBackupResult(runs), failed);
}

TEST_F(JobsStore, RunLockIsExclusivePerJob) {
  JobRunLock first = JobRunLock::tryAcquire("job-1");
  EXPECT_EQ(first.outcome(), JobRunLock::Outcome::Acquired);
  EXPECT_TRUE(JobRunLock::tryAcquire("job-1").busy());
  EXPECT_EQ(JobRunLock::tryAcquire("job-2").outcome(), JobRunLock::Outcome::Acquired);
  // Assigning an empty lock releases the held one, so the same job can be locked again.
  first = JobRunLock();
  EXPECT_EQ(JobRunLock::tryAcquire("job-1").outcome(), JobRunLock::Outcome::Acquired);
}

}  // namespace
}  // namespace quelmira

namespace quelmira {
namespace {

// A history record carries the whole result; "result" keeps its two values
// for earlier readers, and a record they wrote reads as success or failure.
TEST(RunHistoryJson, KeepsTheWholeResultAndReadsEarlierRecords) {
  RunRecord r;
  r.started = toLocal(UtcInstant{std::chrono::seconds(1'700'000'000)});
  r.ended = toLocal(r.started.instant + std::chrono::seconds(9));
  r.duration_ms = 9000;
  r.bytes = 4096;
  r.files = 3;
  r.result = RunResult::CompletedWithErrors;
  r.message = "Backup de 'x' concluído com 1 erro(s)";
  r.errors = 1;
  r.skipped = 2;
  r.deleted = 4;
  r.problems = {{"log.txt", "O arquivo mudou enquanto era copiado.", "source file is being updated"}};
  r.skipped_paths = {"link", "vazia/"};
  r.verification = RunVerification{RunVerification::Kind::Differences, 1, {"a.txt"}, "", 1200,
                                    RunVerification::Compared::Content};
  const std::string written = runHistoryToJson({r});
  EXPECT_NE(written.find("\"result\": \"Failed\""), std::string::npos) << written;
  EXPECT_EQ(runHistoryFromJson(written), std::vector<RunRecord>{r});
  for (RunResult kind : {RunResult::Success, RunResult::Failed, RunResult::Interrupted}) {
    RunRecord other = r;
    other.result = kind;
    other.success = kind == RunResult::Success;
    EXPECT_EQ(runHistoryFromJson(runHistoryToJson({other})), std::vector<RunRecord>{other}) << toString(kind);
  }
  // A restore and a backup that kept versions keep what marks them.
  RunRecord restore = r;
  restore.kind = RunKind::Restore;
  restore.restore_target = "/home/ana/Restaurado - Docs - 16-12-2026";
  restore.restore_version = "2026-12-16T06-44-00Z";
  RunRecord kept = r;
  kept.kept_versions = 7;
  EXPECT_EQ(runHistoryFromJson(runHistoryToJson({restore, kept})), (std::vector<RunRecord>{restore, kept}));
  EXPECT_EQ(written.find("\"kind\""), std::string::npos) << "a backup's record is written as before";

  const auto earlier = runHistoryFromJson(R"([{"started": "2024-01-01T10:00:00Z", "ended": "2024-01-01T10:00:05Z",
      "duration_ms": 5000, "bytes": 10, "files": 1, "result": "Success", "message": "ok", "first_error": null}])");
  ASSERT_TRUE(earlier && earlier->size() == 1);
  EXPECT_EQ(earlier->front().result, RunResult::Success);
  EXPECT_EQ(earlier->front().errors, 0U);
  EXPECT_FALSE(earlier->front().verification);
  // A check written before "compared" was one by hashes.
  const auto verified_earlier = runHistoryFromJson(R"([{"started": "2024-01-01T10:00:00Z",
      "ended": "2024-01-01T10:00:05Z", "duration_ms": 5000, "bytes": 10, "files": 1, "result": "Success",
      "message": "ok", "first_error": null, "verification": {"result": "Verified", "differences": 0, "paths": [],
      "message": "", "duration_ms": 100}}])");
  ASSERT_TRUE(verified_earlier && verified_earlier->front().verification);
  EXPECT_EQ(verified_earlier->front().verification->compared, RunVerification::Compared::Hashes);
  for (RunVerification::Compared compared : {RunVerification::Compared::SizeAndTime, RunVerification::Compared::Hashes}) {
    RunRecord other = r;
    other.verification->compared = compared;
    EXPECT_EQ(runHistoryFromJson(runHistoryToJson({other})), std::vector<RunRecord>{other});
  }
  EXPECT_EQ(jobStatusOf(r), JobStatus::completedWithErrors(r.message, 1));
}

}  // namespace
}  // namespace quelmira
