// "Restaurar" on a job card: the restore panel lists the job's destination
// through the real rclone, a folder is entered, two files are ticked and
// restored into a new folder after the dry run's question; the history
// gets a restore record and the card keeps its last result.
#include <fstream>

#include "app_fixture.hpp"
#include "model/worker_threads.hpp"
#include "test_env.hpp"
#include "ui/icons.hpp"

namespace quelmira {
namespace {

namespace fs = std::filesystem;

class RestorePanelWiring : public testing::LocalRemoteFixture {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/rclone")) GTEST_SKIP() << "rclone is not installed";
    LocalRemoteFixture::SetUp();
    env.set("RCLONE_CONFIG", (env.root() / "rclone.conf").string());
    const fs::path dest = env.root() / "dest-r";
    fs::create_directories(dest / "docs");
    std::ofstream(dest / "topo.txt") << "topo";
    std::ofstream(dest / "docs/a.txt") << "alpha";
    std::ofstream(dest / "docs/b.txt") << std::string(3000, 'b');
    std::ofstream(dest / "docs/c.txt") << "gamma";
    BackupJob j = makeJob("r", env.root() / "src");
    j.last_status = JobStatus::failed("antes");
    saveJobs({j});
  }
};

TEST_F(RestorePanelWiring, TwoTickedFilesOfAFolderAreRestoredIntoANewFolder) {
  start();
  ASSERT_TRUE(driver.click("restore", "r"));
  driver.frames(1);
  ui::RestorePanelState& view = app->restorePanel;
  ASSERT_TRUE(view.open);
  ASSERT_TRUE(pumpUntil([&] { return !view.listing; }));
  ASSERT_EQ(view.entries.size(), 2u) << view.listing_error;
  EXPECT_EQ(view.entries[0].name, "docs");  // folders first
  EXPECT_TRUE(view.entries[0].is_dir);

  // The folder's row, then Enter: its entries are listed.
  ASSERT_TRUE(driver.click("docs", "rows"));
  driver.frames(2);
  driver.key(ImGuiKey_Enter);
  ASSERT_TRUE(pumpUntil([&] { return view.folder == "docs" && !view.listing; }));
  driver.frames(2);
  ASSERT_EQ(view.entries.size(), 3u) << view.listing_error;
  ASSERT_TRUE(driver.click("tick:a.txt", "rows"));
  ASSERT_TRUE(driver.click("tick:b.txt", "rows"));
  driver.frames(1);
  EXPECT_EQ(view.ticked, (std::map<std::string, bool>{{"docs/a.txt", false}, {"docs/b.txt", false}}));

  const fs::path target = view.new_folder;
  EXPECT_EQ(target.parent_path(), env.home());
  ASSERT_TRUE(driver.click(std::string(icon::ArrowCounterClockwise) + " Restaurar", "restore_panel"));
  ASSERT_TRUE(pumpUntil([&] { return view.stage == ui::RestoreStage::Confirming; }));
  driver.frames(2);
  EXPECT_TRUE(view.plan.success) << view.plan.message;
  EXPECT_EQ(view.plan.files, 2u);
  ASSERT_TRUE(driver.click("Confirmar"));
  ASSERT_TRUE(pumpUntil([&] { return view.stage == ui::RestoreStage::Finished && liveWorkerThreads() == 0; }));
  driver.frames(2);

  EXPECT_EQ(testing::readFile(target / "docs/a.txt"), "alpha");
  EXPECT_EQ(testing::readFile(target / "docs/b.txt"), std::string(3000, 'b'));
  EXPECT_FALSE(fs::exists(target / "docs/c.txt"));
  EXPECT_FALSE(fs::exists(target / "topo.txt"));
  ASSERT_TRUE(view.result);
  EXPECT_EQ(view.result->result, RunResult::Success) << view.result->message;
  const std::vector<RunRecord>& runs = app->runHistory["r"];
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs.back().kind, RunKind::Restore);
  EXPECT_EQ(job("r")->last_status, JobStatus::failed("antes"));

  driver.key(ImGuiKey_Escape);
  driver.frames(1);
  EXPECT_FALSE(view.open);
}

}  // namespace
}  // namespace quelmira
