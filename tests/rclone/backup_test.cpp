/*
 * Checks what one backup run reports, by starting runBackup with small shell scripts in place of
 * rclone and reading back the events it sent. requestFor builds the request around a test's
 * EventLog, whose channel and repaint counter the run writes to; the test then drains the log and
 * looks at the order of events, the log lines and the final record. The jobs share the id "job-1",
 * which is also the key for cancelJob and the global process registry. The later tests cover
 * stopping a run from outside and the check that refuses a sync from an empty or unreadable
 * source.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <tuple>

#include <gtest/gtest.h>

#include "fake_program.hpp"
#include "rclone/backup.hpp"
#include "rclone/error_catalogue.hpp"
#include "rclone/process_registry.hpp"
#include "rclone/start_checks.hpp"

namespace quelmira {
namespace {

using testing::EventLog;
using testing::recordedArgs;
using testing::ScopedEnv;
using testing::TempDir;
using testing::writeFakeProgram;

// An empty `rclone` stands for a program that was not found. The source is passed on as given, so
// a test can hand in "~" paths and see them expanded by the run itself.
BackupRequest requestFor(EventLog& log, std::string source, std::optional<std::string> rclone,
                         BackupMode mode = BackupMode::Copy) {
  BackupJob job = newJob("Meus Docs", std::move(source), "gdrive", "Backups/Docs", mode);
  job.id = "job-1";
  // With the check after the run switched off, the arguments and events a test sees belong to the
  // copy or sync.
  job.verify_after_backup = false;
  BackupRequest request = makeBackupRequest(job, AppSettings{}, std::move(rclone), log.channel.first, log.repaint());
  // Known already, so that the fake rclone is started for the run alone.
  request.remote_traits = RemoteTraits{};
  return request;
}

// Event kinds in order, a run of progress events counted as one.
std::vector<std::string> kinds(const std::vector<WorkerEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    if (e.get<WorkerEvent::JobStarted>()) out.emplace_back("started");
    // Reads the previous kind, so a progress event must come after some other event. For example
    // started, progress, progress, finished becomes started, progress, finished, which keeps the
    // tests independent of how many snapshots a run happens to send.
    if (e.get<WorkerEvent::JobProgress>() && out.back() != "progress") out.emplace_back("progress");
    if (e.get<WorkerEvent::JobFinished>()) out.emplace_back("finished");
  }
  return out;
}

// The log lines of all snapshots, without their time.
std::vector<std::string> logTexts(const std::vector<WorkerEvent>& events) {
  std::vector<std::string> lines;
  for (const auto& e : events) {
    if (auto* p = e.get<WorkerEvent::JobProgress>()) {
      // A line starts with its time as in "[12:00:00] ", which is 11 characters: two brackets,
      // eight for the time and one space. substr throws on a line shorter than that, so a line
      // without its time fails the test.
      for (const auto& line : p->progress.log_lines) lines.push_back(line.substr(11));
    }
  }
  return lines;
}

// The last event's job and result; its other figures are checked apart
// (runRecord).
struct Finished {
  // The defaulted comparison covers all three members, so one EXPECT_EQ checks job, outcome and
  // exact message together.
  std::string job_id;
  bool success = false;
  std::string message;
  friend bool operator==(const Finished&, const Finished&) = default;
};

// The list must not be empty and must end with JobFinished, because the pointer from get() is
// dereferenced directly.
Finished finished(const std::vector<WorkerEvent>& events) {
  const WorkerEvent::JobFinished& f = *events.back().get<WorkerEvent::JobFinished>();
  return {f.job_id, f.record.success, f.record.message};
}

// Returns a copy, so the record stays valid when the events come from a temporary, as in
// runRecord(log.drain()).
RunRecord runRecord(const std::vector<WorkerEvent>& events) {
  return events.back().get<WorkerEvent::JobFinished>()->record;
}

// The time a run may go without progress after rclone has said the server
// does not answer: twice the connect and idle time-outs.
TEST(ServerSilence, LimitFollowsTheTimeOuts) {
  using std::chrono::milliseconds;
  // The limit is 2 x (connect + idle): "1s" and "2s" give 2 x 3 s = 6,000 ms, and "500ms" with
  // "1m30s" gives 2 x 90.5 s = 181,000 ms. The last case must equal the first, since both end up
  // with the default time-outs.
  const std::tuple<std::string, std::string, milliseconds> cases[] = {
      {std::string(kConnectTimeout), std::string(kIdleTimeout), milliseconds(180'000)},
      {"1s", "2s", milliseconds(6'000)},
      {"500ms", "1m30s", milliseconds(181'000)},
      {"soon", "", milliseconds(180'000)},  // unreadable: the defaults
  };
  for (const auto& [connect, idle, limit] : cases) EXPECT_EQ(serverSilenceLimit(connect, idle), limit) << connect << idle;
  // A number without a unit is rejected, and so is a unit for days.
  EXPECT_FALSE(parseDuration("10"));
  EXPECT_FALSE(parseDuration("1d"));
}

// Covers failures that come before any output from rclone, so no progress event may appear between
// the first and last event.
TEST(RunBackup, EarlyFailuresSendStartedThenFinishedOnly) {
  TempDir dir;
  ScopedEnv env;
  env.set("HOME", dir.path().string());
  struct Case {
    std::string source;
    std::optional<std::string> rclone;
    std::string message;
  };
  // HOME is the temporary folder and has no Documentos. The second case lacks both the source and
  // rclone and still names the source, so the source is checked first. In the third, " ~ " is
  // trimmed and expanded to a folder that exists, which lets the run get as far as the missing
  // rclone. The messages quote the path as typed, not as expanded.
  const std::vector<Case> cases{
      {"~/Documentos", "rclone", "Pasta de origem '~/Documentos' não foi encontrada no disco."},
      {"~/Documentos", std::nullopt, "Pasta de origem '~/Documentos' não foi encontrada no disco."},
      {" ~ ", std::nullopt, "Utilitário rclone não foi encontrado no sistema."},
      {dir.path().string(), (dir / "no-rclone").string(),
       "Falha ao iniciar processo rclone: arquivo ou pasta não encontrado"},
  };
  for (const auto& c : cases) {
    EventLog log;
    runBackup(requestFor(log, c.source, c.rclone));
    const auto events = log.drain();
    EXPECT_EQ(kinds(events), (std::vector<std::string>{"started", "finished"})) << c.message;
    EXPECT_EQ(*events[0].get<WorkerEvent::JobStarted>(), WorkerEvent::JobStarted{"job-1"});
    EXPECT_EQ(finished(events), (Finished{"job-1", false, c.message}));
    // An early failure: nothing moved, its message is the run's first error.
    const RunRecord record = runRecord(events);
    EXPECT_EQ(record.first_error, c.message);
    // Both figures are unsigned, so a sum of zero means that each is zero.
    EXPECT_EQ(record.bytes + record.files, 0U);
    EXPECT_LE(record.started.instant, record.ended.instant);
    // One repaint is asked for per event: started and finished.
    EXPECT_EQ(*log.repaints, 2);
  }
}

TEST(RunBackup, ExpandsTheSourceAndStreamsProgressUntilExit) {
  TempDir dir;
  std::filesystem::create_directories(dir / "Documentos");
  testing::writeFile(dir / "Documentos" / "a.txt", "12345");
  ScopedEnv env;
  env.set("HOME", dir.path().string());
  // Each line of the script tries one rule of the reader. The blank line and the one starting with
  // byte 0xFF, which is not valid UTF-8, give no log line; "plain" loses its trailing spaces; the
  // stats line feeds the figures and is not logged; text on standard output is ignored; and a last
  // line without a newline is still delivered.
  const auto fake = writeFakeProgram(
      dir.path(), "rclone",
      "echo '{\"level\":\"info\",\"msg\":\"Copied (new)\",\"object\":\"a.txt\"}' >&2\n"
      "echo '' >&2\n"
      "printf '\\377bad\\n' >&2\n"
      "echo 'plain   ' >&2\n"
      "echo '{\"stats\":{\"bytes\":52428800,\"totalBytes\":104857600,\"speed\":1048576,\"eta\":50}}' >&2\n"
      "echo 'never read' \n"
      "printf 'last line without newline' >&2\n"
      "exit 3");
  EventLog log;
  runBackup(requestFor(log, "~/Documentos", fake.string()));
  const auto events = log.drain();
  ASSERT_EQ(kinds(events), (std::vector<std::string>{"started", "progress", "finished"}));
  // Argument 0 is the rclone command and argument 1 the source, which must have its "~" expanded
  // by now because no shell will do it.
  EXPECT_EQ(recordedArgs(fake)[1], (dir / "Documentos").string());
  EXPECT_EQ(logTexts(events), (std::vector<std::string>{"a.txt: Copied (new)", "plain", "last line without newline"}));
  // The event before the last is the final snapshot. Its figures come from the stats line:
  // 52,428,800 / 1,048,576 = 50 MB of 100 MB, hence the fraction 0.5.
  const auto& last = events[events.size() - 2].get<WorkerEvent::JobProgress>()->progress;
  EXPECT_EQ(last.current_file, "a.txt");
  EXPECT_EQ(last.transferred_text, "50.0 MB / 100.0 MB");
  EXPECT_EQ(last.fraction, 0.5F);
  // rclone failed with a file copied and no error named: some work was done.
  EXPECT_EQ(finished(events), (Finished{"job-1", false,
                                                        "Backup de 'Meus Docs' concluído com 1 erro(s): " +
                                                            causeSentence(ErrorCause::Other)}));
  EXPECT_EQ(runRecord(events).result, RunResult::CompletedWithErrors);
  // What landed: the copied file's size, not the bytes sent.
  EXPECT_EQ(runRecord(events).bytes, 5U);
  EXPECT_EQ(*log.repaints, static_cast<int>(events.size()));
  EXPECT_FALSE(ProcessRegistry::global().lookup("job-1"));
}

// The statistics claim 4,096 bytes and two transfers, but the record must count what landed: one
// "Copied (new)" line, for a source file of 3 bytes. The first error is kept with its object in
// front, and the later error, which names no object, adds no entry to the problems.
TEST(RunBackup, StatisticsGiveBytesFilesAndTheFirstErrorLine) {
  TempDir dir;
  const auto fake = writeFakeProgram(
      dir.path(), "rclone",
      "echo '{\"level\":\"info\",\"msg\":\"Copied (new)\",\"object\":\"a.txt\"}' >&2\n"
      "echo '{\"level\":\"error\",\"msg\":\"Failed to copy: permission denied\",\"object\":\"b.txt\"}' >&2\n"
      "echo '{\"level\":\"error\",\"msg\":\"second error\"}' >&2\n"
      "echo '{\"stats\":{\"bytes\":2048,\"totalBytes\":4096,\"transfers\":1}}' >&2\n"
      "echo '{\"stats\":{\"bytes\":4096,\"totalBytes\":4096,\"transfers\":2}}' >&2\n"
      "exit 3");
  testing::writeFile(dir / "a.txt", "123");
  EventLog log;
  runBackup(requestFor(log, dir.path().string(), fake.string()));
  const RunRecord record = runRecord(log.drain());
  EXPECT_EQ(record.bytes, 3U);
  EXPECT_EQ(record.files, 1U);
  EXPECT_EQ(record.first_error, "b.txt: Failed to copy: permission denied");
  EXPECT_EQ(record.result, RunResult::CompletedWithErrors);
  ASSERT_EQ(record.problems.size(), 1U);
  EXPECT_EQ(record.problems[0].path, "b.txt");
  EXPECT_EQ(record.problems[0].reason, causeSentence(ErrorCause::PermissionDenied));
}

// The pause between the two messages puts them in separate snapshots, so exactly four events are
// expected: started, two progress events and finished. The blank line must not cause one of its
// own.
TEST(RunBackup, ProgressArrivesWhileRcloneRunsAndCarriesOnlyNewLines) {
  TempDir dir;
  const auto fake = writeFakeProgram(dir.path(), "rclone",
                                     "echo '{\"msg\":\"first\",\"object\":\"one\"}' >&2\n"
                                     "sleep 0.4\n"
                                     "echo '{\"msg\":\"second\"}' >&2\n"
                                     "echo '  ' >&2\n"
                                     "sleep 0.4");
  EventLog log;
  runBackup(requestFor(log, dir.path().string(), fake.string()));
  const auto events = log.drain();
  ASSERT_EQ(events.size(), 4U);
  const auto& first = events[1].get<WorkerEvent::JobProgress>()->progress;
  const auto& second = events[2].get<WorkerEvent::JobProgress>()->progress;
  ASSERT_EQ(first.log_lines.size(), 1U);
  EXPECT_EQ(first.log_lines[0].substr(11), "one: first");
  ASSERT_EQ(second.log_lines.size(), 1U);
  EXPECT_EQ(second.log_lines[0].substr(11), "second");
  // The second message names no object, so the current file carries over from the first snapshot,
  // while the log lines do not.
  EXPECT_EQ(second.current_file, "one");
  EXPECT_TRUE(finished(events).success);
}

TEST(RunBackup, RegularFileSourcePassesTheCheck) {
  TempDir dir;
  testing::writeFile(dir / "single.txt", "x");
  const auto fake = writeFakeProgram(dir.path(), "rclone", "exit 0");
  EventLog log;
  runBackup(requestFor(log, (dir / "single.txt").string(), fake.string()));
  const auto events = log.drain();
  EXPECT_EQ(finished(events), (Finished{"job-1", true, "Backup de 'Meus Docs' concluído com sucesso!"}));
  EXPECT_EQ(recordedArgs(fake)[1], (dir / "single.txt").string());
}

TEST(RunBackup, CancelStopsTheRunAsInterrupted) {
  TempDir dir;
  // The lsjson branch returns at once, so only the copy itself blocks. exec makes sleep take over
  // the shell's process, so the registered pid is the one sleeping and no child of the shell is
  // left holding standard error open.
  const auto fake = writeFakeProgram(dir.path(), "rclone", "[ \"$1\" = lsjson ] && exit 0\necho started >&2\nexec sleep 30");
  EventLog log;
  std::thread worker(runBackup, requestFor(log, dir.path().string(), fake.string()));
  // Wait for the first snapshot, which comes after the process is registered.
  std::size_t seen = 0;
  // Waits up to 500 x 10 ms = 5 s for started and the first progress event. Draining removes them
  // from the log, so the drain after the join holds only what followed.
  for (int i = 0; i < 500 && seen < 2; ++i) {
    seen += log.drain().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(seen, 2U);
  // Read before the cancel, because the registry entry is gone once the run has ended.
  const auto pid = ProcessRegistry::global().lookup("job-1");
  ASSERT_TRUE(pid);
  EXPECT_TRUE(cancelJob("job-1"));
  worker.join();
  const auto events = log.drain();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(finished(events), (Finished{"job-1", false, "Backup de 'Meus Docs' foi interrompido."}));
  EXPECT_FALSE(ProcessRegistry::global().lookup("job-1"));
  // Signal 0 sends nothing and only tests whether the pid exists. An exited child that nobody has
  // waited for still exists, so a failure here shows that it was reaped too.
  EXPECT_NE(::kill(static_cast<pid_t>(*pid), 0), 0) << "the child was left running or unreaped";
}

// A stop asked before the worker has registered its rclone (nothing in the
// registry to cancel yet) still ends the run as interrupted, with its
// rclone gone, instead of letting it run to its end.
TEST(RunBackup, StopBeforeRcloneIsRegisteredStillInterrupts) {
  TempDir dir;
  const auto fake = writeFakeProgram(dir.path(), "rclone", "[ \"$1\" = lsjson ] && exit 0\necho started >&2\nexec sleep 30");
  EventLog log;
  BackupRequest request = requestFor(log, dir.path().string(), fake.string());
  // The flag is set before the run begins, so the run has to notice it by itself: no cancel
  // reaches a process here.
  request.stop_requested->store(true);
  EXPECT_FALSE(cancelJob("job-1"));  // what the window's stop finds now
  const auto t0 = std::chrono::steady_clock::now();
  runBackup(std::move(request));
  // The fake would sleep for 30 s, so ending within 20 s shows that it was cut short.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20)) << "rclone ran to its end";
  const auto events = log.drain();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(finished(events), (Finished{"job-1", false, "Backup de 'Meus Docs' foi interrompido."}));
  EXPECT_FALSE(ProcessRegistry::global().lookup("job-1"));
}

// Runs `body` as a user who cannot read folders that only their owner may
// (root reads everything): in a child that drops to "nobody" when root.
// Returns what the body wrote.
std::string asUnprivileged(const std::function<std::string()>& body) {
  if (::geteuid() != 0) return body();
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  // Dropping root cannot be undone in the same process, so it happens in a child and the parent
  // keeps its rights for the rest of the tests.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    std::string out = "cannot drop privileges";
    // The group goes first: once the user id is no longer 0, the process may not change its group.
    // If either call fails, the body is not run and the preset text is returned, which fails the
    // caller's comparison.
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) out = body();
    // _exit ends the child without destructors or exit handlers. A normal exit would run the test
    // program's own clean-up a second time, in the copy.
    if (::write(fds[1], out.data(), out.size()) < 0) ::_exit(1);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buffer[512];
  // Reads until end of file, which comes only when no write end is left open. That is why the
  // parent closes its own copy first, and why waitpid comes after the reading.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  ::waitpid(child, nullptr, 0);
  return out;
}

// A sync from a folder that is empty (only empty folders inside), or that
// cannot be read, is refused before rclone starts; rclone never sees it.
TEST(RunBackup, SyncFromAnEmptyOrUnreadableSourceIsRefusedBeforeRclone) {
  // The folder is opened to 0755 so that the unprivileged child can pass through it, and the
  // refusal it sees later is caused by `locked` alone.
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  std::filesystem::create_directories(dir / "empty" / "sub" / "deeper");
  std::filesystem::create_directories(dir / "links");
  testing::writeFile(dir / "target.txt", "x");
  // A folder holding nothing but a link counts as empty, even though the link leads to a real
  // file.
  std::filesystem::create_symlink(dir / "target.txt", dir / "links" / "only-a-link");
  const auto fake = writeFakeProgram(dir.path(), "rclone", "exit 0");
  const std::string tail = "Nada foi apagado no destino.";
  for (const std::string folder : {"empty", "links"}) {
    EventLog log;
    runBackup(requestFor(log, (dir / folder).string(), fake.string(), BackupMode::Sync));
    const auto events = log.drain();
    EXPECT_EQ(kinds(events), (std::vector<std::string>{"started", "finished"})) << folder;
    EXPECT_EQ(finished(events).message,
              "Sincronização recusada: a pasta de origem '" + (dir / folder).string() +
                  "' está vazia. Espelhá-la apagaria todo o destino; verifique se o disco ou o "
                  "compartilhamento está montado. " + tail);
    EXPECT_FALSE(finished(events).success);
  }
  // The fake program leaves its arguments in this file when it runs, so its absence shows that
  // neither folder got as far as rclone.
  EXPECT_FALSE(std::filesystem::exists(dir.path().string() + "/rclone.args")) << "rclone was started";

  // Unreadable: refused too; the same check every caller uses.
  std::filesystem::create_directories(dir / "locked" / "inner");
  testing::writeFile(dir / "locked" / "inner" / "file.txt", "data");
  ::chmod((dir / "locked").c_str(), 0700);
  const std::string locked = (dir / "locked").string();
  // The check returns its refusal text, or nothing when the sync may go ahead. "run" stands for
  // nothing, so that either answer can travel through the pipe as a string.
  EXPECT_EQ(asUnprivileged([&] { return refuseSyncSource(BackupMode::Sync, locked, "~/locked").value_or("run"); }),
            "Sincronização recusada: a pasta de origem '~/locked' não pode ser lida (permissão negada). " + tail);
  // The second argument is the path examined and the third the name shown to the user, so the
  // message says "/mnt/disco" although another path was looked up.
  EXPECT_EQ(refuseSyncSource(BackupMode::Sync, (dir / "gone").string(), "/mnt/disco"),
            "Sincronização recusada: a pasta de origem '/mnt/disco' não foi encontrada no disco. " + tail);
  // A file deep inside, a single-file source and any copy run as before.
  EXPECT_EQ(refuseSyncSource(BackupMode::Sync, locked, "x"), std::nullopt);
  EXPECT_EQ(refuseSyncSource(BackupMode::Sync, (dir / "target.txt").string(), "x"), std::nullopt);
  EXPECT_EQ(refuseSyncSource(BackupMode::Copy, (dir / "empty").string(), "x"), std::nullopt);
}

// The refusal is for syncs alone, where an empty source would clear the destination. A copy from
// the same kind of folder must reach rclone and succeed.
TEST(RunBackup, CopyFromAnEmptyFolderStillRuns) {
  TempDir dir;
  std::filesystem::create_directories(dir / "empty");
  const auto fake = writeFakeProgram(dir.path(), "rclone", "exit 0");
  EventLog log;
  runBackup(requestFor(log, (dir / "empty").string(), fake.string(), BackupMode::Copy));
  EXPECT_TRUE(finished(log.drain()).success);
  EXPECT_EQ(recordedArgs(fake)[0], "copy");
}

}  // namespace
}  // namespace quelmira
