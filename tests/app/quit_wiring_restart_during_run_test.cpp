// "Reiniciar Aplicativo Agora" after an install while runs go on (real
// rclone on local remotes, slowed down; the restart itself is a stand-in
// that notes what it found): the restart asks first; "Interromper e
// reiniciar" stops the runs as a stop does and restarts once they have
// ended; "Aguardar o término" (or Escape) lets them finish, runs started
// meanwhile too, and "Cancelar" gives the wait up.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "model/app_version.hpp"
#include "model/jobs_store.hpp"
#include "rclone/process.hpp"
#include "rclone/process_registry.hpp"
#include "rclone/restore.hpp"
#include "test_env.hpp"

namespace quelmira {
namespace {
namespace fs = std::filesystem;
using Kind = ui::UpdateStatus::Kind;

// What the restart found when it was started.
struct RestartsSeen {
  std::mutex mutex;
  int count = 0;
  std::vector<BackupJob> stored;  // jobs.json at the restart
  std::size_t processes = 0;      // rclone processes still registered then

  int calls() {
    std::lock_guard lock(mutex);
    return count;
  }
};

class RestartDuringRun : public testing::LocalRemoteFixture {
 protected:
  void SetUp() override {
    LocalRemoteFixture::SetUp();
    makeSlowSource();
  }

  // Starts the application with `stored` as jobs.json and the restart on
  // offer.
  void startOffering(const std::vector<BackupJob>& stored) {
    ASSERT_FALSE(saveJobs(stored));
    start();
    ASSERT_TRUE(app->rclone) << "rclone must be installed";
    offerRestart();
  }

  // The install has ended: the window offers the restart, which goes to
  // the stand-in.
  void offerRestart() {
    UpdateInfo info;
    info.current_version = kAppVersion;
    info.version = "v" QUELMIRA_NEXT_VERSION;
    info.title = "Quelmira Backup Utility v" QUELMIRA_NEXT_VERSION;
    app->updateWindow = {.open = true, .info = info, .status = ui::UpdateStatus::installed()};
    app->restart = [seen = seen](const RestartRequest&) {
      std::lock_guard lock(seen->mutex);
      ++seen->count;
      seen->stored = loadJobs().value_or(std::vector<BackupJob>{});
      seen->processes = ProcessRegistry::global().size();
      return RestartEnded{true, {}};
    };
    app->endProcess = [this] { ++ends; };
    driver.frames(2);
  }

  // Some file under `folder` has bytes in it.
  static bool writing(const fs::path& folder) {
    if (!fs::exists(folder)) return false;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      if (entry.is_regular_file() && entry.file_size() > 0) return true;
    return false;
  }

  // True once the job's rclone is registered and has begun writing into
  // `folder`.
  bool writingInto(const std::string& id, const fs::path& folder) {
    return pumpUntil([&] { return ProcessRegistry::global().lookup(id) && writing(folder); });
  }

  // Starts the job (as its card's "Executar" does; the update window covers
  // the cards here) and waits until it writes.
  bool startRun(const std::string& id) {
    app->runJob(id);
    return writingInto(id, env.root() / ("dest-" + id));
  }

  // "Reiniciar Aplicativo Agora", and the frames that show its question.
  void pressRestart() {
    ASSERT_TRUE(driver.click("Reiniciar Aplicativo Agora"));
    driver.frames(2);
  }

  // Lifts the run's bandwidth limit (rclone toggles it on SIGUSR2): it
  // then ends soon.
  static void speedUp(const std::string& id) {
    const auto pid = ProcessRegistry::global().lookup(id);
    ASSERT_TRUE(pid);
    ::kill(static_cast<pid_t>(*pid), SIGUSR2);
  }

  // Every file under `folder` is whole: the same bytes as under src/.
  ::testing::AssertionResult onlyWholeFiles(const fs::path& folder) const {
    if (!fs::exists(folder)) return ::testing::AssertionSuccess();
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      const fs::path relative = fs::relative(entry.path(), folder);
      if (!fs::exists(env.root() / "src" / relative) ||
          testing::readFile(entry.path()) != testing::readFile(env.root() / "src" / relative))
        return ::testing::AssertionFailure() << "cut file left: " << entry.path();
    }
    return ::testing::AssertionSuccess();
  }

  const BackupJob* storedAtRestart(const std::string& id) {
    for (const BackupJob& j : seen->stored)
      if (j.id == id) return &j;
    return nullptr;
  }

  std::shared_ptr<RestartsSeen> seen = std::make_shared<RestartsSeen>();
  int ends = 0;
};

// A backup and a restore run; the restart stops both, each as its own stop
// would, and starts only once both have ended.
TEST_F(RestartDuringRun, InterromperEReiniciarStopsEveryRunThenRestarts) {
  // "bk:" holds a finished backup of src/ that job-restore restores.
  std::ofstream(env.root() / "rclone.conf", std::ios::app) << "[bk]\ntype = alias\nremote = "
                                                           << (env.root() / "backups").string() << "\n";
  env.unset("RCLONE_BWLIMIT");
  const CommandResult copied = runCommand("rclone", {"copy", (env.root() / "src").string(), "bk:docs"});
  ASSERT_TRUE(copied.succeeded()) << copied.stderr_bytes;
  env.set("RCLONE_BWLIMIT", "16k");
  BackupJob restored = newJob("Docs", (env.root() / "src").string(), "bk", "docs", BackupMode::Copy);
  restored.id = "job-restore";
  restored.last_status = JobStatus::success();
  ASSERT_NO_FATAL_FAILURE(startOffering({makeJob("job-run", env.root() / "src"), restored}));
  ASSERT_TRUE(startRun("job-run"));
  RestoreRequest request = makeRestoreRequest(restored, app->settings, {}, (env.root() / "restaurado").string(),
                                               std::nullopt, {}, {});
  request.paths = {"big.bin"};
  app->startRestore(std::move(request));
  ASSERT_TRUE(writingInto("job-restore", env.root() / "restaurado"));

  pressRestart();
  EXPECT_TRUE(driver.has("Há rotinas em execução", "quit_prompt"));
  EXPECT_TRUE(driver.has("Reiniciar agora interrompe 2 rotina(s) em execução:", "quit_prompt"));
  EXPECT_TRUE(driver.has("Teste job-run", "quit_prompt"));
  EXPECT_TRUE(driver.has("Docs", "quit_prompt"));
  driver.frames(3);
  EXPECT_EQ(seen->calls(), 0) << "restarted while asking";
  EXPECT_TRUE(ProcessRegistry::global().lookup("job-run"));

  ASSERT_TRUE(driver.click("Interromper e reiniciar", "quit_prompt"));
  EXPECT_TRUE(logHas("[CANCELADO] Interrupção global solicitada (2 processo(s) cancelado(s))."));
  ASSERT_TRUE(pumpUntil([&] { return ends == 1; }));
  EXPECT_EQ(seen->calls(), 1);
  EXPECT_EQ(seen->processes, 0U) << "the restart began with runs still going";
  // Each run recorded as its stop records it: the backup interrupted in
  // jobs.json, the restore only in the history, the card as it was.
  ASSERT_TRUE(storedAtRestart("job-run") && storedAtRestart("job-restore"));
  EXPECT_TRUE(storedAtRestart("job-run")->last_status.is(JobStatus::Kind::Interrupted));
  EXPECT_EQ(storedAtRestart("job-restore")->last_status, restored.last_status);
  ASSERT_EQ(loadRunHistory("job-run").size(), 1U);
  EXPECT_EQ(loadRunHistory("job-run")[0].result, RunResult::Interrupted);
  ASSERT_EQ(loadRunHistory("job-restore").size(), 1U);
  EXPECT_EQ(loadRunHistory("job-restore")[0].kind, RunKind::Restore);
  EXPECT_EQ(loadRunHistory("job-restore")[0].result, RunResult::Interrupted);
  EXPECT_TRUE(onlyWholeFiles(env.root() / "dest-job-run"));
  EXPECT_TRUE(onlyWholeFiles(env.root() / "restaurado"));
}

// "Aguardar o término": nothing is stopped; a run started while waiting is
// waited for too; closing the window meanwhile asks as it always does.
TEST_F(RestartDuringRun, AguardarOTerminoRestartsByItselfOnceTheLastRunHasEnded) {
  ASSERT_NO_FATAL_FAILURE(startOffering({makeJob("job-a", env.root() / "src"), makeJob("job-b", env.root() / "src")}));
  ASSERT_TRUE(startRun("job-a"));
  pressRestart();
  ASSERT_TRUE(driver.click("Aguardar o término", "quit_prompt"));
  EXPECT_TRUE(app->updateWindow.status.is(Kind::AwaitingRuns));
  driver.frames(2);
  EXPECT_TRUE(driver.has("Aguardando o término de 1 rotina para reiniciar..."));
  EXPECT_TRUE(driver.has("Cancelar"));

  ASSERT_TRUE(startRun("job-b"));
  EXPECT_TRUE(driver.has("Aguardando o término de 2 rotinas para reiniciar..."));
  EXPECT_FALSE(app->allowClose());
  driver.frames(2);
  ASSERT_TRUE(driver.click("Continuar", "quit_prompt"));

  speedUp("job-a");
  ASSERT_TRUE(pumpUntil([&] { return job("job-a")->last_status.is(JobStatus::Kind::Success); }));
  driver.frames(3);
  EXPECT_EQ(seen->calls(), 0) << "restarted with job-b still running";
  EXPECT_TRUE(driver.has("Aguardando o término de 1 rotina para reiniciar..."));

  speedUp("job-b");
  ASSERT_TRUE(pumpUntil([&] { return ends == 1; }));
  EXPECT_EQ(seen->calls(), 1);
  EXPECT_EQ(seen->processes, 0U);
  for (const char* id : {"job-a", "job-b"}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(storedAtRestart(id));
    EXPECT_TRUE(storedAtRestart(id)->last_status.is(JobStatus::Kind::Success));
    EXPECT_TRUE(testing::readFile(env.root() / ("dest-" + std::string(id)) / "big.bin") ==
                testing::readFile(env.root() / "src/big.bin"));
  }
}

// Escape is the safe answer: the run goes on and the restart waits; the
// wait's "Cancelar" brings the restart button back, and the run's end then
// restarts nothing.
TEST_F(RestartDuringRun, EscapeWaitsAndCancelarGivesTheWaitUp) {
  ASSERT_NO_FATAL_FAILURE(startOffering({makeJob("job-a", env.root() / "src")}));
  ASSERT_TRUE(startRun("job-a"));
  pressRestart();
  ASSERT_TRUE(driver.has("Há rotinas em execução", "quit_prompt"));
  driver.key(ImGuiKey_Escape);
  EXPECT_FALSE(app->restartPrompt.open);
  EXPECT_TRUE(app->updateWindow.status.is(Kind::AwaitingRuns));
  EXPECT_TRUE(ProcessRegistry::global().lookup("job-a"));

  ASSERT_TRUE(driver.click("Cancelar"));
  EXPECT_EQ(app->updateWindow.status, ui::UpdateStatus::installed());
  driver.frames(2);
  EXPECT_TRUE(driver.has("Reiniciar Aplicativo Agora"));
  speedUp("job-a");
  ASSERT_TRUE(pumpUntil([&] { return job("job-a")->last_status.is(JobStatus::Kind::Success); }));
  driver.frames(3);
  EXPECT_EQ(seen->calls(), 0);

  // With nothing running the restart starts at once.
  ASSERT_TRUE(driver.click("Reiniciar Aplicativo Agora"));
  EXPECT_FALSE(app->restartPrompt.open);
  ASSERT_TRUE(pumpUntil([&] { return ends == 1; }));
}

// The run the question was about ends on its own meanwhile: nothing is left
// to cut, and the restart the user asked for goes ahead.
TEST_F(RestartDuringRun, ARunThatEndsWhileAskingLetsTheRestartGoAhead) {
  ASSERT_NO_FATAL_FAILURE(startOffering({makeJob("job-a", env.root() / "src")}));
  ASSERT_TRUE(startRun("job-a"));
  pressRestart();
  ASSERT_TRUE(driver.has("Há rotinas em execução", "quit_prompt"));
  speedUp("job-a");
  ASSERT_TRUE(pumpUntil([&] { return ends == 1; }));
  EXPECT_FALSE(app->restartPrompt.open);
  EXPECT_EQ(seen->processes, 0U);
  ASSERT_TRUE(storedAtRestart("job-a"));
  EXPECT_TRUE(storedAtRestart("job-a")->last_status.is(JobStatus::Kind::Success));
}

}  // namespace
}  // namespace quelmira
