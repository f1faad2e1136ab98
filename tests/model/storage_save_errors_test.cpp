// Saves into a configuration folder that refuses writes: every one says so,
// with the reason in words the user reads.
#include <cerrno>
#include <functional>

#include <gtest/gtest.h>

#include "model/jobs_store.hpp"
#include "model/storage.hpp"
#include "read_only_folder.hpp"
#include "test_env.hpp"

namespace quelmira {
namespace {

namespace fs = std::filesystem;

TEST(SaveErrorSentence, NamesTheFileAndTheReasonInPortuguese) {
  const struct {
    int value;
    std::string reason;
  } cases[] = {
      {EROFS, "sistema de arquivos somente leitura"},
      {EACCES, "permissão negada"},
      {EPERM, "permissão negada"},
      {ENOSPC, "sem espaço livre no disco"},
      {EDQUOT, "cota de disco excedida"},
      {EIO, "erro de entrada/saída"},
      // Any other: still Portuguese, with the system's own text.
      {EDOM, "erro 33 do sistema (Numerical argument out of domain)"},
  };
  for (const auto& c : cases) {
    const std::error_code generic(c.value, std::generic_category());
    EXPECT_EQ(saveErrorReason(generic), c.reason) << c.value;
    // std::filesystem reports errno values in the system category.
    EXPECT_EQ(saveErrorReason(std::error_code(c.value, std::system_category())), c.reason) << c.value;
    EXPECT_EQ(saveFailedSentence("/home/ana/.config/quelmira-backup/jobs.json", generic),
              "Não foi possível salvar /home/ana/.config/quelmira-backup/jobs.json: " + c.reason);
  }
}

class ReadOnlyConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("XDG_CONFIG_HOME", (temp_ / "config").string());
    env_.set("HOME", (temp_ / "home").string());
    env_.unset("APPDATA");
    ASSERT_FALSE(saveSettings(AppSettings{}));  // the folder exists, jobs.json does not
  }
  fs::path dir() const { return temp_ / "config" / "quelmira-backup"; }

  testing::TempDir temp_;
  testing::ScopedEnv env_;
};

RunRecord someRun() {
  RunRecord r;
  r.started = toLocal(UtcInstant{std::chrono::seconds(1'700'000'000)});
  r.ended = r.started;
  r.result = RunResult::Success;
  r.success = true;
  return r;
}

TEST_F(ReadOnlyConfig, EverySaveReturnsTheSystemsErrorAndLeavesTheFilesAsTheyWere) {
  BackupJob job = newJob("Fotos", "/fotos", "r", "b", BackupMode::Copy);
  job.id = "job-f";
  testing::ReadOnlyFolder read_only(dir());
  if (!read_only.active()) GTEST_SKIP() << read_only.why();
  const std::error_code expected = read_only.expectedError();

  const std::pair<const char*, std::function<std::error_code()>> saves[] = {
      {"settings", [] { return saveSettings(AppSettings{}); }},
      // The history folder does not exist yet: its creation fails first.
      {"history", [] { return appendRunHistory("job-f", someRun()); }},
      {"merge", [&] {
         std::error_code error;
         const auto written = modifyJobsFile({}, [&](std::vector<BackupJob>& jobs) { storeJob(jobs, job); }, &error);
         EXPECT_EQ(written.size(), 1u);  // as it would have been
         return error;
       }},
      // Still no jobs.json: the samples are saved, or would be.
      {"samples", [] { return loadStartupJobs(std::nullopt).save_error; }},
      {"run lock", [] { return JobRunLock::tryAcquire("job-f").error(); }},
      {"jobs", [&] { return saveJobs({job}); }},
  };
  for (const auto& [what, save] : saves) EXPECT_EQ(save(), expected) << what;
  EXPECT_EQ(JobRunLock::tryAcquire("job-f").outcome(), JobRunLock::Outcome::Unavailable);
  EXPECT_FALSE(loadJobs());
  EXPECT_TRUE(loadRunHistory("job-f").empty());

  read_only.makeWritable();
  for (const auto& [what, save] : saves) EXPECT_EQ(save(), std::error_code{}) << what;
  EXPECT_EQ(loadRunHistory("job-f").size(), 1u);
}

// The configuration folder itself cannot be made: that is the reason given.
TEST_F(ReadOnlyConfig, AFolderThatCannotBeMadeIsTheReason) {
  env_.set("XDG_CONFIG_HOME", (temp_ / "elsewhere").string());
  fs::create_directories(temp_ / "elsewhere");
  testing::ReadOnlyFolder read_only(temp_ / "elsewhere");
  if (!read_only.active()) GTEST_SKIP() << read_only.why();
  EXPECT_EQ(saveJobs({}), read_only.expectedError());
  EXPECT_EQ(saveSettings(AppSettings{}), read_only.expectedError());
}

}  // namespace
}  // namespace quelmira
