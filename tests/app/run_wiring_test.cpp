// The runs of this window from start to end: their events as the workers
// send them (without rclone), a run without rclone, and two runs at once,
// each slowed by rclone's bandwidth limit: each card shows its own run's
// progress, and one run's end leaves the other's card and the live panel
// showing the run that goes on.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "app_fixture.hpp"
#include "rclone/process_registry.hpp"

namespace quelmira {
namespace {

namespace fs = std::filesystem;

// Without rclone the test plays the worker: it builds the events by hand and gives them to
// applyWorkerEvent in the order a run would send them.
class RunWiring : public testing::NoRcloneFixture {
 protected:
  // `lines` is the output a progress event carries; a later event may repeat lines that an earlier
  // one brought.
  static WorkerEvent progress(std::string job_id, std::vector<std::string> lines, float fraction) {
    BackupProgress p;
    p.job_id = std::move(job_id);
    p.job_name = "Nome";
    p.log_lines = std::move(lines);
    p.fraction = fraction;
    p.speed_text = "3.0 MB/s";
    return WorkerEvent{WorkerEvent::JobProgress{p}};
  }
};

// The engine's one result record of a run that ended as `result`.
RunRecord record(RunResult result, std::string message) {
  RunRecord r;
  r.started = toLocal(UtcInstant{std::chrono::seconds(1'700'000'000)});
  r.ended = toLocal(UtcInstant{std::chrono::seconds(1'700'000'065)});
  // Agrees with the two instants above, 65 seconds apart, and is shown as 00:01:05. The size below
  // is 3 × 1,048,576 bytes, shown as 3.0 MB.
  r.duration_ms = 65'000;
  r.bytes = 3 << 20;
  r.files = 3;
  r.result = result;
  // Derived from the result, so a run completed with errors has `success` false.
  r.success = result == RunResult::Success;
  r.message = std::move(message);
  return r;
}

WorkerEvent finishedEvent(std::string job_id, const RunRecord& r) {
  return WorkerEvent{WorkerEvent::JobFinished{std::move(job_id), r}};
}

// Follows one job through start, two progress events and end, checking the state after each, then
// ends a run whose job is not in the list.
TEST_F(RunWiring, RunEventsMoveStatusLogAndLiveProgress) {
  start();
  const std::string id = app->jobs[0].id;
  app->applyWorkerEvent(WorkerEvent{WorkerEvent::JobStarted{id}});
  EXPECT_TRUE(job(id)->last_status.is(JobStatus::Kind::Running));
  EXPECT_TRUE(logHas("[INICIADO] Executando rotina '" + id + "'..."));

  app->applyWorkerEvent(progress(id, {"[10:00:00] a", "[10:00:00] b"}, 0.25f));
  const std::size_t after_first = app->activityLog.size();
  // The same two lines with a new fraction: the progress moves on while the log, which already has
  // the lines, keeps its size.
  app->applyWorkerEvent(progress(id, {"[10:00:00] a", "[10:00:00] b"}, 0.5f));
  EXPECT_EQ(app->activityLog.size(), after_first);  // already present: nothing added
  ASSERT_TRUE(app->liveProgress());
  EXPECT_FLOAT_EQ(app->liveProgress()->fraction, 0.5f);
  driver.frames(1);
  EXPECT_TRUE(driver.has("3.0 MB/s"));  // sidebar speed box
  EXPECT_TRUE(driver.has("Executando...", id));

  app->applyWorkerEvent(finishedEvent(id, record(RunResult::Success, "ok")));
  EXPECT_FALSE(app->liveProgress());
  EXPECT_TRUE(job(id)->last_status.is(JobStatus::Kind::Success));
  ASSERT_TRUE(job(id)->last_run);
  // last_run is close to the moment the event is applied, not the fixed end time in the record,
  // which lies years back.
  EXPECT_LT(std::chrono::abs(job(id)->last_run->instant - nowLocal().instant), std::chrono::seconds(5));
  EXPECT_TRUE(logHas("[CONCLUÍDO] Rotina '" + id + "': ok"));
  // The card's transferred figure is this run's, not the sample's "120 MB".
  EXPECT_EQ(job(id)->last_transferred, "3.0 MB (3 arquivos)");
  const auto stored = loadJobs();
  ASSERT_TRUE(stored);
  EXPECT_TRUE((*stored)[0].last_status.is(JobStatus::Kind::Success));
  EXPECT_EQ((*stored)[0].last_transferred, "3.0 MB (3 arquivos)");
  driver.frames(1);
  EXPECT_TRUE(driver.has("0.0 MB/s"));

  // The job may be gone when its run ends. The end is still logged, and no job is added to the two
  // there are.
  app->applyWorkerEvent(finishedEvent("gone", record(RunResult::Failed, "erro")));
  EXPECT_TRUE(logHas("[FALHA] Rotina 'gone': erro"));
  EXPECT_EQ(app->jobs.size(), 2u);
}

// The end of a run is the engine's record, rendered: the job's status,
// the history (the record itself), the log lines and jobs.json.
TEST_F(RunWiring, RunEndShowsTheRecordAsItCame) {
  start();
  const std::string id = app->jobs[0].id;
  // This record has all that adds lines to the log: a problem with a path, one without, and a
  // skipped item.
  RunRecord with_errors = record(RunResult::CompletedWithErrors, "Backup de 'Docs' concluído com 2 erro(s)");
  with_errors.errors = 2;
  with_errors.problems = {{"fotos/a.jpg", "Sem permissão para ler o arquivo.", "open: permission denied"},
                          {"", "O destino ficou sem espaço.", "quota exceeded"}};
  with_errors.skipped = 1;
  with_errors.skipped_paths = {"atalho"};
  RunRecord verified = record(RunResult::Success, "Backup de 'Docs' concluído com sucesso!");
  // A verified run must end as a plain success, with no further line for the verification.
  verified.verification = RunVerification{RunVerification::Kind::Verified, 0, {}, {}, 2'000};
  struct Case {
    RunRecord run;
    JobStatus status;
    std::vector<std::string> lines;  // the lines the end adds, without their time
  };
  // A problem with a path gives "[ERRO] path: sentence — rclone: text"; with an empty path the
  // "path: " part is left out. The skipped items share one [AVISO] line with their count.
  const Case cases[] = {
      {verified, JobStatus::success(), {"[CONCLUÍDO] Rotina '" + id + "': Backup de 'Docs' concluído com sucesso!"}},
      {with_errors,
       JobStatus::completedWithErrors(with_errors.message, 2),
       {"[CONCLUÍDO COM ERROS] Rotina '" + id + "': Backup de 'Docs' concluído com 2 erro(s)",
        "[ERRO] fotos/a.jpg: Sem permissão para ler o arquivo. — rclone: open: permission denied",
        "[ERRO] O destino ficou sem espaço. — rclone: quota exceeded",
        "[AVISO] 1 item(ns) ignorado(s) (links simbólicos e pastas vazias): atalho"}},
      {record(RunResult::Interrupted, "parado"), JobStatus::interrupted("parado"),
       {"[INTERROMPIDO] Rotina '" + id + "': parado"}},
      {record(RunResult::Failed, "sem rede"), JobStatus::failed("sem rede"), {"[FALHA] Rotina '" + id + "': sem rede"}},
  };
  std::vector<RunRecord> expected_history;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run.message);
    // The start event adds the [INICIADO] line at index `before`, so the lines of the end begin at
    // before + 1. This holds because such lines make the log grow and drop none from its front.
    const std::size_t before = app->activityLog.size();
    app->applyWorkerEvent(WorkerEvent{WorkerEvent::JobStarted{id}});
    app->applyWorkerEvent(finishedEvent(id, c.run));
    EXPECT_EQ(job(id)->last_status, c.status);
    EXPECT_EQ(loadJobs()->front().last_status, c.status);
    // The history grows by one record per case, so each pass compares all records so far, both in
    // the file and in memory.
    expected_history.push_back(c.run);
    EXPECT_EQ(loadRunHistory(id), expected_history);
    EXPECT_EQ(app->runHistory[id], expected_history);
    std::vector<std::string> added;
    // Cuts the time in front of the line: "[10:00:00] " is 11 characters long.
    for (std::size_t i = before + 1; i < app->activityLog.size(); ++i) added.push_back(app->activityLog.lines()[i].substr(11));
    EXPECT_EQ(added, c.lines);
  }
}

// Urgent are the results that need attention, failure and completion with errors; an interruption
// does not count, as the user asked for it.
TEST(RunEndedNotification, SummaryUrgencyAndBodyFollowTheResult) {
  struct Case {
    RunResult result;
    const char* summary;
    bool urgent;
  };
  const Case cases[] = {{RunResult::Success, "Backup concluído: Docs", false},
                        {RunResult::CompletedWithErrors, "Backup concluído com erros: Docs", true},
                        {RunResult::Failed, "Falha no backup: Docs", true},
                        {RunResult::Interrupted, "Backup interrompido: Docs", false}};
  for (const Case& c : cases) {
    RunRecord r = record(c.result, "mensagem");
    if (c.result == RunResult::CompletedWithErrors) {
      // Two problems, of which the body names only the first: "a/b.txt: Sem permissão." is
      // expected and "c.txt" is not.
      r.problems = {{"a/b.txt", "Sem permissão.", "permission denied"}, {"c.txt", "Outro.", "x"}};
    }
    const auto n = runEndedNotification("Docs", WorkerEvent::JobFinished{"job", r});
    EXPECT_EQ(n.summary, c.summary);
    EXPECT_EQ(n.urgent, c.urgent) << c.summary;
    const std::string body = "mensagem\nDuração: 00:01:05 • Transferido: 3.0 MB";
    EXPECT_EQ(n.body, c.result == RunResult::CompletedWithErrors ? body + "\na/b.txt: Sem permissão." : body);
  }
}

TEST_F(RunWiring, OutputLinesKeepAFullLogAtItsLengthButOwnLinesGrowIt) {
  start();
  // Fills the log to 100 lines, each with its own number. Identical lines would not do, because
  // the check below tells the second line from the first by its text.
  while (app->activityLog.size() < 100)
    app->activityLog.appendLogLine("[10:00:00] filler " + std::to_string(app->activityLog.size()));
  // A copy, because the lines move when the next one arrives.
  const std::string second = app->activityLog.lines()[1];
  // An output line on a full log pushes out the oldest: the size stays 100 and the former second
  // line is now the first. The [FALHA] line further down is the application's own and takes the
  // log to 101.
  app->applyWorkerEvent(progress("x", {"[10:00:01] new output"}, 0.1f));
  EXPECT_EQ(app->activityLog.size(), 100u);
  EXPECT_EQ(app->activityLog.lines().front(), second);
  app->applyWorkerEvent(finishedEvent("x", record(RunResult::Failed, "falhou")));
  EXPECT_EQ(app->activityLog.size(), 101u);
}

TEST_F(RunWiring, RunWithoutRcloneFailsThroughTheRunner) {
  // The source folder has to exist, so that the missing rclone is the reason the run fails and not
  // a missing source.
  fs::create_directories(env.home() / "Documentos");
  ASSERT_FALSE(saveJobs({newJob("Documentos", "~/Documentos", "gdrive", "Backups", BackupMode::Copy)}));
  start();
  const std::string id = app->jobs[0].id;
  ASSERT_TRUE(driver.click("Executar", id));
  ASSERT_TRUE(pumpUntil([&] { return job(id)->last_status.is(JobStatus::Kind::Failed); }));
  EXPECT_TRUE(logHas("[FALHA] Rotina '" + id + "': Utilitário rclone não foi encontrado no sistema."));
  EXPECT_GT(host.repaints.load(), 0);
  // The result is drawn at once, not at the pace of progress frames.
  EXPECT_EQ(host.prompt_repaints.load(), 1);
}

// Stops a process where it is until destroyed: its run reports nothing
// meanwhile.
class PausedProcess {
 public:
  // SIGSTOP cannot be caught or ignored, so the process halts whatever it is doing, without
  // ending.
  explicit PausedProcess(std::uint32_t pid) : pid_(static_cast<pid_t>(pid)) { ::kill(pid_, SIGSTOP); }
  // Done in the destructor so that a failed ASSERT, which returns from the test early, does not
  // leave the process stopped.
  ~PausedProcess() { ::kill(pid_, SIGCONT); }
  // A copy would send SIGCONT when it is destroyed and wake the process while the first object
  // still counts on it being stopped.
  PausedProcess(const PausedProcess&) = delete;
  PausedProcess& operator=(const PausedProcess&) = delete;

 private:
  pid_t pid_;
};

// true: the run the live panel shows ends; false: the other one.
class TwoRuns : public testing::LocalRemoteFixture, public ::testing::WithParamInterface<bool> {
 protected:
  // True when the live panel shows the run of this job; the panel's title carries the job's name,
  // which is "Teste " and the id.
  bool panelShows(const std::string& id) { return driver.has("Transferência Ativa: Teste " + id); }
  void stop(const std::string& id) {
    ASSERT_TRUE(driver.click("Interromper", id));
    ASSERT_TRUE(pumpUntil([&] { return job(id)->last_status.is(JobStatus::Kind::Interrupted); }));
  }
};

// Both runs read the same slow source. One is stopped while the other's process is halted, so what
// the screen then shows of the other must have been kept, not renewed by a fresh event.
TEST_P(TwoRuns, OneRunsEndLeavesTheOthersProgressShown) {
  makeSlowSource();
  ASSERT_FALSE(saveJobs({makeJob("job-a", env.root() / "src"), makeJob("job-b", env.root() / "src")}));
  start();
  ASSERT_TRUE(app->rclone) << "rclone must be installed";
  ASSERT_TRUE(driver.click("Executar", "job-a"));
  ASSERT_TRUE(driver.click("Executar", "job-b"));
  // Both cards at once: each its own run's progress.
  ASSERT_TRUE(pumpUntil([&] { return driver.has("Interromper", "job-a") && driver.has("Interromper", "job-b"); }));
  // Exactly one of the two is in the panel. Which one is not fixed, so the test looks it up and
  // names the jobs `shown` and `other`.
  ASSERT_NE(panelShows("job-a"), panelShows("job-b"));
  const std::string shown = panelShows("job-a") ? "job-a" : "job-b";
  const std::string other = shown == "job-a" ? "job-b" : "job-a";
  // The parameter chooses which run ends: with true and job-a in the panel, job-a ends and job-b
  // goes on; with false it is the reverse.
  const std::string& ending = GetParam() ? shown : other;
  const std::string& going_on = GetParam() ? other : shown;

  // Taken while both runs are in progress; an empty answer would leave no process to halt.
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
  // Comes after the block, when the process has been resumed: a halted process would not act on an
  // ordinary request to end. With the last run gone there is no live progress left.
  stop(going_on);
  EXPECT_FALSE(app->liveProgress());
}

INSTANTIATE_TEST_SUITE_P(EndingRun, TwoRuns, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // Gives the two instances readable names in place of indexes;
                           // googletest wants them unique and made of letters, digits and
                           // underscores.
                           return info.param ? "TheShownOne" : "TheOtherOne";
                         });

}  // namespace
}  // namespace quelmira
