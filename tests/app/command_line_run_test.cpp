// The command-line run of a saved job (no display) and how it meets an
// open window: exit statuses, the per-job run lock, jobs.json changed by
// both, the run history; a restore killed and then done again.
#include <fcntl.h>
#include <stdlib.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/command_line/command_line.hpp"
#include "app_fixture.hpp"
#include "program_version.hpp"
#include "command_process.hpp"
#include "model/jobs_store.hpp"
#include "model/json_codec.hpp"
#include "model/live_state.hpp"
#include "rclone/process.hpp"
#include "rclone/run_journal.hpp"
#include "network_manager_stand_in.hpp"
#include "notification_stand_in.hpp"
#include "rclone/error_catalogue.hpp"
#include "rclone_servers.hpp"
#include "restore_staging.hpp"
#include "test_env.hpp"

namespace quelmira {
namespace {
namespace fs = std::filesystem;

class HeadlessRun : public testing::LocalRemoteFixture {
 protected:
  HeadlessRun() { job_name_prefix = "Rotina "; }

  // Only what a systemd user service would have: no display at all.
  std::vector<std::string> cleanEnv(bool slow = false) const {
    std::vector<std::string> e{"HOME=" + env.home().string(), "XDG_CONFIG_HOME=" + (env.root() / "config").string(),
                               "RCLONE_CONFIG=" + (env.root() / "rclone.conf").string(), "PATH=/usr/bin:/bin"};
    if (slow) e.push_back("RCLONE_BWLIMIT=16k");
    return e;
  }

  std::unique_ptr<testing::CommandProcess> command(std::vector<std::string> args, bool slow = false) const {
    return std::make_unique<testing::CommandProcess>(env.root(), std::move(args), cleanEnv(slow));
  }

  static const BackupJob* stored(const std::vector<BackupJob>& jobs, const std::string& id) {
    for (const auto& j : jobs)
      if (j.id == id) return &j;
    return nullptr;
  }
};

TEST_F(HeadlessRun, ExitStatusesWithoutADisplay) {
  ASSERT_FALSE(saveJobs({makeJob("job-ok", env.root() / "src"), makeJob("job-missing", env.root() / "absent")}));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string output;  // in standard output (or error for 3)
  };
  const std::vector<Case> cases{
      {{"run", "job-ok"}, kExitOk, "[CONCLUÍDO] Rotina 'job-ok': Backup de 'Rotina job-ok' concluído com sucesso!"},
      {{"run", "Rotina job-missing"}, kExitRunFailed, "[FALHA] Rotina 'job-missing': Pasta de origem"},
      {{"run", "job-nobody"}, kExitNoJob, "rotina 'job-nobody' não encontrada"},
      {{"run"}, kExitUsage, "Uso: quelmira-backup"},
      {{"--version"}, kExitOk, "quelmira-backup " + testing::currentVersion()},
      {{"--help"}, kExitOk, "run <rotina>"},
      {{"timer", "job-ok"}, kExitRunFailed, "agendamento Manual"},
      {{"frobnicate"}, kExitUsage, "comando desconhecido: frobnicate"},
  };
  for (const Case& c : cases) {
    auto p = command(c.args);
    EXPECT_EQ(p->wait(), c.status) << c.args[0] << p->err();
    EXPECT_NE((p->out() + p->err()).find(c.output), std::string::npos) << p->out() << p->err();
  }
  EXPECT_TRUE(fs::exists(env.root() / "dest-job-ok/sub/b.txt"));
  const auto jobs = loadJobs();
  ASSERT_TRUE(jobs);
  EXPECT_TRUE(stored(*jobs, "job-ok")->last_status.is(JobStatus::Kind::Success));
  EXPECT_TRUE(stored(*jobs, "job-ok")->last_run);
  EXPECT_TRUE(stored(*jobs, "job-missing")->last_status.is(JobStatus::Kind::Failed));
  const auto ok_runs = loadRunHistory("job-ok");
  ASSERT_EQ(ok_runs.size(), 1U);
  EXPECT_TRUE(ok_runs[0].success);
  EXPECT_EQ(ok_runs[0].files, 2U);
  EXPECT_EQ(ok_runs[0].bytes, 11U);
  const auto failed_runs = loadRunHistory("job-missing");
  ASSERT_EQ(failed_runs.size(), 1U);
  EXPECT_NE(failed_runs[0].first_error->find("Pasta de origem"), std::string::npos);

  // status lists both; --json carries the history and the last run's
  // result and counts.
  auto status = command({"status", "--json"});
  EXPECT_EQ(status->wait(), kExitOk);
  const auto listed = nlohmann::json::parse(status->out());
  ASSERT_EQ(listed.size(), 2U);
  const auto& ok = listed[0];
  EXPECT_EQ(ok["id"], "job-ok");
  EXPECT_EQ(ok["source"], (env.root() / "src").string());
  EXPECT_EQ(ok["destination"], "local:" + (env.root() / "dest-job-ok").string());
  EXPECT_EQ(ok["schedule_spec"], nlohmann::json::parse(R"({"kind":"Manual"})"));
  EXPECT_EQ(ok["running"], false);
  EXPECT_EQ(ok["last_result"], "Success");
  EXPECT_EQ(ok["errors"], 0);
  EXPECT_EQ(ok["skipped"], 0);
  EXPECT_EQ(ok["deleted"], 0);
  // Local folders have hashes in common: a plain "Verificado", as on the card.
  EXPECT_EQ(ok["verified"], "Verificado");
  EXPECT_EQ(ok["sample"], false);
  EXPECT_EQ(ok["history"][0]["files"], 2);
  EXPECT_EQ(listed[1]["last_result"], "Failed");
  auto plain = command({"status"});
  EXPECT_EQ(plain->wait(), kExitOk);
  EXPECT_NE(plain->out().find("job-ok\tRotina job-ok\t"), std::string::npos) << plain->out();
  EXPECT_NE(plain->out().find("\tSucesso · Verificado\n"), std::string::npos) << plain->out();

  // Without a readable jobs.json there is no job to run.
  std::ofstream(env.configDir() / "jobs.json") << "[{";
  auto unreadable = command({"run", "job-ok"});
  EXPECT_EQ(unreadable->wait(), kExitNoJob);
  auto status_unreadable = command({"status"});
  EXPECT_EQ(status_unreadable->wait(), kExitNoJob);
}

// A run starts the rclone beside the program's real file (where an
// installation prefix or an update puts it), else the one on PATH; the
// folder the command was started from, and the folder of a link the
// program was started through, are never looked in.
TEST_F(HeadlessRun, ARunStartsTheRcloneBesideTheProgramNeverTheWorkingFolders) {
  if (!fs::exists("/usr/bin/rclone")) GTEST_SKIP() << "rclone is not installed";
  ASSERT_FALSE(saveJobs({makeJob("job-ok", env.root() / "src")}));
  const fs::path app = env.root() / "app", links = env.root() / "links", cwd = env.root() / "cwd";
  const fs::path beside_ran = env.root() / "beside-ran", stranger_ran = env.root() / "stranger-ran";
  auto script = [](const fs::path& path, const fs::path& marker) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\ntouch '" << marker.string() << "'\nexec /usr/bin/rclone \"$@\"\n";
    fs::permissions(path, fs::perms(0755));
  };
  fs::create_directories(app);
  fs::copy_file(QUELMIRA_EXECUTABLE, app / "quelmira-backup");
  fs::create_directories(links);
  fs::create_symlink(app / "quelmira-backup", links / "quelmira-backup");
  for (const fs::path& stranger : {cwd / "rclone", cwd / "bin/rclone", links / "rclone", links / "bin/rclone"})
    script(stranger, stranger_ran);
  const struct {
    const char* beside;  // where the program's folder holds an rclone; nullptr: nowhere
    fs::path program;
  } cases[] = {{"rclone", app / "quelmira-backup"},
               {"bin/rclone", app / "quelmira-backup"},
               {"rclone", links / "quelmira-backup"},
               {nullptr, app / "quelmira-backup"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program.string() + " " + (c.beside ? c.beside : "none"));
    fs::remove(app / "rclone");
    fs::remove_all(app / "bin");
    fs::remove(beside_ran);
    if (c.beside) script(app / c.beside, beside_ran);
    testing::CommandProcess run(env.root(), {"run", "job-ok"}, cleanEnv(), -1, c.program, cwd);
    EXPECT_EQ(run.wait(), kExitOk) << run.out() << run.err();
    EXPECT_EQ(fs::exists(beside_ran), c.beside != nullptr);
    EXPECT_FALSE(fs::exists(stranger_ran));
  }
}

// A run from a terminal never waits for rclone's password prompt: with an
// rclone.conf protected by a password, and the command's standard input a
// terminal (rclone 1.60 would read the password from it) or a pipe nobody
// writes to, the run ends within 5 s with the catalogue's sentence.
TEST_F(HeadlessRun, PasswordProtectedConfigEndsATerminalRunAtOnce) {
  ASSERT_FALSE(saveJobs({makeJob("job-ok", env.root() / "src")}));
  std::ofstream(env.root() / "rclone.conf") << testing::kLockedRcloneConfig;
  for (const bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipe");
    int input = -1;
    int other_end = -1;
    if (terminal) {
      other_end = ::posix_openpt(O_RDWR | O_NOCTTY);
      ASSERT_GE(other_end, 0);
      ASSERT_EQ(::grantpt(other_end), 0);
      ASSERT_EQ(::unlockpt(other_end), 0);
      input = ::open(::ptsname(other_end), O_RDWR | O_NOCTTY);
    } else {
      int fds[2];
      ASSERT_EQ(::pipe(fds), 0);
      input = fds[0];
      other_end = fds[1];
    }
    ASSERT_GE(input, 0);
    testing::CommandProcess p(env.root(), {"run", "job-ok"}, cleanEnv(), input);
    const std::optional<int> status = p.waitFor(std::chrono::seconds(5));
    ::close(input);
    ::close(other_end);
    ASSERT_TRUE(status) << "still running after 5 s: " << p.out() << p.err();
    EXPECT_EQ(*status, kExitRunFailed);
    EXPECT_NE((p.out() + p.err()).find(causeSentence(ErrorCause::ConfigLocked)), std::string::npos)
        << p.out() << p.err();
  }
}

TEST_F(HeadlessRun, OneRunPerJobAcrossTheWindowAndTheCommand) {
  makeSlowSource();
  ASSERT_FALSE(saveJobs({makeJob("job-slow", env.root() / "src")}));
  start();
  ASSERT_TRUE(app->rclone);

  // The window runs it: the command is refused.
  ASSERT_TRUE(driver.click("Executar", "job-slow"));
  ASSERT_TRUE(pumpUntil([&] { return driver.has("Interromper", "job-slow"); }));
  auto refused = command({"run", "job-slow"}, true);
  EXPECT_EQ(refused->wait(), kExitAlreadyRunning);
  EXPECT_NE(refused->err().find("já está em execução"), std::string::npos);
  // status sees the window's run through the job's lock.
  auto status = command({"status", "--json"});
  EXPECT_EQ(status->wait(), kExitOk);
  EXPECT_EQ(nlohmann::json::parse(status->out())[0]["running"], true);
  ASSERT_TRUE(driver.click("Interromper", "job-slow"));
  ASSERT_TRUE(pumpUntil([&] { return job("job-slow")->last_status.is(JobStatus::Kind::Interrupted); }));

  // The command runs it: the window refuses with a log line, and a stop
  // from outside still records the run's end.
  auto running = command({"run", "job-slow"}, true);
  ASSERT_TRUE(running->waitForOutput("[INICIADO]"));
  app->runJob("job-slow");
  EXPECT_TRUE(logHas("[RECUSADO] Rotina 'job-slow' já está em execução"));
  running->signal(SIGTERM);
  EXPECT_EQ(running->wait(), kExitInterrupted);
  EXPECT_NE(running->out().find("[INTERROMPIDO] Rotina 'job-slow': "), std::string::npos) << running->out();
  // Only its own lines: the progress line and real log records, none blank.
  EXPECT_EQ(running->out().find("\n\n"), std::string::npos) << running->out();
  EXPECT_EQ(running->out().find("] \n"), std::string::npos) << running->out();
  // The refused command's start (recorded at once), the window's run, the
  // command's run.
  const auto runs = loadRunHistory("job-slow");
  ASSERT_EQ(runs.size(), 3U);
  EXPECT_EQ(runs[0].result, RunResult::Skipped);
  EXPECT_EQ(runs.back().result, RunResult::Interrupted);
}

// The window open while a headless run ends: it shows the result and the
// history, and its own later change keeps them.
TEST_F(HeadlessRun, WindowFollowsAHeadlessResultAndKeepsItWhenItSaves) {
  ASSERT_FALSE(saveJobs({makeJob("job-a", env.root() / "src"), makeJob("job-b", env.root() / "src")}));
  start();
  auto run = command({"run", "job-a"});
  ASSERT_EQ(run->wait(), kExitOk) << run->err();
  ASSERT_TRUE(pumpUntil([&] { return job("job-a")->last_status.is(JobStatus::Kind::Success); }));
  EXPECT_EQ(app->runHistory["job-a"].size(), 1U);
  // The card's status lists the run when the pointer rests on it.
  ASSERT_TRUE(driver.hover("Concluído com Sucesso", "job-a"));
  driver.frames(2);
  EXPECT_TRUE(driver.has("Últimas execuções"));
  EXPECT_TRUE(driver.has(" - Sucesso - 0.0 MB, 2 arquivo(s), "));

  ui::JobsPageAction remove;
  remove.delete_job = "job-b";
  app->applyJobsPageAction(remove);
  const auto jobs = loadJobs();
  ASSERT_TRUE(jobs);
  ASSERT_EQ(jobs->size(), 1U);
  EXPECT_TRUE(jobs->front().last_status.is(JobStatus::Kind::Success));
}

// A change made in the window while a headless run goes on is kept when
// the run stores its result, even if the window never saw the result.
TEST_F(HeadlessRun, HeadlessResultKeepsAnEditMadeInTheWindowMeanwhile) {
  makeSlowSource();
  ASSERT_FALSE(saveJobs({makeJob("job-slow", env.root() / "src"), makeJob("job-b", env.root() / "src")}));
  start();
  auto run = command({"run", "job-slow"}, true);
  ASSERT_TRUE(run->waitForOutput("[INICIADO]"));

  ui::JobsPageAction remove;
  remove.delete_job = "job-b";
  app->applyJobsPageAction(remove);
  // A plain progress line every few seconds, for journald.
  EXPECT_TRUE(run->waitForOutput("[PROGRESSO] "));
  run->signal(SIGTERM);
  ASSERT_EQ(run->wait(), kExitInterrupted);
  const auto jobs = loadJobs();
  ASSERT_TRUE(jobs);
  ASSERT_EQ(jobs->size(), 1U);
  EXPECT_TRUE(jobs->front().last_status.is(JobStatus::Kind::Interrupted));
  ASSERT_TRUE(pumpUntil([&] { return job("job-slow")->last_status.is(JobStatus::Kind::Interrupted); }));
  driver.frames(2);
  EXPECT_TRUE(driver.has("Interrompido", "job-slow"));
}

TEST_F(HeadlessRun, WindowOpenedAfterAHeadlessRunShowsItsResultAndHistory) {
  ASSERT_FALSE(saveJobs({makeJob("job-a", env.root() / "src")}));
  auto run = command({"run", "job-a"});
  ASSERT_EQ(run->wait(), kExitOk) << run->err();
  start();
  EXPECT_TRUE(driver.has("Concluído com Sucesso", "job-a"));
  ASSERT_TRUE(driver.hover("Concluído com Sucesso", "job-a"));
  driver.frames(2);
  EXPECT_TRUE(driver.has(" - Sucesso - 0.0 MB, 2 arquivo(s), "));
}

// A job's result is its last backup's: a restore that succeeds after a
// failed backup, and a start refused because the job runs elsewhere, go to
// the history as what they are and leave the result, in jobs.json, in
// `status` and on the card.
TEST_F(HeadlessRun, RestoresAndRefusedStartsLeaveTheResultAlone) {
  ASSERT_FALSE(saveJobs({makeJob("job-a", env.root() / "src")}));
  ASSERT_EQ(command({"run", "job-a"})->wait(), kExitOk);
  fs::rename(env.root() / "src", env.root() / "src-fora");
  ASSERT_EQ(command({"run", "job-a"})->wait(), kExitRunFailed);
  fs::rename(env.root() / "src-fora", env.root() / "src");
  const std::string failed_file = testing::readFile(env.configDir() / "jobs.json");

  auto restore = command({"restore", "job-a", "--to", (env.root() / "restaurado").string()});
  ASSERT_EQ(restore->wait(), kExitOk) << restore->out() << restore->err();
  EXPECT_TRUE(fs::exists(env.root() / "restaurado/sub/b.txt"));
  {
    const JobRunLock elsewhere = JobRunLock::tryAcquire("job-a");
    ASSERT_EQ(command({"run", "job-a"})->wait(), kExitAlreadyRunning);
  }
  const auto runs = loadRunHistory("job-a");
  ASSERT_EQ(runs.size(), 4U);
  EXPECT_EQ(runs[2].kind, RunKind::Restore);
  EXPECT_EQ(runs[2].result, RunResult::Success);
  EXPECT_EQ(runs[3].result, RunResult::Skipped);

  EXPECT_EQ(testing::readFile(env.configDir() / "jobs.json"), failed_file);
  auto status = command({"status", "--json"});
  ASSERT_EQ(status->wait(), kExitOk);
  const auto listed = nlohmann::json::parse(status->out());
  EXPECT_EQ(listed[0]["last_result"], "Failed");
  EXPECT_EQ(listed[0]["errors"], 1);
  EXPECT_TRUE(listed[0]["last_status"].contains("Failed")) << listed[0]["last_status"];
  EXPECT_EQ(listed[0]["verified"], nullptr);
  auto plain = command({"status"});
  ASSERT_EQ(plain->wait(), kExitOk);
  EXPECT_NE(plain->out().find("\tFalha: "), std::string::npos) << plain->out();

  start();
  EXPECT_TRUE(driver.has("Falha", "job-a"));
  ASSERT_TRUE(driver.hover("Falha", "job-a"));
  driver.frames(2);
  EXPECT_TRUE(driver.has("Últimas execuções"));
  EXPECT_TRUE(driver.has("Restaurações"));
}

// The user saves jobs.json with a mistake while a run goes on: the run's
// end leaves the file byte for byte as the user left it (and a copy of it
// aside), puts the result in the history and says so.
TEST_F(HeadlessRun, AJobsFileMadeUnreadableDuringARunSurvivesByteForByte) {
  makeSlowSource();
  ASSERT_FALSE(saveJobs({makeJob("job-slow", env.root() / "src")}));
  auto run = command({"run", "job-slow"}, true);
  ASSERT_TRUE(run->waitForOutput("[INICIADO]"));
  std::string typed = testing::readFile(env.configDir() / "jobs.json");
  typed.insert(typed.find("\"name\""), "\"nota\": \"sem vírgula\" ");
  ASSERT_FALSE(jobsFromJson(typed));
  testing::writeFile(env.configDir() / "jobs.json", typed);
  run->signal(SIGTERM);
  EXPECT_EQ(run->wait(), kExitInterrupted) << run->err();
  EXPECT_EQ(testing::readFile(env.configDir() / "jobs.json"), typed);
  std::vector<fs::path> copies;
  for (const auto& entry : fs::directory_iterator(env.configDir())) {
    if (entry.path().filename().string().starts_with("jobs.unreadable-")) copies.push_back(entry.path());
  }
  ASSERT_EQ(copies.size(), 1U);
  EXPECT_EQ(testing::readFile(copies[0]), typed);
  const auto runs = loadRunHistory("job-slow");
  ASSERT_EQ(runs.size(), 1U);
  EXPECT_EQ(runs[0].result, RunResult::Interrupted);
  EXPECT_NE(run->out().find("[AVISO] O arquivo jobs.json não pôde ser lido e foi mantido como está; enquanto não "
                            "puder ser lido, o resultado de cada execução fica só no histórico. Uma cópia do "
                            "conteúdo foi guardada em " + copies[0].string()),
            std::string::npos)
      << run->out();
}

// The sample jobs of a first start, never run: `status` says so instead of
// their made-up success.
TEST_F(HeadlessRun, StatusShowsASampleThatNeverRanAsSuch) {
  ASSERT_FALSE(saveJobs(sampleJobs("local", nowLocal())));
  auto plain = command({"status"});
  ASSERT_EQ(plain->wait(), kExitOk);
  EXPECT_EQ(plain->out(),
            "job-1\tDocumentos e Contratos\t-\tExemplo — nunca executada\n"
            "job-2\tProjetos de Software\t-\tExemplo — nunca executada\n");
  auto json = command({"status", "--json"});
  ASSERT_EQ(json->wait(), kExitOk);
  const auto listed = nlohmann::json::parse(json->out());
  for (const auto& item : listed) {
    EXPECT_EQ(item["sample"], true);
    EXPECT_EQ(item["last_run"], nullptr);
    EXPECT_EQ(item["last_status"], "NeverRun");
    EXPECT_EQ(item["last_result"], nullptr);
  }
}

// The program is killed (SIGKILL) while its run rewrites a file whose good
// copy was at the destination and writes a new one: the next start of the
// program (here `status`) puts the destination right from the run's
// journal, records the run as interrupted, and touches nothing else.
TEST_F(HeadlessRun, AKilledRunIsPutRightAndRecordedAtTheNextStart) {
  const fs::path source = env.root() / "src";
  makeSlowSource();
  std::ofstream(source / "novo.bin", std::ios::binary) << std::string(1 << 20, 'n');
  BackupJob job = makeJob("job-kill", source);
  job.last_status = JobStatus::success();
  ASSERT_FALSE(saveJobs({job}));
  const fs::path destination = env.root() / "dest-job-kill";
  fs::create_directories(destination);
  std::ofstream(destination / "big.bin") << "a cópia boa";
  std::ofstream(destination / "meu.txt") << "do usuário";
  const auto future = fs::file_time_type::clock::now() + std::chrono::hours(24 * 30);
  fs::last_write_time(destination / "meu.txt", future);

  auto run = command({"run", "job-kill"}, true);
  // Killed once the journal names both files (the good copy moved aside,
  // the new file begun).
  const auto named = [&] {
    std::ifstream in(runJournalNotesPath("job-kill"));
    const std::string notes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return notes.find("\"big.bin\"") != std::string::npos && notes.find("\"novo.bin\"") != std::string::npos;
  };
  for (int i = 0; i < 3000 && !named(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(named()) << run->out() << run->err();
  ASSERT_GT(fs::file_size(destination / "novo.bin"), 0U);
  run->signal(SIGKILL);
  EXPECT_EQ(run->wait(), 128 + SIGKILL);
  // Its rclone dies with it and lets the job's lock go.
  for (int i = 0; i < 1000 && runLockHeld("job-kill"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(runLockHeld("job-kill"));

  auto status = command({"status"});
  EXPECT_EQ(status->wait(), kExitOk) << status->err();
  EXPECT_NE(status->err().find("Backup de 'Rotina job-kill' foi interrompido (o programa foi encerrado)."),
            std::string::npos)
      << status->err();
  EXPECT_NE(status->out().find("job-kill\tRotina job-kill\t"), std::string::npos) << status->out();
  EXPECT_NE(status->out().find("\tInterrompido: "), std::string::npos) << status->out();
  EXPECT_EQ(testing::readFile(destination / "big.bin"), "a cópia boa");
  EXPECT_FALSE(fs::exists(destination / "novo.bin"));
  EXPECT_EQ(testing::readFile(destination / "meu.txt"), "do usuário");
  EXPECT_EQ(fs::last_write_time(destination / "meu.txt"), future);
  const auto runs = loadRunHistory("job-kill");
  ASSERT_EQ(runs.size(), 1U);
  EXPECT_EQ(runs[0].result, RunResult::Interrupted);
  EXPECT_NE(runs[0].message.find("big.bin"), std::string::npos) << runs[0].message;
  EXPECT_NE(runs[0].message.find("novo.bin"), std::string::npos) << runs[0].message;
  EXPECT_FALSE(fs::exists(runJournalPath("job-kill")));
  // Told once: a later start has nothing more to say.
  auto again = command({"status"});
  EXPECT_EQ(again->wait(), kExitOk);
  EXPECT_EQ(again->err(), "");

  // The next run sends everything whole: an independent check agrees.
  auto next = command({"run", "job-kill"});
  EXPECT_EQ(next->wait(), kExitOk) << next->out() << next->err();
  EXPECT_TRUE(runCommand("rclone", {"check", "--one-way", source.string(), destination.string()}).succeeded());
}

// A window opened after a program was killed mid-run (its journal left
// behind, its process gone) puts the destination right and shows the run
// as interrupted on the card.
TEST_F(HeadlessRun, WindowStartedAfterAKilledRunPutsItRightAndShowsIt) {
  BackupJob job = makeJob("job-cut", env.root() / "src");
  job.last_status = JobStatus::success();
  ASSERT_FALSE(saveJobs({job}));
  const fs::path destination = env.root() / "dest-job-cut";
  const fs::path safety = env.root() / "quelmira-versoes" / "dest-job-cut" / ".em-andamento-x";
  fs::create_directories(destination / "sub");
  fs::create_directories(safety);
  std::ofstream(destination / "a.txt") << "alp";  // cut short
  std::ofstream(safety / "a.txt") << "a cópia boa";
  std::ofstream(destination / "sub" / "b.txt") << "be";  // a new file, cut short
  std::ofstream(destination / "meu.txt") << "do usuário";
  // The id of a process that is gone.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  RunJournal journal;
  journal.run_id = "x";
  journal.job_id = job.id;
  journal.job_name = job.name;
  journal.pid = gone;
  journal.started = "2027-01-04T06:00:00Z";
  journal.source = (env.root() / "src").string();
  journal.target = "local:" + destination.string();
  journal.backup_dir = "local:" + safety.string();
  journal.versions_root = "local:" + safety.parent_path().string();
  ASSERT_FALSE(beginRunJournal(journal));
  RunJournalNotes(job.id).append({{JournalNote::Kind::Moved, "a.txt"}, {JournalNote::Kind::Begun, "sub/b.txt"}});

  start();
  const std::string told =
      "[INTERROMPIDO] Rotina 'job-cut': Backup de 'Rotina job-cut' foi interrompido (o programa foi encerrado).";
  EXPECT_TRUE(pumpUntil([&] { return driver.has("Interrompido", "job-cut") && logHas(told); }));
  EXPECT_EQ(testing::readFile(destination / "a.txt"), "a cópia boa");
  EXPECT_FALSE(fs::exists(destination / "sub" / "b.txt"));
  EXPECT_EQ(testing::readFile(destination / "meu.txt"), "do usuário");
  EXPECT_FALSE(fs::exists(env.root() / "quelmira-versoes"));
  EXPECT_FALSE(fs::exists(runJournalPath(job.id)));
}

TEST(HeadlessExitStatus, OnePerResult) {
  EXPECT_EQ(exitStatusOf(RunResult::Success), 0);
  EXPECT_EQ(exitStatusOf(RunResult::Failed), 1);
  EXPECT_EQ(exitStatusOf(RunResult::CompletedWithErrors), 5);
  EXPECT_EQ(exitStatusOf(RunResult::Interrupted), 6);
}

TEST(HeadlessProgressLine, NamesAStalledRun) {
  BackupProgress p;
  p.transferred_text = "1.0 MB / 2.0 MB";
  p.speed_text = "0 B/s";
  p.eta_text = "--:--:--";
  p.current_file = "a.txt";
  p.stalled_seconds = 119;
  const std::string moving = progressLine(p);
  EXPECT_NE(moving.find("[PROGRESSO] 1.0 MB / 2.0 MB - 0 B/s - restante --:--:-- - a.txt"), std::string::npos);
  EXPECT_EQ(moving.find("Sem progresso"), std::string::npos);
  p.stalled_seconds = 300;
  const std::string stalled = progressLine(p);
  EXPECT_EQ(stalled.substr(stalled.find(" - a.txt")), " - a.txt - Sem progresso há 5 min");
}

}  // namespace
}  // namespace quelmira

namespace quelmira {
namespace {

// The processes whose parent is `parent`.
std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // "pid (comm) state ppid ...": the command may hold spaces.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent) found.push_back(std::stoi(name));
  }
  return found;
}

bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'Z';
}

TEST_F(HeadlessRun, ARunStartedElsewhereShowsOnItsCardAndItsInterromperEndsIt) {
  makeSlowSource();
  ASSERT_FALSE(saveJobs({makeJob("job-slow", env.root() / "src")}));
  start();
  auto run = command({"run", "job-slow"}, true);
  ASSERT_TRUE(run->waitForOutput("[INICIADO]"));
  const fs::path state = liveStatePath("job-slow");
  for (int i = 0; i < 500 && !fs::exists(state); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(state));
  // Within a second of its first report, with its progress.
  ASSERT_TRUE(pumpUntil([&] { return driver.has("Interromper", "job-slow"); }, 1.0));
  EXPECT_FALSE(driver.has("Executar", "job-slow"));
  EXPECT_TRUE(driver.has("Executando...", "job-slow"));
  ASSERT_EQ(app->runsElsewhere().size(), 1U);
  EXPECT_TRUE(driver.has("Transferência Ativa: Rotina job-slow"));
  // Its figures follow as the run reports them.
  EXPECT_TRUE(pumpUntil(
      [&] {
        return app->runsElsewhere().size() == 1 && app->runsElsewhere()[0].transferred_text.find(" / ") != std::string::npos;
      },
      10));

  // A second start is refused and recorded as such; the card keeps its
  // last result.
  auto second = command({"run", "job-slow"});
  EXPECT_EQ(second->wait(), kExitAlreadyRunning);
  auto runs = loadRunHistory("job-slow");
  ASSERT_EQ(runs.size(), 1U);
  EXPECT_EQ(runs[0].result, RunResult::Skipped);
  EXPECT_EQ(runs[0].message, "Ignorada: já em execução");
  EXPECT_FALSE(loadJobs()->front().last_run);

  std::vector<pid_t> rclones = childrenOf(run->pid());
  ASSERT_FALSE(rclones.empty());
  ASSERT_TRUE(driver.click("Interromper", "job-slow"));
  EXPECT_EQ(run->wait(), kExitInterrupted) << run->err();
  runs = loadRunHistory("job-slow");
  ASSERT_EQ(runs.size(), 2U);
  EXPECT_EQ(runs.back().result, RunResult::Interrupted);
  for (pid_t pid : rclones) EXPECT_FALSE(alive(pid)) << pid;
  EXPECT_FALSE(fs::exists(state));
  ASSERT_TRUE(pumpUntil([&] { return driver.has("Interrompido", "job-slow"); }, 5));
  EXPECT_TRUE(app->runsElsewhere().empty());
  EXPECT_TRUE(driver.has("Executar", "job-slow"));
}

// A restore into the source killed with SIGKILL, then another one: all is
// back and whole (exit 0 only then), and the next backup keeps the
// destination's good copy.
TEST_F(HeadlessRun, AKilledRestoreIsFinishedByTheNextAndTheBackupAfterKeepsTheGoodCopy) {
  const fs::path src = env.root() / "src";
  {
    std::ofstream big(src / "big.bin", std::ios::binary);
    for (int i = 0; i < (4 << 20); ++i) big.put(static_cast<char>((i * 131 + i / 251) & 0xff));
  }
  ASSERT_FALSE(saveJobs({makeJob("job-r", src)}));
  ASSERT_EQ(command({"run", "job-r"})->wait(), kExitOk);
  const auto backed_up = testing::treeOf(src);
  ASSERT_EQ(backed_up.size(), 3U);
  // Lost here; the restore brings them back. The user's own files, one
  // dated in the future and one written during the restore, stay.
  fs::remove(src / "big.bin");
  fs::remove(src / "sub/b.txt");
  std::ofstream(src / "futuro.txt") << "do usuário\n";
  fs::last_write_time(src / "futuro.txt", fs::file_time_type::clock::now() + std::chrono::hours(24 * 365));
  auto expected = backed_up;
  expected["futuro.txt"] = "do usuário\n";
  expected["sub/durante.txt"] = "escrito durante\n";

  auto killed = command({"restore", "job-r", "--to", src.string()}, true);
  ASSERT_TRUE(testing::waitUntilStaged(src, "big.bin")) << killed->out() << killed->err();
  std::ofstream(src / "sub/durante.txt") << "escrito durante\n";
  killed->signal(SIGKILL);
  EXPECT_EQ(killed->wait(), 128 + SIGKILL);
  EXPECT_FALSE(fs::exists(src / "big.bin"));  // never cut short under its name
  EXPECT_EQ(testing::treeOf(src, false)["futuro.txt"], "do usuário\n");

  auto again = command({"restore", "job-r", "--to", src.string()});
  EXPECT_EQ(again->wait(), kExitOk) << again->out() << again->err();
  EXPECT_EQ(testing::treeOf(src), expected);  // and no staging folder left
  // The killed restore is in the history as what it was, and the job's
  // result is still its backup's.
  const auto runs = loadRunHistory("job-r");
  ASSERT_EQ(runs.size(), 3U);
  EXPECT_EQ(runs[1].kind, RunKind::Restore);
  EXPECT_EQ(runs[1].result, RunResult::Interrupted);
  EXPECT_NE(runs[1].message.find("(o programa foi encerrado)"), std::string::npos) << runs[1].message;
  EXPECT_EQ(runs[1].restore_target, src.string());
  EXPECT_EQ(runs[2].result, RunResult::Success);
  EXPECT_FALSE(fs::exists(runJournalPath("job-r")));

  ASSERT_EQ(command({"run", "job-r"})->wait(), kExitOk);
  const fs::path dest = env.root() / "dest-job-r";
  const CommandResult check = runCommand("rclone", {"check", src.string(), dest.string()});
  EXPECT_TRUE(check.succeeded()) << check.stderr_bytes;
  EXPECT_EQ(testing::treeOf(dest), expected);
}

// Headless runs with a private session bus that also stands in for the
// system bus.
class HeadlessOnABus : public HeadlessRun {
 protected:
  void SetUp() override {
    HeadlessRun::SetUp();
    gchar* daemon = g_find_program_in_path("dbus-daemon");
    if (!daemon) GTEST_SKIP() << "dbus-daemon is not installed";
    g_free(daemon);
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    address_ = g_test_dbus_get_bus_address(bus_);
  }
  void TearDown() override {
    if (!bus_) return;
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }
  std::unique_ptr<testing::CommandProcess> onBus(std::vector<std::string> args) const {
    std::vector<std::string> e = cleanEnv();
    e.push_back("DBUS_SESSION_BUS_ADDRESS=" + address_);
    e.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + address_);
    return std::make_unique<testing::CommandProcess>(env.root(), std::move(args), e);
  }
  GTestDBus* bus_ = nullptr;
  std::string address_;
};

TEST_F(HeadlessOnABus, NotifiesFailuresAlwaysAndSuccessesWhenAsked) {
  testing::NotificationStandIn service;
  ASSERT_TRUE(service.owned());
  BackupJob quiet = makeJob("job-quiet", env.root() / "src");
  quiet.notify = false;
  BackupJob loud = makeJob("job-loud", env.root() / "src");
  loud.notify = true;
  BackupJob broken = makeJob("job-broken", env.root() / "absent");
  broken.notify = false;
  ASSERT_FALSE(saveJobs({quiet, loud, broken}));

  EXPECT_EQ(onBus({"run", "job-quiet"})->wait(), kExitOk);
  EXPECT_EQ(onBus({"run", "job-broken"})->wait(), kExitRunFailed);
  EXPECT_EQ(onBus({"run", "job-loud"})->wait(), kExitOk);
  ASSERT_TRUE(service.waitForCalls(2, std::chrono::seconds(5)));
  const auto calls = service.calls();
  ASSERT_EQ(calls.size(), 2U);
  EXPECT_EQ(calls[0].summary, "Falha no backup: Rotina job-broken");
  EXPECT_EQ(calls[0].urgency, 2);
  EXPECT_EQ(calls[1].summary, "Backup concluído: Rotina job-loud");

  // Without any bus (as under a timer with no session) the run is the same.
  auto alone = command({"run", "job-broken"});
  EXPECT_EQ(alone->wait(), kExitRunFailed);
  EXPECT_EQ(service.calls().size(), 2U);
}

TEST_F(HeadlessOnABus, AnAutomaticRunOnAMeteredNetworkIsSkipped) {
  ASSERT_FALSE(saveJobs({makeJob("job-a", env.root() / "src")}));
  struct Case {
    std::optional<std::uint32_t> metered;  // none: no NetworkManager
    bool scheduled;
    bool runs;
  };
  const Case cases[] = {{1, true, false}, {3, true, false}, {4, true, true},
                        {2, true, true},  {1, false, true}, {std::nullopt, true, true}};
  for (const Case& c : cases) {
    std::optional<testing::NetworkManagerStandIn> nm;
    if (c.metered) {
      nm.emplace(*c.metered);
      ASSERT_TRUE(nm->owned());
    }
    fs::remove_all(env.root() / "dest-job-a");
    const std::size_t before = loadRunHistory("job-a").size();
    std::vector<std::string> args{"run", "job-a"};
    if (c.scheduled) args.insert(args.begin() + 1, "--scheduled");
    auto p = onBus(args);
    EXPECT_EQ(p->wait(), kExitOk) << p->err();
    const auto runs = loadRunHistory("job-a");
    ASSERT_EQ(runs.size(), before + 1);
    const std::string label = c.metered ? std::to_string(*c.metered) : "none";
    EXPECT_EQ(fs::exists(env.root() / "dest-job-a/a.txt"), c.runs) << label << " " << c.scheduled;
    if (c.runs) {
      EXPECT_EQ(runs.back().result, RunResult::Success) << label;
    } else {
      EXPECT_EQ(runs.back().result, RunResult::Skipped) << label;
      EXPECT_EQ(runs.back().message, "Ignorada: rede limitada");
    }
  }
}

}  // namespace
}  // namespace quelmira
