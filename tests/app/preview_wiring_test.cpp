// "Simular" on a job card: the preview window with what a run would do,
// from the real rclone, with the job's result and the destination as they
// were.
#include <fstream>

#include "app_fixture.hpp"
#include "model/worker_threads.hpp"

namespace quelmira {
namespace {

namespace fs = std::filesystem;

// Reads the file byte for byte, so two readings can be compared exactly. A file that cannot be
// opened gives an empty string.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A sync job with f0, f1 and f2 in the source and just "extra" in the destination, so a real run
// would copy three files and delete one.
class PreviewWiring : public testing::AppFixture {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/rclone")) GTEST_SKIP() << "rclone is not installed";
    std::ofstream(env.root() / "rclone.conf") << "[loc]\ntype = local\n";
    fs::create_directories(env.root() / "src");
    fs::create_directories(env.root() / "dst");
    for (int i = 0; i < 3; ++i) std::ofstream(env.root() / "src" / ("f" + std::to_string(i))) << i;
    std::ofstream(env.root() / "dst" / "extra") << "extra";
    BackupJob job = newJob("Espelho", (env.root() / "src").string(), "loc", (env.root() / "dst").string(),
                           BackupMode::Sync);
    job.id = "job-mirror";
    // A recognisable earlier result, with last_run left empty: a preview that recorded itself as a
    // run would change one or the other.
    job.last_status = JobStatus::failed("antes");
    saveJobs({job});
  }
};

TEST_F(PreviewWiring, SimularShowsTheCountsAndLeavesTheJobAndDestinationAsTheyWere) {
  start();
  // Taken after start(), so anything start-up writes to jobs.json is already in the copy and a
  // later difference comes from the preview.
  const std::string stored = contents(env.configDir() / "jobs.json");
  ASSERT_TRUE(driver.click("preview", "job-mirror"));
  ASSERT_TRUE(app->previewPanel.open);
  // Waiting for the worker threads as well means a late write to the job, the log or the
  // destination would already have happened when the checks below run.
  ASSERT_TRUE(pumpUntil([&] { return app->previewPanel.report.finished && liveWorkerThreads() == 0; }));
  driver.frames(2);
  const PreviewReport& report = app->previewPanel.report;
  EXPECT_TRUE(report.success) << report.message;
  EXPECT_EQ(report.to_copy, 3u);
  EXPECT_EQ(report.delete_paths, std::vector<std::string>{"extra"});
  EXPECT_TRUE(driver.has("Simulação concluída: nada foi alterado no destino."));
  EXPECT_TRUE(driver.has("A excluir"));
  EXPECT_TRUE(driver.has("extra"));
  EXPECT_EQ(job("job-mirror")->last_status, JobStatus::failed("antes"));
  EXPECT_FALSE(job("job-mirror")->last_run);
  // Equal bytes show more than equal fields: the preview left the stored job list as it was,
  // formatting included.
  EXPECT_EQ(contents(env.configDir() / "jobs.json"), stored);
  // Both halves of the sync are checked: the file it would delete is still there, and one it would
  // copy has not arrived.
  EXPECT_TRUE(fs::exists(env.root() / "dst" / "extra"));
  EXPECT_FALSE(fs::exists(env.root() / "dst" / "f0"));
  EXPECT_FALSE(logHas("[INICIADO]"));

  ASSERT_TRUE(driver.click("Fechar"));
  driver.frames(1);
  EXPECT_FALSE(app->previewPanel.open);
}

}  // namespace
}  // namespace quelmira
