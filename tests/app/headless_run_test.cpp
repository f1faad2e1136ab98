// The command-line run of a saved job (no display) and how it meets an
// open window: exit statuses, the per-job run lock, jobs.json changed by
// both, the run history.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/command_line.hpp"
#include "app_fixture.hpp"
#include "command_process.hpp"
#include "model/jobs_store.hpp"
#include "model/live_state.hpp"
#include "network_manager_stand_in.hpp"
#include "notification_stand_in.hpp"
#include "rclone/error_catalogue.hpp"
#include "rclone_servers.hpp"

namespace quelmira {
namespace {
namespace fs = std::filesystem;

// Jobs are saved and the window is run in the test's own process, while each command is a child
// process given the same config directory. The two therefore meet through what is on disk, such as
// jobs.json, the job's lock, its live state and the run history, and not through shared memory.
class HeadlessRun : public testing::LocalRemoteFixture {
 protected:
  // Makes a job's name differ from its id ("Rotina job-ok" against "job-ok"), so the tests can
  // tell a lookup by name from one by id.
  HeadlessRun() { job_name_prefix = "Rotina "; }

  // Only what a systemd user service would have: no display at all.
  std::vector<std::string> cleanEnv(bool slow = false) const {
    // Each path lies under the test's root, so the child reads the jobs.json and the rclone
    // configuration the test wrote and not those of the user running the tests.
    std::vector<std::string> e{"HOME=" + env.home().string(), "XDG_CONFIG_HOME=" + (env.root() / "config").string(),
                               "RCLONE_CONFIG=" + (env.root() / "rclone.conf").string(), "PATH=/usr/bin:/bin"};
    // rclone reads RCLONE_BWLIMIT as its --bwlimit option. At 16 KiB/s a run stays in progress
    // long enough to be refused, watched or stopped.
    if (slow) e.push_back("RCLONE_BWLIMIT=16k");
    return e;
  }

  // The caller owns the process object and must keep it for as long as the run matters; in a chain
  // such as command(...)->wait() the temporary lives until the statement ends.
  std::unique_ptr<testing::CommandProcess> command(std::vector<std::string> args, bool slow = false) const {
    return std::make_unique<testing::CommandProcess>(env.root(), std::move(args), cleanEnv(slow));
  }

  // Points into the given vector, so the result holds only while that vector lives unchanged. Null
  // when no job has the id.
  static const BackupJob* stored(const std::vector<BackupJob>& jobs, const std::string& id) {
    for (const auto& j : jobs)
      if (j.id == id) return &j;
    return nullptr;
  }
};

TEST_F(HeadlessRun, ExitStatusesWithoutADisplay) {
  // The source of job-missing is never created, which makes its run fail after the job itself has
  // been found.
  ASSERT_FALSE(saveJobs({makeJob("job-ok", env.root() / "src"), makeJob("job-missing", env.root() / "absent")}));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string output;  // in standard output (or error for 3)
  };
  // The second row addresses its job by name, the first by id. The timer row fails because a job
  // with a Manual schedule has nothing to install a timer for.
  const std::vector<Case> cases{
      {{"run", "job-ok"}, kExitOk, "[CONCLUÍDO] Rotina 'job-ok': Backup de 'Rotina job-ok' concluído com sucesso!"},
      {{"run", "Rotina job-missing"}, kExitRunFailed, "[FALHA] Rotina 'job-missing': Pasta de origem"},
      {{"run", "job-nobody"}, kExitNoJob, "rotina 'job-nobody' não encontrada"},
      {{"run"}, kExitUsage, "Uso: quelmira-backup"},
      {{"--version"}, kExitOk, "quelmira-backup 0.2.0"},
      {{"--help"}, kExitOk, "run <rotina>"},
      {{"timer", "job-ok"}, kExitRunFailed, "agendamento Manual"},
      {{"frobnicate"}, kExitUsage, "comando desconhecido: frobnicate"},
  };
  // The rows run in order and share one config directory. Only the first two start a run, so the
  // checks after the loop expect exactly one history record for each of the two jobs.
  for (const Case& c : cases) {
    auto p = command(c.args);
    EXPECT_EQ(p->wait(), c.status) << c.args[0] << p->err();
    // Both streams are searched together, so a row need not say which one carries its text.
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
  // The source holds two files, a.txt and sub/b.txt, with 11 bytes between them.
  EXPECT_EQ(ok_runs[0].files, 2U);
  EXPECT_EQ(ok_runs[0].bytes, 11U);
  // A run that fails for want of its source folder still leaves a history record, with the reason
  // as its first error.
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
  EXPECT_EQ(ok["history"][0]["files"], 2);
  EXPECT_EQ(listed[1]["last_result"], "Failed");
  auto plain = command({"status"});
  EXPECT_EQ(plain->wait(), kExitOk);
  EXPECT_NE(plain->out().find("job-ok\tRotina job-ok\t"), std::string::npos) << plain->out();

  // Without a readable jobs.json there is no job to run.
  std::ofstream(env.configDir() / "jobs.json") << "[{";
  // The text "[{" is an array cut short, so parsing fails. The temporary stream closes at the end
  // of its statement, which puts the text on disk before the command starts. An unreadable file
  // ends in kExitNoJob for run and status alike, not in an empty list and success.
  auto unreadable = command({"run", "job-ok"});
  EXPECT_EQ(unreadable->wait(), kExitNoJob);
  auto status_unreadable = command({"status"});
  EXPECT_EQ(status_unreadable->wait(), kExitNoJob);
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
  // The command may start only once the card offers Interromper: before that the window might not
  // hold the job's lock yet, and the command could win it.
  ASSERT_TRUE(pumpUntil([&] { return driver.has("Interromper", "job-slow"); }));
  auto refused = command({"run", "job-slow"}, true);
  EXPECT_EQ(refused->wait(), kExitAlreadyRunning);
  EXPECT_NE(refused->err().find("já está em execução"), std::string::npos);
  // status sees the window's run through the job's lock.
  auto status = command({"status", "--json"});
  EXPECT_EQ(status->wait(), kExitOk);
  EXPECT_EQ(nlohmann::json::parse(status->out())[0]["running"], true);
  ASSERT_TRUE(driver.click("Interromper", "job-slow"));
  // The window's run must have ended before the next command starts, or that command would be
  // refused as well.
  ASSERT_TRUE(pumpUntil([&] { return job("job-slow")->last_status.is(JobStatus::Kind::Interrupted); }));

  // The command runs it: the window refuses with a log line, and a stop
  // from outside still records the run's end.
  auto running = command({"run", "job-slow"}, true);
  // The started line shows that the command's run is under way, so the window's attempt below
  // meets a job already taken.
  ASSERT_TRUE(running->waitForOutput("[INICIADO]"));
  // Called directly because the card may by now offer Interromper for the command's run in place
  // of Executar.
  app->runJob("job-slow");
  EXPECT_TRUE(logHas("[RECUSADO] Rotina 'job-slow' já está em execução"));
  running->signal(SIGTERM);
  // The command handles SIGTERM and exits with its own status; death by the signal would skip the
  // closing line and the history record checked below.
  EXPECT_EQ(running->wait(), kExitInterrupted);
  EXPECT_NE(running->out().find("[INTERROMPIDO] Rotina 'job-slow': "), std::string::npos) << running->out();
  // Only its own lines: the progress line and real log records, none blank.
  EXPECT_EQ(running->out().find("\n\n"), std::string::npos) << running->out();
  // A bracket, a space and a line end would be a log record whose text is empty.
  EXPECT_EQ(running->out().find("] \n"), std::string::npos) << running->out();
  // The refused command's start (recorded at once), the window's run, the
  // command's run.
  const auto runs = loadRunHistory("job-slow");
  // The window's own refusal, made through runJob, adds no record; otherwise there would be four.
  // The refused command comes first because the window's run is recorded only when it ends.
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
  // The window learns of the result from disk, so frames must be pumped until it has noticed the
  // change.
  ASSERT_TRUE(pumpUntil([&] { return job("job-a")->last_status.is(JobStatus::Kind::Success); }));
  EXPECT_EQ(app->runHistory["job-a"].size(), 1U);
  // The card's status lists the run when the pointer rests on it.
  ASSERT_TRUE(driver.hover("Concluído com Sucesso", "job-a"));
  driver.frames(2);
  EXPECT_TRUE(driver.has("Últimas execuções"));
  EXPECT_TRUE(driver.has(" - Sucesso - 0.0 MB, 2 arquivo(s), "));

  // Deleting job-b makes the window write jobs.json. Had it kept the list it loaded at start, this
  // write would wipe out the result the command stored for job-a.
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

  // The deletion reaches jobs.json after the command has loaded its jobs and before it stores a
  // result. A single job left at the end shows that the command updates the file as it then stands
  // and does not write back the list it began with.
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
  // Started only after the run has ended, so the result and history must come from what the window
  // loads at start, with no file change to follow.
  start();
  EXPECT_TRUE(driver.has("Concluído com Sucesso", "job-a"));
  ASSERT_TRUE(driver.hover("Concluído com Sucesso", "job-a"));
  driver.frames(2);
  EXPECT_TRUE(driver.has(" - Sucesso - 0.0 MB, 2 arquivo(s), "));
}

// The numbers are written out instead of the kExit names, so renumbering a status fails here even
// if the code stays consistent with itself.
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
  // At 119 seconds the line carries no stall notice; at 300 it does, shown in whole minutes: 300 /
  // 60 = 5.
  p.stalled_seconds = 119;
  const std::string moving = progressLine(p);
  EXPECT_NE(moving.find("[PROGRESSO] 1.0 MB / 2.0 MB - 0 B/s - restante --:--:-- - a.txt"), std::string::npos);
  EXPECT_EQ(moving.find("Sem progresso"), std::string::npos);
  p.stalled_seconds = 300;
  const std::string stalled = progressLine(p);
  // Comparing everything from the file name to the end shows that the notice comes last and
  // nothing follows it.
  EXPECT_EQ(stalled.substr(stalled.find(" - a.txt")), " - a.txt - Sem progresso há 5 min");
}

}  // namespace
}  // namespace quelmira

namespace quelmira {
namespace {

// The processes whose parent is `parent`.
std::vector<pid_t> childrenOf(pid_t parent) {
  // Finds direct children only, by reading the parent's pid from each process's stat file. The
  // result is a snapshot, since processes come and go during the walk.
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Only the all-digit entries of /proc are processes; others, such as "self" or "meminfo", are
    // passed over.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // "pid (comm) state ppid ...": the command may hold spaces.
    const auto close = line.rfind(')');
    // A process that ended after being listed leaves the line empty, so no bracket is found and it
    // is skipped.
    if (close == std::string::npos) continue;
    // Skips the bracket and the space after it. For "42 (a b) S 7 ..." the rest is "S 7 ...",
    // which gives state S and parent 7.
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent) found.push_back(std::stoi(name));
  }
  return found;
}

// A process counts as ended when its stat file is gone and also when its state is Z: a zombie has
// exited and merely waits for its parent to collect it. The last closing bracket is used because
// the command name may hold brackets itself.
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
  // Waits at most 500 x 10 ms, or 5 seconds, for the run's live state file. The one-second limit
  // on the card below is counted from here, not from the start of the process.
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
        // The size is checked first because the list may be empty in a given frame, and indexing
        // it then would be invalid.
        return app->runsElsewhere().size() == 1 && app->runsElsewhere()[0].transferred_text.find(" / ") != std::string::npos;
      },
      10));

  // A second start is refused and recorded as such; the card keeps its
  // last result.
  auto second = command({"run", "job-slow"});
  EXPECT_EQ(second->wait(), kExitAlreadyRunning);
  auto runs = loadRunHistory("job-slow");
  // The run in progress writes its record only when it ends, so the refusal is the sole record for
  // now.
  ASSERT_EQ(runs.size(), 1U);
  EXPECT_EQ(runs[0].result, RunResult::Skipped);
  EXPECT_EQ(runs[0].message, "Ignorada: já em execução");
  // The refusal goes to the history alone: the stored job still has no last run.
  EXPECT_FALSE(loadJobs()->front().last_run);

  // The children must be collected while the run is alive. Once it exits they are handed to
  // another parent and can no longer be found through its pid.
  std::vector<pid_t> rclones = childrenOf(run->pid());
  ASSERT_FALSE(rclones.empty());
  ASSERT_TRUE(driver.click("Interromper", "job-slow"));
  EXPECT_EQ(run->wait(), kExitInterrupted) << run->err();
  runs = loadRunHistory("job-slow");
  ASSERT_EQ(runs.size(), 2U);
  EXPECT_EQ(runs.back().result, RunResult::Interrupted);
  // Ending the command is not enough: the rclone processes it started must be gone too, or they
  // would go on copying with no one in charge.
  for (pid_t pid : rclones) EXPECT_FALSE(alive(pid)) << pid;
  EXPECT_FALSE(fs::exists(state));
  ASSERT_TRUE(pumpUntil([&] { return driver.has("Interrompido", "job-slow"); }, 5));
  EXPECT_TRUE(app->runsElsewhere().empty());
  EXPECT_TRUE(driver.has("Executar", "job-slow"));
}

// Headless runs with a private session bus that also stands in for the
// system bus.
class HeadlessOnABus : public HeadlessRun {
 protected:
  // Skipping leaves bus_ null. GoogleTest still calls TearDown after a skip in SetUp, so TearDown
  // has to check for that.
  void SetUp() override {
    HeadlessRun::SetUp();
    gchar* daemon = g_find_program_in_path("dbus-daemon");
    if (!daemon) GTEST_SKIP() << "dbus-daemon is not installed";
    g_free(daemon);
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    // Copied into a string because the returned text belongs to the GTestDBus object.
    address_ = g_test_dbus_get_bus_address(bus_);
  }
  void TearDown() override {
    if (!bus_) return;
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }
  // Same as command() plus the bus addresses. A process started through command() gets neither
  // address and so runs without a bus.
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
  // Waits for the two expected calls. The exact count below then shows that the quiet job's
  // success sent nothing, and the order follows the runs: broken first, then loud.
  ASSERT_TRUE(service.waitForCalls(2, std::chrono::seconds(5)));
  const auto calls = service.calls();
  ASSERT_EQ(calls.size(), 2U);
  EXPECT_EQ(calls[0].summary, "Falha no backup: Rotina job-broken");
  // Urgency 2 is "critical" in the desktop notification standard.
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
  // NetworkManager reports 1 for metered, 2 for not metered, 3 and 4 for a guessed yes and no.
  // Scheduled runs are skipped on 1 and 3; the same value 1 without --scheduled runs, and so does
  // a scheduled run when no NetworkManager answers.
  const Case cases[] = {{1, true, false}, {3, true, false}, {4, true, true},
                        {2, true, true},  {1, false, true}, {std::nullopt, true, true}};
  for (const Case& c : cases) {
    std::optional<testing::NetworkManagerStandIn> nm;
    if (c.metered) {
      nm.emplace(*c.metered);
      ASSERT_TRUE(nm->owned());
    }
    // Removes the copy left by an earlier case; otherwise a.txt would be there even when this run
    // was skipped.
    fs::remove_all(env.root() / "dest-job-a");
    // The history grows from case to case, so each one is measured against the count just before
    // it.
    const std::size_t before = loadRunHistory("job-a").size();
    std::vector<std::string> args{"run", "job-a"};
    // Inserted after the subcommand, giving: run --scheduled job-a.
    if (c.scheduled) args.insert(args.begin() + 1, "--scheduled");
    auto p = onBus(args);
    // A skipped run also exits with kExitOk, so only the destination and the history tell it from
    // a completed one.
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
