// Ending the program while backups run: the question the main window asks
// when it is closed, the stop of every run before the program exits (real
// rclone on a local remote, slowed down) and its time limit.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "model/worker_threads.hpp"
#include "rclone/process_registry.hpp"

namespace quelmira {
namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class Shutdown : public testing::AppFixture {
 protected:
  void SetUp() override {
    std::ofstream(env.root() / "rclone.conf") << "[local]\ntype = local\n";
    fs::create_directories(env.root() / "src");
    // 4 MiB that rclone, limited by RCLONE_BWLIMIT, copies slowly.
    env.set("RCLONE_BWLIMIT", "16k");
    std::ofstream big(env.root() / "src/big.bin", std::ios::binary);
    const std::string block(64 * 1024, 'x');
    for (int i = 0; i < 64; ++i) big << block;
  }

  BackupJob storeJob(const std::string& id) {
    BackupJob j = newJob("Teste " + id, (env.root() / "src").string(), "local",
                         (env.root() / ("dest-" + id)).string(), BackupMode::Copy);
    j.id = id;
    EXPECT_FALSE(saveJobs({j}));
    return j;
  }

  // Starts the job from its card and returns its rclone's pid once the run
  // shows progress.
  std::uint32_t startRun(const std::string& id) {
    EXPECT_TRUE(app->rclone) << "rclone must be installed";
    EXPECT_TRUE(driver.click("Executar", id));
    EXPECT_TRUE(pumpUntil([&] { return driver.has("Interromper", id); }));
    const auto pid = ProcessRegistry::global().lookup(id);
    EXPECT_TRUE(pid);
    return pid.value_or(0);
  }

  // The close of the main window, as the shell asks it.
  void closeWindow() {
    EXPECT_FALSE(app->allowClose());
    driver.frames(2);
  }

  static bool alive(std::uint32_t pid) { return pid != 0 && ::kill(static_cast<pid_t>(pid), 0) == 0; }
};

TEST_F(Shutdown, ClosingWithoutRunsIsAllowedAtOnce) {
  storeJob("job-idle");
  start();
  EXPECT_TRUE(app->allowClose());
  driver.frames(2);
  EXPECT_FALSE(driver.has("Backups em andamento"));
  EXPECT_FALSE(app->quitPrompt.open);
}

TEST_F(Shutdown, ContinuarKeepsTheRunGoing) {
  storeJob("job-slow");
  start();
  const std::uint32_t pid = startRun("job-slow");
  closeWindow();
  EXPECT_TRUE(driver.has("Backups em andamento", "quit_prompt"));
  EXPECT_TRUE(driver.has("Teste job-slow", "quit_prompt"));
  ASSERT_TRUE(driver.click("Continuar", "quit_prompt"));
  driver.frames(2);
  EXPECT_FALSE(app->quitRequested());
  EXPECT_FALSE(driver.has("Backups em andamento"));
  EXPECT_TRUE(alive(pid));
  EXPECT_EQ(ProcessRegistry::global().lookup("job-slow"), pid);
  EXPECT_TRUE(driver.has("Interromper", "job-slow"));

  ASSERT_TRUE(driver.click("Interromper", "job-slow"));
  ASSERT_TRUE(pumpUntil([&] { return job("job-slow")->last_status.is(JobStatus::Kind::Interrupted); }));
}

TEST_F(Shutdown, InterromperESairStopsTheRunWritesItsResultAndQuits) {
  storeJob("job-slow");
  start();
  const std::uint32_t pid = startRun("job-slow");
  closeWindow();
  ASSERT_TRUE(driver.click("Interromper e sair", "quit_prompt"));
  EXPECT_TRUE(app->quitRequested());
  EXPECT_TRUE(alive(pid)) << "nothing stops before the window is gone";

  const Clock::time_point t0 = Clock::now();
  app->shutDown();
  EXPECT_LT(Clock::now() - t0, BackupApp::kShutdownGrace);
  EXPECT_FALSE(alive(pid)) << "rclone outlived the program";
  EXPECT_EQ(ProcessRegistry::global().size(), 0U);
  // The run's own record: stopped, so interrupted.
  const auto runs = loadRunHistory("job-slow");
  ASSERT_EQ(runs.size(), 1U);
  EXPECT_EQ(runs[0].result, RunResult::Interrupted);
  const JobStatus interrupted = jobStatusOf(runs[0]);
  EXPECT_TRUE(interrupted.is(JobStatus::Kind::Interrupted));
  EXPECT_EQ(job("job-slow")->last_status, interrupted);
  const auto stored = loadJobs();
  ASSERT_TRUE(stored && stored->size() == 1);
  EXPECT_EQ(stored->front().last_status, interrupted);
  EXPECT_TRUE(stored->front().last_run);
  EXPECT_TRUE(logHas("[CANCELADO] Interrupção global solicitada (1 processo(s) cancelado(s))."));
}

// The run the question was about ends on its own meanwhile: nothing is
// left to ask, and the close the user asked for goes ahead.
TEST_F(Shutdown, ARunThatEndsWhileAskingLetsTheWindowClose) {
  fs::create_directories(env.root() / "emptybin");
  env.set("PATH", (env.root() / "emptybin").string());  // no rclone: the run fails at once
  storeJob("job-quick");
  start();
  ASSERT_TRUE(driver.click("Executar", "job-quick"));
  EXPECT_FALSE(app->allowClose());  // its end is not drained yet
  ASSERT_TRUE(pumpUntil([&] { return app->quitRequested(); }));
  EXPECT_FALSE(app->quitPrompt.open);
  EXPECT_TRUE(job("job-quick")->last_status.is(JobStatus::Kind::Failed));
}

// A run whose output never ends (here a process that rclone's stand-in left
// behind keeps the pipe open) does not hold the program: after the grace
// period what is left is killed, and a run that still did not report is
// recorded as cut short by the end of the program.
TEST_F(Shutdown, ARunThatNeverReportsIsRecordedAsInterruptedInBoundedTime) {
  const fs::path bin = env.root() / "stuckbin";
  fs::create_directories(bin);
  const fs::path stray = env.root() / "stray.pid";
  std::ofstream(bin / "rclone") << "#!/bin/sh\n"
                                   "case \"$1\" in version) echo 'rclone v1.66.0'; exit 0;; copy) ;; *) exit 1;; esac\n"
                                   "sleep 60 & echo $! > '" << stray.string() << "'\n"
                                   "exec sleep 60\n";
  fs::permissions(bin / "rclone", fs::perms::owner_all);
  env.set("PATH", bin.string() + ":/usr/bin:/bin");
  storeJob("job-stuck");
  start();
  ASSERT_TRUE(app->rclone);
  ASSERT_TRUE(driver.click("Executar", "job-stuck"));
  ASSERT_TRUE(pumpUntil([&] { return fs::exists(stray) && ProcessRegistry::global().lookup("job-stuck"); }));

  const Clock::time_point t0 = Clock::now();
  app->shutDown(std::chrono::milliseconds(300));
  const auto took = Clock::now() - t0;
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_LT(took, BackupApp::kShutdownGrace);
  const JobStatus interrupted =
      JobStatus::failed("Execução interrompida: o programa foi encerrado durante a cópia.");
  EXPECT_EQ(job("job-stuck")->last_status, interrupted);
  ASSERT_TRUE(loadJobs());
  EXPECT_EQ(loadJobs()->front().last_status, interrupted);

  // The stray process goes; the run then reports, and its worker ends.
  pid_t stray_pid = 0;
  std::ifstream(stray) >> stray_pid;
  ASSERT_GT(stray_pid, 0);
  ::kill(stray_pid, SIGKILL);
  ASSERT_TRUE(pumpUntil([&] { return logHas("[INTERROMPIDO] Rotina 'job-stuck'"); }));
}

}  // namespace
}  // namespace quelmira
