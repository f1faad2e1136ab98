// The real application with the installed rclone and a local remote: a run
// started and one stopped from the jobs page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app_fixture.hpp"

namespace quelmira {
namespace {
namespace fs = std::filesystem;

// Clicks through the real interface while the installed rclone copies between folders of a
// temporary root, then checks the window, the log and the stored jobs. Each test writes
// rclone.conf, and any job it needs, before start(), and then alternates driver clicks with
// pumpUntil, which waits for results that arrive after the click returns. The second fixture has
// no job or source tree, and covers the list of remotes instead.
class EndToEnd : public testing::AppFixture {
 protected:
  void SetUp() override {
    std::ofstream(env.root() / "rclone.conf") << "[local]\ntype = local\n";
    fs::create_directories(env.root() / "src/sub");
    std::ofstream(env.root() / "src/a.txt") << "alpha\n";
    std::ofstream(env.root() / "src/sub/b.txt") << "beta\n";
  }

  void storeJob(const std::string& id, const fs::path& source) {
    // The destination carries the id, so "job-e2e" copies into dest-job-e2e under the test root.
    BackupJob j = newJob("Teste " + id, source.string(), "local", (env.root() / ("dest-" + id)).string(),
                         BackupMode::Copy);
    j.id = id;
    // saveJobs yields something truthy on failure. A failed ASSERT leaves only this helper, so the
    // calling test would still go on.
    ASSERT_FALSE(saveJobs({j}));
  }
};

TEST_F(EndToEnd, RunFromTheJobCardCopiesAndRecordsSuccess) {
  storeJob("job-e2e", env.root() / "src");
  start();
  ASSERT_TRUE(app->rclone) << "rclone must be installed";
  ASSERT_TRUE(driver.click("Executar", "job-e2e"));
  ASSERT_TRUE(pumpUntil([&] { return job("job-e2e")->last_status.is(JobStatus::Kind::Success); }))
      << (job("job-e2e")->last_status.message);
  // The nested file proves that the copy descends into subfolders.
  EXPECT_TRUE(fs::exists(env.root() / "dest-job-e2e/sub/b.txt"));
  const auto stored = loadJobs();
  ASSERT_TRUE(stored && stored->size() == 1);
  EXPECT_TRUE((*stored)[0].last_status.is(JobStatus::Kind::Success));
  EXPECT_TRUE((*stored)[0].last_run);
  EXPECT_TRUE(logHas("[INICIADO] Executando rotina 'job-e2e'..."));
  EXPECT_TRUE(logHas("[CONCLUÍDO] Rotina 'job-e2e':"));
  EXPECT_FALSE(app->liveProgress);
  // The card is checked on a frame drawn after the run has ended.
  driver.frames(1);
  EXPECT_TRUE(driver.has("Concluído com Sucesso", "job-e2e"));
}

TEST_F(EndToEnd, StopFromTheLiveCardEndsTheRunAsFailed) {
  // A slow transfer: rclone reads its bandwidth limit from the environment.
  env.set("RCLONE_BWLIMIT", "16k");
  {
    std::ofstream big(env.root() / "src/big.bin", std::ios::binary);
    const std::string block(64 * 1024, 'x');
    // 64 blocks of 64 KiB make 4 MiB, about 256 s at 16 KiB/s, which leaves ample time to stop the
    // run.
    for (int i = 0; i < 64; ++i) big << block;
  }
  storeJob("job-slow", env.root() / "src");
  start();
  ASSERT_TRUE(app->rclone);
  ASSERT_TRUE(driver.click("Executar", "job-slow"));
  ASSERT_TRUE(pumpUntil([&] { return driver.has("Interromper", "job-slow"); }));
  EXPECT_TRUE(driver.has("Transferência Ativa: Teste job-slow"));
  ASSERT_TRUE(driver.click("Interromper", "job-slow"));
  // The request is logged by the time the click returns, while the failed status comes later and
  // has to be pumped for.
  EXPECT_TRUE(logHas("[CANCELADO] Interrupção solicitada para a rotina 'job-slow'."));
  ASSERT_TRUE(pumpUntil([&] { return job("job-slow")->last_status.is(JobStatus::Kind::Failed); }));
  EXPECT_TRUE(logHas("[FALHA] Rotina 'job-slow':"));
  EXPECT_TRUE(loadJobs()->front().last_status.is(JobStatus::Kind::Failed));
  EXPECT_FALSE(app->liveProgress);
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
  // The size check above must stay an ASSERT, since this indexes the first remote.
  ASSERT_TRUE(pumpUntil([&] { return app->remotes[0].total_text.has_value(); }));
  EXPECT_TRUE(driver.has("● local •"));
  EXPECT_TRUE(driver.has("de " + *app->remotes[0].total_text));

  // Append mode keeps the [local] section, so the next listing finds two remotes.
  std::ofstream(env.root() / "rclone.conf", std::ios::app) << "[second]\ntype = local\n";
  ASSERT_TRUE(driver.click("Remotos & Nuvem"));
  EXPECT_EQ(app->currentPage, MainPage::Remotes);
  EXPECT_EQ(app->remotes.size(), 2u);
  std::ofstream(env.root() / "rclone.conf", std::ios::app) << "[third]\ntype = local\n";
  ASSERT_TRUE(driver.click("Remotos & Nuvem"));  // already current: lists again
  EXPECT_EQ(app->remotes.size(), 3u);
}

}  // namespace
}  // namespace quelmira
