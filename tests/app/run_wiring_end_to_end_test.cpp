// The real application with the installed rclone and a local remote: a run
// started and one stopped from the jobs page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app_fixture.hpp"
#include "rclone/process_registry.hpp"

namespace quelmira {
namespace {
namespace fs = std::filesystem;

class EndToEnd : public testing::LocalRemoteFixture {
 protected:
  void storeJob(const std::string& id, const fs::path& source) { ASSERT_FALSE(saveJobs({makeJob(id, source)})); }

  static std::string readText(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

TEST_F(EndToEnd, RunFromTheJobCardCopiesAndRecordsSuccess) {
  storeJob("job-e2e", env.root() / "src");
  start();
  ASSERT_TRUE(app->rclone) << "rclone must be installed";
  ASSERT_TRUE(driver.click("Executar", "job-e2e"));
  ASSERT_TRUE(pumpUntil([&] { return job("job-e2e")->last_status.is(JobStatus::Kind::Success); }))
      << (job("job-e2e")->last_status.message);
  EXPECT_TRUE(fs::exists(env.root() / "dest-job-e2e/sub/b.txt"));
  const auto stored = loadJobs();
  ASSERT_TRUE(stored && stored->size() == 1);
  EXPECT_TRUE((*stored)[0].last_status.is(JobStatus::Kind::Success));
  EXPECT_TRUE((*stored)[0].last_run);
  EXPECT_TRUE(logHas("[INICIADO] Executando rotina 'job-e2e'..."));
  EXPECT_TRUE(logHas("[CONCLUÍDO] Rotina 'job-e2e':"));
  EXPECT_FALSE(app->liveProgress());
  driver.frames(1);
  EXPECT_TRUE(driver.has("Concluído com Sucesso", "job-e2e"));
}

TEST_F(EndToEnd, StopFromTheLiveCardEndsTheRunAsInterrupted) {
  // A slow transfer: rclone reads its bandwidth limit from the environment.
  makeSlowSource();
  storeJob("job-slow", env.root() / "src");
  start();
  ASSERT_TRUE(app->rclone);
  ASSERT_TRUE(driver.click("Executar", "job-slow"));
  ASSERT_TRUE(pumpUntil([&] { return driver.has("Interromper", "job-slow"); }));
  EXPECT_TRUE(driver.has("Transferência Ativa: Teste job-slow"));
  ASSERT_TRUE(driver.click("Interromper", "job-slow"));
  EXPECT_TRUE(logHas("[CANCELADO] Interrupção solicitada para a rotina 'job-slow'."));
  ASSERT_TRUE(pumpUntil([&] { return job("job-slow")->last_status.is(JobStatus::Kind::Interrupted); }));
  EXPECT_TRUE(logHas("[INTERROMPIDO] Rotina 'job-slow':"));
  EXPECT_TRUE(loadJobs()->front().last_status.is(JobStatus::Kind::Interrupted));
  EXPECT_EQ(loadRunHistory("job-slow").back().result, RunResult::Interrupted);
  EXPECT_FALSE(app->liveProgress());
  driver.frames(2);
  EXPECT_TRUE(driver.has("Interrompido", "job-slow"));
}

// A save while a job runs (here: another job deleted) writes the running
// job with the status it had before the run, never "Running".
TEST_F(EndToEnd, ASaveDuringARunWritesTheStatusBeforeTheRun) {
  makeSlowSource();
  BackupJob slow = makeJob("job-slow", env.root() / "src");
  slow.last_status = JobStatus::failed("Backup de 'Teste job-slow' foi interrompido.");
  slow.last_run = nowLocal();
  ASSERT_FALSE(saveJobs({slow, makeJob("job-other", env.root() / "src")}));
  start();
  ASSERT_TRUE(app->rclone);
  ASSERT_TRUE(driver.click("Executar", "job-slow"));
  ASSERT_TRUE(pumpUntil([&] { return driver.has("Interromper", "job-slow"); }));
  ASSERT_TRUE(job("job-slow")->last_status.is(JobStatus::Kind::Running));
  ASSERT_TRUE(ProcessRegistry::global().lookup("job-slow")) << "the run is not in progress";

  // The card's delete action (applied directly: the growing output panel
  // may bring the page's scroll bar between two frames of a click, moving
  // the small icon aside).
  ui::JobsPageAction remove;
  remove.delete_job = "job-other";
  app->applyJobsPageAction(remove);
  ASSERT_EQ(app->jobs.size(), 1U);
  const std::string text = readText(env.configDir() / "jobs.json");
  EXPECT_EQ(text.find("Running"), std::string::npos) << text;
  const auto stored = loadJobs();
  ASSERT_TRUE(stored && stored->size() == 1) << text;
  EXPECT_EQ(stored->front().last_status, slow.last_status);
  EXPECT_EQ(stored->front().last_run, slow.last_run);

  ASSERT_TRUE(driver.click("Interromper", "job-slow"));
  ASSERT_TRUE(pumpUntil([&] { return job("job-slow")->last_status.is(JobStatus::Kind::Interrupted); }));
}

}  // namespace
}  // namespace quelmira

namespace quelmira {
namespace {

class RemotesWiring : public testing::AppFixture {};

TEST_F(RemotesWiring, StartupQuotaFillsTheStorageCardAndTheSidebarListsAgain) {
  std::ofstream(env.root() / "rclone.conf") << "[local]\ntype = local\n";
  start();
  ASSERT_TRUE(app->rclone);
  ASSERT_EQ(app->remotes.size(), 1u);
  ASSERT_TRUE(pumpUntil([&] { return app->remotes[0].total_text.has_value(); }));
  EXPECT_TRUE(driver.has("● local •"));
  EXPECT_TRUE(driver.has("de " + *app->remotes[0].total_text));

  std::ofstream(env.root() / "rclone.conf", std::ios::app) << "[second]\ntype = local\n";
  ASSERT_TRUE(driver.click("Remotos & Nuvem"));
  EXPECT_EQ(app->currentPage, MainPage::Remotes);
  EXPECT_TRUE(pumpUntil([&] { return app->remotes.size() == 2u; }));
  std::ofstream(env.root() / "rclone.conf", std::ios::app) << "[third]\ntype = local\n";
  ASSERT_TRUE(driver.click("Remotos & Nuvem"));  // already current: lists again
  EXPECT_TRUE(pumpUntil([&] { return app->remotes.size() == 3u; }));
}

// A remote whose backend has no quota to report (memory) ends its query
// without figures: the storage card says so instead of waiting for ever,
// and keeps its totals to the remotes that answered.
TEST_F(RemotesWiring, RemotesWithoutQuotaAreShownAsSuchAndLeaveTheTotalsToTheOthers) {
  std::ofstream(env.root() / "rclone.conf") << "[memoria]\ntype = memory\n";
  start();
  ASSERT_EQ(app->remotes.size(), 1u);
  ASSERT_TRUE(pumpUntil([&] { return app->remotes[0].quota_unavailable; }));
  EXPECT_TRUE(driver.has("Cota indisponível"));
  EXPECT_TRUE(driver.has("● memoria não informa a cota"));
  EXPECT_FALSE(driver.has("Consultando cotas..."));
  ASSERT_TRUE(driver.click("Remotos & Nuvem"));
  ASSERT_TRUE(pumpUntil([&] { return driver.has("Cota indisponível: este remoto"); }));

  std::ofstream(env.root() / "rclone.conf", std::ios::app) << "[local]\ntype = local\n";
  app.reset();
  start();
  ASSERT_EQ(app->remotes.size(), 2u);
  ASSERT_TRUE(pumpUntil([&] { return app->remotes[0].total_text && app->remotes[1].quota_unavailable; }));
  EXPECT_EQ(app->remotes[0].name, "local");
  EXPECT_TRUE(driver.has("de " + *app->remotes[0].total_text));
  EXPECT_TRUE(driver.has("● local •"));
  EXPECT_FALSE(driver.has("Cota indisponível"));
}

}  // namespace
}  // namespace quelmira
