// Runs against the installed rclone with a private configuration holding
// local remotes only.

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "fake_program.hpp"
#include "rclone/backup.hpp"
#include "rclone/process_registry.hpp"
#include "rclone/error_catalogue.hpp"
#include "rclone/remotes.hpp"
#include "rclone_servers.hpp"

namespace quelmira {
namespace {

using testing::EventLog;
using testing::readFile;
using testing::ScopedEnv;
using testing::TempDir;
using testing::writeFile;

// Gives each test a temporary folder and an rclone configuration of its own, passed through the
// environment, so the user's remotes are never read. Tests run real processes and judge them by
// the events they send and the files they leave.
class RealRclone : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running at all.
    if (!runCommand("rclone", {"version"}).succeeded()) GTEST_SKIP() << "rclone is not installed";
    config_ = dir_ / "rclone.conf";
    // The sections are deliberately out of order, for the sorting test. Alpha points at a folder
    // that is never created, and gd has no token, so each fails for a different known reason.
    writeFile(config_,
              "[loc]\ntype = local\n\n[zz]\ntype = s3\nprovider = Other\n\n"
              "[Alpha]\ntype = alias\nremote = " + (dir_ / "missing").string() + "\n\n"
              "[gd]\ntype = drive\n");
    // rclone reads this variable itself, so every process started from here on uses the private
    // file.
    env_.set("RCLONE_CONFIG", config_.string());
  }

  // A tree with three 1 MiB files and twenty small ones in nested folders.
  std::filesystem::path makeTree(const std::string& name) {
    const auto root = dir_ / name;
    std::filesystem::create_directories(root / "deep" / "er");
    for (int i = 0; i < 3; ++i) writeFile(root / ("big" + std::to_string(i) + ".bin"), std::string(1 << 20, char('a' + i)));
    // Even numbers go to deep, odd ones to deep/er. "file 0" to "file 9" are 6 bytes and "file 10"
    // to "file 19" are 7, together 60 + 70 = 130 bytes, the sum the copy test relies on.
    for (int i = 0; i < 20; ++i) {
      writeFile(root / (i % 2 ? "deep/er" : "deep") / ("f" + std::to_string(i) + ".txt"), "file " + std::to_string(i));
    }
    return root;
  }

  BackupRequest request(EventLog& log, const std::filesystem::path& source, const std::string& target,
                        BackupMode mode) {
    BackupJob job = newJob("Real", source.string(), "loc", target, mode);
    // A fixed id lets a test find the process in the registry and cancel the job by name.
    job.id = "real-job";
    return makeBackupRequest(job, AppSettings{}, "rclone", log.channel.first, log.repaint());
  }

  TempDir dir_;
  ScopedEnv env_;
  std::filesystem::path config_;
};

struct RunSummary {
  // Order of the event kinds, with a run of progress events counted once, as their number depends
  // on timing.
  std::vector<std::string> kinds;
  // Log lines of all snapshots joined, since each snapshot carries only the new ones.
  std::vector<std::string> lines;
  BackupProgress last;
  RunRecord record;  // what the run's end said
};

RunSummary summarize(const std::vector<WorkerEvent>& events) {
  RunSummary s;
  for (const auto& e : events) {
    if (e.get<WorkerEvent::JobStarted>()) s.kinds.emplace_back("started");
    if (auto* p = e.get<WorkerEvent::JobProgress>()) {
      // Reads the last kind, so a start event has to come before any progress.
      if (s.kinds.back() != "progress") s.kinds.emplace_back("progress");
      s.last = p->progress;
      for (const auto& line : p->progress.log_lines) s.lines.push_back(line);
    }
    if (auto* f = e.get<WorkerEvent::JobFinished>()) {
      s.kinds.emplace_back("finished");
      s.record = f->record;
    }
  }
  return s;
}

// Compares regular files by relative path and content. Empty folders are ignored, so one left
// behind after a mirror makes no difference.
bool sameTree(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(a)) {
    if (e.is_regular_file()) files.push_back(std::filesystem::relative(e.path(), a).string());
  }
  std::size_t in_b = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(b)) in_b += e.is_regular_file();
  // The loop below looks only at files of a; equal counts are what rule out extra files in b.
  if (files.size() != in_b) return false;
  for (const auto& f : files) {
    if (readFile(a / f) != readFile(b / f)) return false;
  }
  return true;
}

TEST_F(RealRclone, CopyDeliversTheTreeWithOrderedEventsAndStatistics) {
  const auto source = makeTree("src");
  const auto target = dir_ / "dst";
  EventLog log;
  // Runs on this thread and returns when the job is over, so the drain below gets every event.
  runBackup(request(log, source, target.string(), BackupMode::Copy));
  const RunSummary run = summarize(log.drain());
  EXPECT_EQ(run.kinds, (std::vector<std::string>{"started", "progress", "finished"}));
  // New jobs are verified after the copy.
  EXPECT_TRUE(run.record.success);
  EXPECT_TRUE(run.record.message.starts_with(
      "Backup de 'Real' concluído com sucesso! Verificado: origem e destino conferem (verificação: "))
      << run.record.message;
  ASSERT_TRUE(run.record.verification);
  EXPECT_EQ(run.record.verification->kind, RunVerification::Kind::Verified);
  // What landed: three 1 MiB files and twenty of 6 or 7 bytes.
  EXPECT_EQ(run.record.bytes, 3U * (1 << 20) + 130U);
  EXPECT_EQ(run.record.files, 23U);
  EXPECT_FALSE(run.record.first_error);
  EXPECT_TRUE(sameTree(source, target));
  // 3 MiB plus 130 bytes still rounds to 3.0 MB.
  EXPECT_EQ(run.last.transferred_text, "3.0 MB / 3.0 MB");
  EXPECT_EQ(run.last.fraction, 1.0F);
  EXPECT_EQ(run.last.eta_text, "--:--:--");  // rclone has nothing left to estimate
  // The last snapshot tells the check is under way.
  EXPECT_EQ(run.last.current_file, "Verificando origem e destino...");
  // One "Copied (new)" message per file, each delivered once and naming its
  // file, so that no two are alike (the activity log keeps only the first of
  // equal lines).
  std::set<std::string> copied;
  for (const auto& line : run.lines) {
    if (line.find("Copied (new)") == std::string::npos) continue;
    const std::string text = line.substr(11);
    EXPECT_TRUE(text.ends_with(": Copied (new)")) << text;
    // ": Copied (new)" is 14 characters; what stands before it must be a path relative to the
    // source.
    EXPECT_TRUE(std::filesystem::is_regular_file(source / text.substr(0, text.size() - 14))) << text;
    copied.insert(text);
  }
  // The stamps were cut off, so only the file names can make the 23 texts distinct.
  EXPECT_EQ(copied.size(), 23U);
}

TEST_F(RealRclone, SyncMirrorsDeletingExtraFiles) {
  const auto source = makeTree("src");
  const auto target = dir_ / "dst";
  std::filesystem::create_directories(target / "old");
  writeFile(target / "old" / "stale.txt", "stale");
  // Its 8 bytes stand against 1 MiB in the source, so the size alone marks it for replacement.
  writeFile(target / "big0.bin", "outdated");
  EventLog log;
  runBackup(request(log, source, target.string(), BackupMode::Sync));
  const RunSummary run = summarize(log.drain());
  EXPECT_TRUE(run.record.success) << run.record.message;
  EXPECT_TRUE(sameTree(source, target));
  EXPECT_FALSE(std::filesystem::exists(target / "old" / "stale.txt"));
}

TEST_F(RealRclone, CancelOfASlowRunEndsInterruptedWithNoProcessLeft) {
  const auto source = dir_ / "slow";
  std::filesystem::create_directories(source);
  writeFile(source / "big.bin", std::string(8 << 20, 'x'));
  // rclone takes this as --bwlimit: 8 MiB at 100 KiB/s needs about 82 seconds, which leaves ample
  // time to cancel in the middle.
  env_.set("RCLONE_BWLIMIT", "100k");
  EventLog log;
  // The run blocks its thread until rclone ends, so it needs one of its own while this one
  // cancels.
  std::thread worker(runBackup, request(log, source, (dir_ / "dst").string(), BackupMode::Copy));
  std::vector<WorkerEvent> events;
  std::optional<std::uint32_t> pid;
  // Waits up to 10 seconds (1000 times 10 ms) for the run to register its process.
  for (int i = 0; i < 1000 && !pid; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pid = ProcessRegistry::global().lookup("real-job");
  }
  ASSERT_TRUE(pid);
  // Let it transfer for a while: until the copy has begun at the destination
  // (a loaded machine can take longer than any fixed pause to get there).
  const auto copied = dir_ / "dst" / "big.bin";
  // Gives up after 15 seconds without failing; the cancel below is then tried all the same.
  for (int i = 0; i < 1500; ++i) {
    std::error_code size_ec;
    // The error_code overload reports a file that does not exist yet instead of throwing.
    const auto size = std::filesystem::file_size(copied, size_ec);
    if (!size_ec && size > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(cancelJob("real-job"));
  // Joining before the drain makes sure the finish event is already in the channel.
  worker.join();
  for (auto& e : log.drain()) events.push_back(std::move(e));
  const RunSummary run = summarize(events);
  EXPECT_EQ(run.kinds.front(), "started");
  EXPECT_FALSE(run.record.success);
  EXPECT_EQ(run.record.result, RunResult::Interrupted);
  EXPECT_TRUE(run.record.message.starts_with("Backup de 'Real' foi interrompido.")) << run.record.message;
  EXPECT_EQ(ProcessRegistry::global().size(), 0U);
  // Signal 0 delivers nothing and only asks whether the process exists. An ended process that
  // nobody waited for would still count, so this also checks that it was reaped.
  EXPECT_NE(::kill(static_cast<pid_t>(*pid), 0), 0) << "rclone is still there";
  // The file rclone was writing is not left cut short under its name.
  std::error_code ec;
  const auto size = std::filesystem::file_size(copied, ec);
  // Either no file (ec is set) or all 8 MiB; anything between is a cut copy.
  EXPECT_TRUE(ec || size == 8U << 20) << "a cut copy of " << size << " bytes was left";
}

TEST_F(RealRclone, ConnectionTestAndQuotaOfLocalRemotes) {
  std::filesystem::create_directories(dir_ / "listed");
  EXPECT_EQ(checkRemoteConnection("rclone", "loc"),
            (WorkerEvent::RemoteTested{"loc", true, "Conexão com 'loc' estabelecida com sucesso!", ""}));
  // The alias itself is valid; its target folder is missing, which must be reported as a path not
  // found.
  const auto failed = checkRemoteConnection("rclone", "Alpha");
  EXPECT_FALSE(failed.success);
  EXPECT_EQ(failed.message, "Falha ao conectar com 'Alpha': " + causeSentence(ErrorCause::PathNotFound, "Alpha"));
  EXPECT_NE(failed.detail.find("directory not found"), std::string::npos) << failed.detail;
  // A drive section without a token is no connection, and its missing
  // quota is not the backend's doing.
  const auto half_made = checkRemoteConnection("rclone", "gd");
  EXPECT_EQ(half_made.message, causeSentence(ErrorCause::AuthorizationIncomplete, "gd"));
  EventLog log;
  fetchQuota("rclone", "gd", log.channel.first, log.repaint());
  std::vector<WorkerEvent> events;
  // The answer arrives through the channel, so poll for up to 10 seconds (2000 times 5 ms) and
  // stop at the first event.
  for (int i = 0; i < 2000 && events.empty(); ++i) {
    events = log.drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(events, (std::vector<WorkerEvent>{{WorkerEvent::QuotaUnavailable{"gd", true}}}));

  const auto quota = queryRemoteQuota("rclone", "loc");
  ASSERT_TRUE(quota);
  EXPECT_EQ(quota->remote_name, "loc");
  EXPECT_NE(quota->total_text.find(" GB"), std::string::npos);
}

// An rclone.conf protected by a password fails at once with the
// catalogue's sentence, even while the program's own standard input is a
// pipe that stays open (rclone 1.60 would read the password from it and
// wait for ever); with RCLONE_CONFIG_PASS rclone reads it.
TEST_F(RealRclone, PasswordProtectedConfigFailsAtOnceWithItsSentence) {
  // Overwrites the file RCLONE_CONFIG already points to. The remote "loc" goes with it, which is
  // why the job below names "local" and is not built by request().
  writeFile(config_, testing::kLockedRcloneConfig);
  const auto source = makeTree("src");
  // The write end stays open and nothing is written, so a read would block instead of meeting the
  // end of input.
  int silent_input[2];
  ASSERT_EQ(::pipe(silent_input), 0);
  // Keeps the real standard input so it can be put back before any check runs.
  const int own_input = ::dup(STDIN_FILENO);
  ::dup2(silent_input[0], STDIN_FILENO);
  BackupJob job = newJob("Real", source.string(), "local", (dir_ / "dst").string(), BackupMode::Copy);
  const auto t0 = std::chrono::steady_clock::now();
  EventLog log;
  runBackup(makeBackupRequest(job, AppSettings{}, "rclone", log.channel.first, log.repaint()));
  const auto tested = checkRemoteConnection("rclone", "local");
  const auto took = std::chrono::steady_clock::now() - t0;
  ::dup2(own_input, STDIN_FILENO);
  for (const int fd : {own_input, silent_input[0], silent_input[1]}) ::close(fd);

  const std::string sentence = causeSentence(ErrorCause::ConfigLocked);
  EXPECT_TRUE(sentence.starts_with("A configuração do rclone está protegida por senha")) << sentence;
  const RunSummary run = summarize(log.drain());
  EXPECT_FALSE(run.record.success);
  EXPECT_EQ(run.record.message, "Backup de 'Real' falhou: " + sentence);
  EXPECT_EQ(tested.message, "Falha ao conectar com 'local': " + sentence);
  // Covers the backup and the connection test together; a single wait for a password would exceed
  // it.
  EXPECT_LT(took, std::chrono::seconds(5));

  // Same job and same file: only the password in the environment differs, so it alone explains the
  // success.
  env_.set("RCLONE_CONFIG_PASS", "segredo");
  EventLog unlocked;
  runBackup(makeBackupRequest(job, AppSettings{}, "rclone", unlocked.channel.first, unlocked.repaint()));
  EXPECT_TRUE(summarize(unlocked.drain()).record.success);
  EXPECT_TRUE(sameTree(source, dir_ / "dst"));
}

TEST_F(RealRclone, ConfigDumpListsRemotesSortedWithTheirKinds) {
  // The file lists loc, zz, Alpha, gd, so the order expected below comes from sorting. Drive has a
  // kind of its own; other backends keep their type name.
  const auto remotes = listRemotes("rclone");
  std::vector<std::pair<std::string, RemoteKind>> got;
  for (const auto& r : remotes) got.emplace_back(r.name, r.kind);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, RemoteKind>>{{"Alpha", RemoteKind::other("alias")},
                                                                  {"gd", RemoteKind::drive()},
                                                                  {"loc", RemoteKind::other("local")},
                                                                  {"zz", RemoteKind::other("s3")}}));
}

TEST_F(RealRclone, LocatesTheInstalledProgramAndItsConfiguration) {
  TempDir empty;
  // Works from an empty folder, so no copy of rclone lying in the working directory can be the one
  // found.
  testing::ScopedCwd cwd(empty.path());
  const auto info = locateRclone();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->path, "rclone");
  EXPECT_FALSE(info->packaged);
  EXPECT_EQ(info->version.rfind("rclone v", 0), 0U) << info->version;
  // The path reported must follow RCLONE_CONFIG, not the user's default location.
  EXPECT_EQ(info->config_path, config_.string());
}

}  // namespace
}  // namespace quelmira
