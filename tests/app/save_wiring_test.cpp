// A configuration folder that refuses writes: the window says what it
// could not save and why until "Tentar novamente" writes it, and keeps
// showing what is not saved; the command line's run says so and exits with
// its own status.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "app/command_line/command_line.hpp"
#include "app_fixture.hpp"
#include "command_process.hpp"
#include "model/jobs_store.hpp"
#include "read_only_folder.hpp"
#include "test_env.hpp"

namespace quelmira {
namespace {
namespace fs = std::filesystem;

ui::JobsPageAction deleteAction(std::string id) {
  ui::JobsPageAction action;
  action.delete_job = std::move(id);
  return action;
}

// Without rclone on PATH, so nothing external runs.
class SaveFailures : public testing::AppFixture {
 protected:
  void SetUp() override {
    fs::create_directories(env.root() / "emptybin");
    env.set("PATH", (env.root() / "emptybin").string());
  }
  std::string sentence(const fs::path& file) const { return saveFailedSentence(file, read_only->expectedError()); }
  // The samples of a first start are saved, then the folder refuses writes.
  bool startThenRefuseWrites() {
    start();
    read_only = std::make_unique<testing::ReadOnlyFolder>(env.configDir());
    return read_only->active();
  }
  // Tabs until the keyboard focus is on the notice's button.
  bool tabToRetry() {
    for (int i = 0; i < 40; ++i) {
      driver.key(ImGuiKey_Tab);
      const ImGuiID focused = driver.context()->NavId;
      const ui::ItemRecord* retry = driver.find("retry_saves", "save_notice");
      if (focused != 0 && retry && retry->id == focused) return true;
    }
    return false;
  }
  std::unique_ptr<testing::ReadOnlyFolder> read_only;
};

RunRecord finishedRun(std::int64_t at, std::string message) {
  RunRecord r;
  r.started = toLocal(UtcInstant{std::chrono::seconds(at)});
  r.ended = toLocal(UtcInstant{std::chrono::seconds(at + 5)});
  r.result = RunResult::Success;
  r.success = true;
  r.message = std::move(message);
  return r;
}

TEST_F(SaveFailures, AJobAndThemeThatCannotBeSavedStayShownAndMarkedUntilARetryWritesThem) {
  if (!startThenRefuseWrites()) GTEST_SKIP() << read_only->why();
  const AppTheme before = app->settings.theme;
  app->applyJobsPageAction(deleteAction("job-1"));
  ASSERT_TRUE(driver.click("Modo Claro"));
  driver.frames(2);

  // Shown as done, and marked as not saved.
  ASSERT_EQ(app->jobs.size(), 1u);
  EXPECT_NE(app->settings.theme, before);
  EXPECT_TRUE(driver.has("Alterações não salvas", "save_notice"));
  EXPECT_TRUE(driver.has(sentence(jobsFilePath()), "save_notice"));
  EXPECT_TRUE(driver.has(sentence(settingsFilePath()), "save_notice"));
  EXPECT_TRUE(driver.has("Ainda não salvo: rotinas, configurações", "save_notice"));
  EXPECT_TRUE(logHas("[ERRO] " + sentence(jobsFilePath())));
  // jobs.json read again (another window's change, say) does not bring the
  // deleted job back.
  app->reloadStoredJobs();
  EXPECT_EQ(app->jobs.size(), 1u);

  // A retry into a folder that still refuses writes changes nothing.
  ASSERT_TRUE(driver.click("retry_saves", "save_notice"));
  driver.frames(1);
  EXPECT_TRUE(driver.has("Ainda não salvo: rotinas, configurações", "save_notice"));
  EXPECT_EQ(loadJobs()->size(), 2u);

  // From the keyboard, as from the pointer.
  read_only->makeWritable();
  ASSERT_TRUE(tabToRetry());
  driver.key(ImGuiKey_Enter);
  driver.frames(1);
  EXPECT_FALSE(app->hasUnsavedChanges());
  EXPECT_FALSE(driver.has("Alterações não salvas"));
  ASSERT_EQ(loadJobs()->size(), 1u);
  EXPECT_EQ(loadJobs()->front().id, "job-2");
  EXPECT_EQ(loadSettings().theme, app->settings.theme);
}

TEST_F(SaveFailures, RunsThatCannotBeSavedStayInTheHistoryShownAndAreWrittenInTheirOrder) {
  if (!startThenRefuseWrites()) GTEST_SKIP() << read_only->why();
  for (const char* message : {"primeira", "segunda"}) {
    const RunRecord run = finishedRun(message[0] == 'p' ? 1'700'000'000 : 1'700'000'100, message);
    app->applyWorkerEvent(WorkerEvent{WorkerEvent::JobFinished{"job-2", run}});
  }
  driver.frames(1);
  ASSERT_EQ(app->runHistory["job-2"].size(), 2u);
  EXPECT_TRUE(job("job-2")->last_status.is(JobStatus::Kind::Success));
  EXPECT_TRUE(driver.has(sentence(runHistoryPath("job-2")), "save_notice"));
  EXPECT_TRUE(driver.has("Ainda não salvo: rotinas, histórico de Projetos de Software", "save_notice"));
  app->reloadStoredJobs();  // the history read again keeps them too
  EXPECT_EQ(app->runHistory["job-2"].size(), 2u);
  EXPECT_TRUE(loadRunHistory("job-2").empty());

  read_only->makeWritable();
  ASSERT_TRUE(driver.click("retry_saves", "save_notice"));
  driver.frames(1);
  EXPECT_FALSE(app->hasUnsavedChanges());
  const std::vector<RunRecord> written = loadRunHistory("job-2");
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].message, "primeira");
  EXPECT_EQ(written[1].message, "segunda");
  EXPECT_EQ(app->runHistory["job-2"], written);
  ASSERT_TRUE(loadJobs());
  EXPECT_TRUE(loadJobs()->back().last_status.is(JobStatus::Kind::Success));
}

// jobs.json saved by the user with a mistake while a run of the window
// goes on: the run's end leaves it byte for byte, its result stays in the
// history alone (it is not kept to be written later), the window says so;
// a change made meanwhile waits for the file to be readable again.
TEST_F(SaveFailures, AJobsFileThatCannotBeReadIsNeverWrittenOver) {
  start();
  const std::string typed = "[{\"id\": \"job-1\",, }]\n";
  testing::writeFile(jobsFilePath(), typed);
  const RunRecord run = finishedRun(1'700'000'000, "terminou");
  app->applyWorkerEvent(WorkerEvent{WorkerEvent::JobFinished{"job-2", run}});
  driver.frames(2);
  EXPECT_EQ(testing::readFile(jobsFilePath()), typed);
  ASSERT_EQ(loadRunHistory("job-2").size(), 1u);
  EXPECT_TRUE(job("job-2")->last_status.is(JobStatus::Kind::Success));
  ASSERT_TRUE(app->jobsFileNotice);
  ASSERT_TRUE(app->jobsFileNotice->copy_path);
  EXPECT_EQ(testing::readFile(*app->jobsFileNotice->copy_path), typed);
  EXPECT_TRUE(driver.has("O arquivo de rotinas (jobs.json) não pôde ser lido", "jobs_file_notice"));
  EXPECT_TRUE(driver.has(*app->jobsFileNotice->copy_path, "jobs_file_notice"));
  EXPECT_TRUE(logHas("[AVISO] O arquivo jobs.json não pôde ser lido e foi mantido como está"));
  EXPECT_FALSE(app->hasUnsavedChanges()) << "a run's result waits in the history only";

  app->applyJobsPageAction(deleteAction("job-1"));
  EXPECT_EQ(testing::readFile(jobsFilePath()), typed);
  EXPECT_TRUE(app->hasUnsavedChanges());
  // The user mends the file: the deletion is written into it, the notices go.
  ASSERT_FALSE(saveJobs(sampleJobs("gdrive", nowLocal())));
  app->reloadStoredJobs();
  driver.frames(2);
  ASSERT_TRUE(driver.click("retry_saves", "save_notice"));
  driver.frames(1);
  EXPECT_FALSE(app->hasUnsavedChanges());
  ASSERT_EQ(loadJobs()->size(), 1u);
  EXPECT_EQ(loadJobs()->front().id, "job-2");
  EXPECT_FALSE(app->jobsFileNotice);
}

// The next save of the same file writes what an earlier one could not.
TEST_F(SaveFailures, TheNextJobSaveCarriesTheEarlierUnsavedChange) {
  if (!startThenRefuseWrites()) GTEST_SKIP() << read_only->why();
  app->applyJobsPageAction(deleteAction("job-1"));
  read_only->makeWritable();
  BackupJob added = newJob("Músicas", "~/Músicas", "gdrive", "Backups/Musicas", BackupMode::Copy);
  added.id = "job-m";
  app->changeStoredJobs([&](std::vector<BackupJob>& stored) { storeJob(stored, added); });
  EXPECT_FALSE(app->hasUnsavedChanges());
  const auto stored = loadJobs();
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 2u);
  EXPECT_EQ((*stored)[0].id, "job-2");
  EXPECT_EQ((*stored)[1].id, "job-m");
}

class HeadlessSaveFailure : public testing::LocalRemoteFixture {};

TEST_F(HeadlessSaveFailure, RunTellsItsResultAndThatItWasNotSaved) {
  ASSERT_FALSE(saveJobs({makeJob("job-ok", env.root() / "src")}));
  testing::ReadOnlyFolder read_only(env.configDir());
  if (!read_only.active()) GTEST_SKIP() << read_only.why();
  const std::vector<std::string> clean_env{"HOME=" + env.home().string(),
                                           "XDG_CONFIG_HOME=" + (env.root() / "config").string(),
                                           "RCLONE_CONFIG=" + (env.root() / "rclone.conf").string(),
                                           "PATH=/usr/bin:/bin"};
  testing::CommandProcess run(env.root(), {"run", "job-ok"}, clean_env);
  EXPECT_EQ(run.wait(), kExitNotSaved);
  EXPECT_NE(run.out().find("[CONCLUÍDO] Rotina 'job-ok'"), std::string::npos) << run.out();
  const std::string err = run.err();
  const std::error_code refused = read_only.expectedError();
  for (const std::string& expected :
       {saveFailedSentence(runHistoryPath("job-ok"), refused), saveFailedSentence(jobsFilePath(), refused),
        std::string("a execução terminou com o código 0 (Sucesso), mas seu resultado não foi gravado"),
        // The run went ahead without its lock, and says so.
        fmt::format("não foi possível criar a trava {}: {}", JobRunLock::path("job-ok").string(),
                    saveErrorReason(refused))})
    EXPECT_NE(err.find(expected), std::string::npos) << err;
  EXPECT_FALSE(loadJobs()->front().last_run);
}

}  // namespace
}  // namespace quelmira
