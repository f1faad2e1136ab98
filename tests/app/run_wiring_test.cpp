// Two runs of this window at once, each slowed by rclone's bandwidth limit:
// each card shows its own run's progress, and one run's end leaves the
// other's card and the live panel showing the run that goes on.
#include <gtest/gtest.h>

#include <csignal>

#include "app_fixture.hpp"
#include "rclone/process_registry.hpp"

namespace quelmira {
namespace {

// Stops a process where it is until destroyed: its run reports nothing
// meanwhile.
class PausedProcess {
 public:
  explicit PausedProcess(std::uint32_t pid) : pid_(static_cast<pid_t>(pid)) { ::kill(pid_, SIGSTOP); }
  ~PausedProcess() { ::kill(pid_, SIGCONT); }
  PausedProcess(const PausedProcess&) = delete;
  PausedProcess& operator=(const PausedProcess&) = delete;

 private:
  pid_t pid_;
};

// true: the run the live panel shows ends; false: the other one.
class TwoRuns : public testing::LocalRemoteFixture, public ::testing::WithParamInterface<bool> {
 protected:
  bool panelShows(const std::string& id) { return driver.has("Transferência Ativa: Teste " + id); }
  void stop(const std::string& id) {
    ASSERT_TRUE(driver.click("Interromper", id));
    ASSERT_TRUE(pumpUntil([&] { return job(id)->last_status.is(JobStatus::Kind::Interrupted); }));
  }
};

TEST_P(TwoRuns, OneRunsEndLeavesTheOthersProgressShown) {
  makeSlowSource();
  ASSERT_FALSE(saveJobs({makeJob("job-a", env.root() / "src"), makeJob("job-b", env.root() / "src")}));
  start();
  ASSERT_TRUE(app->rclone) << "rclone must be installed";
  ASSERT_TRUE(driver.click("Executar", "job-a"));
  ASSERT_TRUE(driver.click("Executar", "job-b"));
  // Both cards at once: each its own run's progress.
  ASSERT_TRUE(pumpUntil([&] { return driver.has("Interromper", "job-a") && driver.has("Interromper", "job-b"); }));
  ASSERT_NE(panelShows("job-a"), panelShows("job-b"));
  const std::string shown = panelShows("job-a") ? "job-a" : "job-b";
  const std::string other = shown == "job-a" ? "job-b" : "job-a";
  const std::string& ending = GetParam() ? shown : other;
  const std::string& going_on = GetParam() ? other : shown;

  const std::optional<std::uint32_t> pid = ProcessRegistry::global().lookup(going_on);
  ASSERT_TRUE(pid) << "the run is not in progress";
  {
    // The run that goes on reports nothing new while the other one ends.
    PausedProcess paused(*pid);
    stop(ending);
    driver.frames(1);
    EXPECT_TRUE(driver.has("Executar", ending));
    EXPECT_TRUE(driver.has("Interromper", going_on));
    EXPECT_TRUE(panelShows(going_on));
    ASSERT_TRUE(app->liveProgress());
    EXPECT_EQ(app->liveProgress()->job_id, going_on);
  }
  stop(going_on);
  EXPECT_FALSE(app->liveProgress());
}

INSTANTIATE_TEST_SUITE_P(EndingRun, TwoRuns, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "TheShownOne" : "TheOtherOne";
                         });

}  // namespace
}  // namespace quelmira
