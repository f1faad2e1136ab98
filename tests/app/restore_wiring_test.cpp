// Restores in the application and on the command line: a restore shows on
// its job's card like a run, but its end goes only to the history and the
// log; `restore` and `versions` without a window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/command_line/command_line.hpp"
#include "app_fixture.hpp"
#include "command_process.hpp"
#include "model/jobs_store.hpp"
#include "rclone/process.hpp"
#include "rclone/restore.hpp"
#include "test_env.hpp"

namespace quelmira {
namespace {
namespace fs = std::filesystem;

// Every restore here goes through the job "job-docs" and the alias "bk", in the application's own
// process as well as in the `restore` and `versions` commands, which run as processes of their own
// on the same folders.
class RestoreInApp : public testing::LocalRemoteFixture {
 protected:
  // The base set-up has to come first: the section below is appended, so it adds to rclone.conf
  // and leaves what is already there.
  void SetUp() override {
    LocalRemoteFixture::SetUp();
    // "bk:" stands for the folder that holds the backups.
    std::ofstream(env.root() / "rclone.conf", std::ios::app) << "[bk]\ntype = alias\nremote = " << backups().string()
                                                           << "\n";
    // rclone takes its configuration path from this variable, so the rclone processes started by
    // the test find "bk" without touching the user's own file.
    env.set("RCLONE_CONFIG", (env.root() / "rclone.conf").string());
  }

  fs::path backups() const { return env.root() / "backups"; }

  // Carries a failed result, a date and a transferred text that no restore would produce, so a
  // restore that wrote over any of them shows up. The values are fixed, the id included, so two
  // calls compare equal and the result can be checked against jobs.json.
  BackupJob backedUpJob() const {
    BackupJob j = newJob("Docs", (env.root() / "src").string(), "bk", "docs", BackupMode::Copy);
    j.id = "job-docs";
    j.last_status = JobStatus::failed("falhou antes");
    j.last_run = parseRfc3339("2026-12-01T10:00:00Z");
    j.last_transferred = "1.0 MB (3 arquivos)";
    return j;
  }

  // Copies the source to the job's destination, as a run would have.
  void backUp() const {
    const CommandResult copied = runCommand("rclone", {"copy", (env.root() / "src").string(), "bk:docs"});
    ASSERT_TRUE(copied.succeeded()) << copied.stderr_bytes;
  }

  // The variables for a command's process. The configuration folder is the one the test saves its
  // jobs in, and the limit in RCLONE_BWLIMIT is not in the list.
  std::vector<std::string> cleanEnv() const {
    return {"HOME=" + env.home().string(), "XDG_CONFIG_HOME=" + (env.root() / "config").string(),
            "RCLONE_CONFIG=" + (env.root() / "rclone.conf").string(), "PATH=/usr/bin:/bin"};
  }
  std::unique_ptr<testing::CommandProcess> command(std::vector<std::string> args) const {
    return std::make_unique<testing::CommandProcess>(env.root(), std::move(args), cleanEnv());
  }
};

// Three restores of one job: one interrupted, one refused while the first runs, one completed. The
// bandwidth limit is lifted for the copy that prepares the backup and set again before the first
// restore, which must last long enough to be seen and stopped.
TEST_F(RestoreInApp, CardKeepsItsLastResultAndTheHistoryTellsTheRestore) {
  makeSlowSource();
  env.unset("RCLONE_BWLIMIT");
  backUp();
  env.set("RCLONE_BWLIMIT", "16k");  // for the restore
  const BackupJob stored = backedUpJob();
  ASSERT_FALSE(saveJobs({stored}));
  start();
  ASSERT_TRUE(app->rclone);
  // Builds a request for the current copy, with no version given, into the folder `to`. The paths
  // are put in afterwards, so each call chooses its own.
  const auto request = [&](const fs::path& to, std::vector<std::string> paths) {
    RestoreRequest r = makeRestoreRequest(stored, app->settings, {}, to.string(), std::nullopt, {}, {});
    r.paths = std::move(paths);
    return r;
  };

  // A slow restore shows on the card and its "Interromper" stops it; a
  // second one meanwhile is refused.
  app->startRestore(request(env.root() / "lento", {"big.bin"}));
  ASSERT_TRUE(pumpUntil([&] { return driver.has("Interromper", "job-docs"); }));
  EXPECT_TRUE(app->restoreRunning("job-docs"));
  ASSERT_TRUE(pumpUntil([&] { return driver.has("Restaurando...", "job-docs"); }));
  // Refused for the job's id, although the target folder differs. The line is logged within the
  // call, so it can be checked without pumping.
  app->startRestore(request(env.root() / "outro", {}));
  EXPECT_TRUE(logHas("[RECUSADO] Rotina 'job-docs' está em execução; a restauração não foi iniciada."));
  ASSERT_TRUE(driver.click("Interromper", "job-docs"));
  ASSERT_TRUE(pumpUntil([&] { return !app->restoreRunning("job-docs"); }));
  EXPECT_TRUE(logHas("[INTERROMPIDO] Rotina 'job-docs': Restauração de 'Docs' foi interrompida."));
  // An interrupted transfer must not leave a file under its final name that could pass for a
  // restored one.
  EXPECT_FALSE(fs::exists(env.root() / "lento/big.bin"));

  env.unset("RCLONE_BWLIMIT");
  // Read just before the last restore, because the steps above may have asked for prompt repaints
  // too; only the difference of one counts.
  const int prompt_repaints = host.prompt_repaints.load();
  app->startRestore(request(env.root() / "restaurado", {"sub"}));
  ASSERT_TRUE(pumpUntil([&] { return !app->restoreRunning("job-docs"); }));
  EXPECT_TRUE(fs::exists(env.root() / "restaurado/sub/b.txt"));
  EXPECT_EQ(host.prompt_repaints.load(), prompt_repaints + 1);  // its result, drawn at once
  EXPECT_TRUE(logHas("[RESTAURADO] Rotina 'job-docs': Restauração de 'Docs' concluída: 1 arquivo(s)"));

  // The card and jobs.json still tell the last backup.
  EXPECT_EQ(job("job-docs")->last_status, stored.last_status);
  EXPECT_EQ(job("job-docs")->last_run, stored.last_run);
  EXPECT_EQ(job("job-docs")->last_transferred, stored.last_transferred);
  // The whole stored job is compared, so a change to any compared field by one of the restores
  // would fail here.
  const auto on_disk = loadJobs();
  ASSERT_TRUE(on_disk);
  EXPECT_EQ(on_disk->front(), stored);
  // Oldest first: the interrupted restore, then the completed one. The refused request never
  // became a run and left no record.
  const auto runs = loadRunHistory("job-docs");
  ASSERT_EQ(runs.size(), 2U);
  EXPECT_EQ(runs[0].result, RunResult::Interrupted);
  EXPECT_EQ(runs[1].kind, RunKind::Restore);
  EXPECT_EQ(runs[1].restore_target, (env.root() / "restaurado").string());
  EXPECT_EQ(app->runHistory["job-docs"].size(), 2U);
}

// The commands share only the files on disk with this test: jobs.json, the history and
// rclone.conf. The order matters, as each step builds on the copies and records left by those
// before.
TEST_F(RestoreInApp, CommandLineRestoreAndVersions) {
  backUp();
  ASSERT_FALSE(saveJobs({backedUpJob()}));

  auto none = command({"versions", "Docs"});
  // Having no versions is an answer, not an error, so the exit status is still that of success.
  EXPECT_EQ(none->wait(), kExitOk) << none->err();
  EXPECT_EQ(none->out(), "A rotina 'Docs' não tem versões anteriores guardadas.\n");

  // A run that replaced a.txt kept its earlier copy in a dated folder.
  std::ofstream(env.root() / "src/a.txt") << "alpha, segunda versão\n";
  const std::string stamp = "2026-12-16T06-44-00Z";
  // With --backup-dir rclone moves a file it is about to replace into that folder. Only a.txt
  // changed, so the folder gets the old "alpha" and the listing counts 1 file. The folder is on
  // the same remote as bk:docs but outside it, as rclone requires.
  const CommandResult kept = runCommand(
      "rclone", {"copy", (env.root() / "src").string(), "bk:docs", "--backup-dir", "bk:quelmira-versoes/docs/" + stamp});
  ASSERT_TRUE(kept.succeeded()) << kept.stderr_bytes;
  // Asked by the job's id here and by its name above; both find the job.
  auto listed = command({"versions", "job-docs"});
  EXPECT_EQ(listed->wait(), kExitOk) << listed->err();
  EXPECT_TRUE(listed->out().starts_with(stamp + "  16/12/2026 ")) << listed->out();
  EXPECT_NE(listed->out().find("  1 arquivo(s), "), std::string::npos) << listed->out();

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string output;  // in standard output or error
  };
  const std::string to = (env.root() / "volta").string();
  // The order fixes the history checked below. The first three cases reach a run and leave a
  // record each: two successes, then a failure for a well-formed version that does not exist.
  // "ontem" is no version at all, so it is a usage error and, like the remaining cases, leaves no
  // record.
  const std::vector<Case> cases{
      {{"restore", "Docs", "--version", stamp, "--to", to}, kExitOk,
       "[RESTAURADO] Rotina 'job-docs': Restauração de 'Docs' concluída: 1 arquivo(s)"},
      {{"restore", "Docs", "--path", "sub", "--to=" + to + "-sub"}, kExitOk, "concluída: 1 arquivo(s)"},
      {{"restore", "Docs", "--version", "2020-01-01T00-00-00Z", "--to", to}, kExitRunFailed,
       "[FALHA] Rotina 'job-docs': Restauração de 'Docs' falhou: "},
      {{"restore", "Docs", "--version", "ontem", "--to", to}, kExitUsage, "--version precisa de uma versão"},
      {{"restore", "Docs"}, kExitUsage, "restore precisa de --to PASTA"},
      {{"restore", "Ninguém", "--to", to}, kExitNoJob, "rotina 'Ninguém' não encontrada"},
      {{"--help"}, kExitOk, "restore <rotina> [--path CAMINHO]... [--version VERSÃO] --to PASTA"},
  };
  for (const Case& c : cases) {
    auto p = command(c.args);
    EXPECT_EQ(p->wait(), c.status) << c.args.back() << p->out() << p->err();
    EXPECT_NE((p->out() + p->err()).find(c.output), std::string::npos) << p->out() << p->err();
  }
  // The source and bk:docs hold the second version by now, so "alpha" can only have come from the
  // dated folder.
  EXPECT_EQ(testing::readFile(env.root() / "volta/a.txt"), "alpha\n");
  EXPECT_EQ(testing::readFile(env.root() / "volta-sub/sub/b.txt"), "beta\n");
  const auto runs = loadRunHistory("job-docs");
  // Three records for seven commands; the first is the restore of the version and the third the
  // failed one.
  ASSERT_EQ(runs.size(), 3U);
  EXPECT_EQ(runs[0].kind, RunKind::Restore);
  EXPECT_EQ(runs[0].restore_version, stamp);
  EXPECT_EQ(runs[0].restore_target, to);
  EXPECT_EQ(runs[2].result, RunResult::Failed);
  // The job's own result stays that of its last backup.
  EXPECT_EQ(loadJobs()->front(), backedUpJob());
}

// Needs no application: the text follows from the job's name and the record alone, and the kind
// Restore is what changes the wording from that of a backup.
TEST(RestoreNotification, SaysItWasARestore) {
  const std::vector<std::pair<RunResult, std::string>> cases{
      {RunResult::Success, "Restauração concluída: Docs"},
      {RunResult::CompletedWithErrors, "Restauração concluída com erros: Docs"},
      {RunResult::Interrupted, "Restauração interrompida: Docs"},
      {RunResult::Failed, "Falha na restauração: Docs"},
  };
  for (const auto& [result, summary] : cases) {
    WorkerEvent::JobFinished finished;
    finished.record.kind = RunKind::Restore;
    finished.record.result = result;
    EXPECT_EQ(runEndedNotification("Docs", finished).summary, summary);
  }
}

}  // namespace
}  // namespace quelmira
