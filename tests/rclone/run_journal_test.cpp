// Runs cut short, against real rclone: what a stopped run or a server that
// dies leaves at the destination is put right from the run's journal (the
// previous copy of a file it was rewriting back in place, the cut copy of
// a new file gone), and nothing the journal does not name is touched.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fake_program.hpp"
#include "rclone/backup.hpp"
#include "rclone/process_registry.hpp"
#include "rclone/run_journal.hpp"
#include "rclone/versions.hpp"
#include "rclone_servers.hpp"
#include "run_output.hpp"
#include "test_env.hpp"

namespace quelmira {
namespace {
namespace fs = std::filesystem;
using testing::collect;
using testing::EventLog;
using testing::readFile;
using testing::RunOutput;

void writeNested(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  testing::writeFile(path, content);
}

void writeSized(const fs::path& path, std::size_t bytes, char fill) { writeNested(path, std::string(bytes, fill)); }

// Waits (a loaded machine may take long) until `ready` holds.
bool waitFor(const std::function<bool()>& ready) {
  for (int i = 0; i < 3000; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::uintmax_t sizeOf(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

bool holdsFileNamed(const fs::path& root, const std::string& name) {
  std::error_code ec;
  if (!fs::exists(root, ec)) return false;
  for (const auto& entry : fs::recursive_directory_iterator(root, ec)) {
    if (entry.path().filename() == name) return true;
  }
  return false;
}

TEST(RunJournal, DescriptionAndNotesReadBackWithoutALineCutShort) {
  testing::TempDir dir;
  testing::ScopedEnv env;
  env.set("XDG_CONFIG_HOME", dir.path().string());
  RunJournal journal;
  journal.run_id = newRunId();
  journal.job_id = "j/1";
  journal.job_name = "Fotos";
  journal.pid = 42;
  journal.source = "/home/ana/Fotos";
  journal.target = "r:Fotos";
  journal.backup_dir = "r:quelmira-versoes/Fotos/.em-andamento-x";
  ASSERT_FALSE(beginRunJournal(journal));
  {
    RunJournalNotes notes(journal.job_id);
    notes.append({{JournalNote::Kind::Moved, "a.txt"}, {JournalNote::Kind::Begun, "linha\nquebrada\t.bin"}});
    notes.append({{JournalNote::Kind::Copied, "a.txt"}});
  }
  // A crash in the middle of a line.
  std::ofstream(runJournalNotesPath(journal.job_id), std::ios::app) << "b\t\"cortad";
  const auto stored = readRunJournal(journal.job_id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->journal, journal);
  EXPECT_EQ(stored->notes, (std::vector<JournalNote>{{JournalNote::Kind::Moved, "a.txt"},
                                                     {JournalNote::Kind::Begun, "linha\nquebrada\t.bin"},
                                                     {JournalNote::Kind::Copied, "a.txt"}}));
  EXPECT_EQ(journaledJobs(), std::vector<std::string>{"j/1"});
  endRunJournal(journal.job_id);
  EXPECT_FALSE(readRunJournal(journal.job_id));
  EXPECT_FALSE(fs::exists(runJournalNotesPath(journal.job_id)));
}

class CutRun : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::writeFile(dir_ / "rclone.conf", "[loc]\ntype = local\n");
    env_.set("RCLONE_CONFIG", (dir_ / "rclone.conf").string());
    env_.set("XDG_CONFIG_HOME", (dir_ / "config").string());
    env_.set("XDG_CACHE_HOME", (dir_ / "cache").string());
  }
  fs::path source() const { return dir_ / "origem"; }
  fs::path destination() const { return dir_ / "destino"; }

  testing::TempDir dir_;
  testing::ScopedEnv env_;
};

// Stopped while it rewrites a file whose older good copy was at the
// destination, and while it writes a new one: the good copy is back, the
// new file's cut copy is gone, and a file of the user's at the destination
// (dated in the future, never in the source) is untouched.
TEST_F(CutRun, StopPutsThePreviousCopyBackAndRemovesOnlyTheCutNewFile) {
  const std::string good(1 << 20, 'o');
  writeSized(source() / "grande.bin", 8 << 20, 'n');
  writeSized(source() / "sub" / "novo.bin", 8 << 20, 'x');
  writeNested(destination() / "grande.bin", good);
  writeNested(destination() / "meu.txt", "do usuário");
  const auto future = fs::file_time_type::clock::now() + std::chrono::hours(24 * 30);
  fs::last_write_time(destination() / "meu.txt", future);
  env_.set("RCLONE_BWLIMIT", "1M");

  BackupJob job = newJob("Docs", source().string(), "loc", destination().string(), BackupMode::Copy);
  job.id = "cut-job";
  job.keep_versions_days = 0;
  EventLog log;
  BackupRequest request = makeBackupRequest(job, {}, "rclone", log.channel.first, log.repaint());
  auto stop = request.stop_requested;
  std::thread worker(runBackup, std::move(request));
  // Both files are being written: the good copy moved aside first.
  const fs::path versions = dir_ / "quelmira-versoes" / "destino";
  EXPECT_TRUE(waitFor([&] {
    return holdsFileNamed(versions, "grande.bin") && sizeOf(destination() / "grande.bin") > 0 &&
           sizeOf(destination() / "sub" / "novo.bin") > 0;
  }));
  stop->store(true);
  cancelJob(job.id);
  worker.join();
  const RunOutput r = collect(log);

  EXPECT_EQ(r.record.result, RunResult::Interrupted) << r.record.message;
  EXPECT_TRUE(readFile(destination() / "grande.bin") == good) << sizeOf(destination() / "grande.bin");
  EXPECT_FALSE(fs::exists(destination() / "sub" / "novo.bin"));
  EXPECT_EQ(readFile(destination() / "meu.txt"), "do usuário");
  EXPECT_EQ(fs::last_write_time(destination() / "meu.txt"), future);
  EXPECT_NE(r.record.message.find("trocado(s) de volta pela cópia anterior: grande.bin"), std::string::npos)
      << r.record.message;
  EXPECT_NE(r.record.message.find("removido(s) do destino: sub/novo.bin"), std::string::npos) << r.record.message;
  // Nothing is left of the run: no safety folder, no journal.
  EXPECT_FALSE(fs::exists(dir_ / "quelmira-versoes")) << "the safety folder stayed";
  EXPECT_FALSE(readRunJournal(job.id));

  // The next run sends both whole.
  env_.unset("RCLONE_BWLIMIT");
  const RunOutput again = testing::runJob(job);
  EXPECT_EQ(again.record.result, RunResult::Success) << again.record.message;
  EXPECT_EQ(sizeOf(destination() / "grande.bin"), 8U << 20);
  EXPECT_EQ(sizeOf(destination() / "sub" / "novo.bin"), 8U << 20);
  EXPECT_FALSE(fs::exists(dir_ / "quelmira-versoes"));
}

// A run that finds the journal of an earlier run of its job, whose
// program is gone, puts that run right first and records it; then it runs.
TEST_F(CutRun, ARunFirstPutsRightWhatAnEarlierKilledRunLeft) {
  writeSized(source() / "novo.bin", 4096, 'x');
  writeSized(destination() / "novo.bin", 1000, 'x');  // cut short by the earlier run
  writeNested(destination() / "meu.txt", "do usuário");
  BackupJob job = newJob("Docs", source().string(), "loc", destination().string(), BackupMode::Copy);
  job.id = "cut-earlier";
  job.keep_versions_days = 0;
  RunJournal journal;
  journal.run_id = "antes";
  journal.job_id = job.id;
  journal.job_name = job.name;
  journal.pid = 0;  // gone
  journal.source = source().string();
  journal.target = "loc:" + destination().string();
  journal.backup_dir = "loc:" + (dir_ / "quelmira-versoes" / "destino" / ".em-andamento-antes").string();
  ASSERT_FALSE(beginRunJournal(journal));
  RunJournalNotes(job.id).append({{JournalNote::Kind::Begun, "novo.bin"}});

  const RunOutput r = testing::runJob(job);
  EXPECT_EQ(r.record.result, RunResult::Success) << r.record.message;
  EXPECT_TRUE(std::any_of(r.lines.begin(), r.lines.end(), [](const std::string& line) {
    return line.find("Execução anterior interrompida: 1 arquivo(s) incompleto(s) removido(s) do destino: novo.bin.") !=
           std::string::npos;
  })) << ::testing::PrintToString(r.lines);
  const std::vector<RunRecord> history = loadRunHistory(job.id);
  ASSERT_EQ(history.size(), 1U);
  EXPECT_EQ(history[0].result, RunResult::Interrupted);
  EXPECT_EQ(sizeOf(destination() / "novo.bin"), 4096U);
  EXPECT_EQ(readFile(destination() / "meu.txt"), "do usuário");
  EXPECT_FALSE(readRunJournal(job.id));
}

// The server dies while a file that replaces a good copy uploads: the run
// fails, the destination cannot be put right yet and the journal stays;
// once the destination answers again, the repair puts the good copy back.
TEST(CutRunSftp, ServerKilledMidUploadLeavesTheGoodCopyRecoverable) {
  testing::TempDir dir;
  testing::SftpServer server;
  testing::ScopedEnv env;
  env.set("RCLONE_CONFIG", server.configPath().string());
  env.set("XDG_CONFIG_HOME", (dir.path() / "config").string());
  env.set("XDG_CACHE_HOME", (dir.path() / "cache").string());
  const fs::path source = dir.path() / "origem";
  writeSized(source / "grande.bin", 64 << 20, 'n');
  const std::string good(1 << 20, 'o');
  writeNested(server.servedDir() / "dest" / "grande.bin", good);

  BackupJob job = newJob("Docs", source.string(), server.remoteName(), "dest", BackupMode::Copy);
  job.id = "cut-sftp";
  job.keep_versions_days = 0;
  job.bandwidth_limit = "10 MB/s";
  AppSettings settings;
  settings.low_level_retries = 1;
  EventLog log;
  BackupRequest request = makeBackupRequest(job, settings, "rclone", log.channel.first, log.repaint());
  request.connect_timeout = "2s";
  request.idle_timeout = "2s";
  std::thread worker(runBackup, std::move(request));
  const fs::path copied = server.servedDir() / "dest" / "grande.bin";
  EXPECT_TRUE(waitFor([&] {
    return holdsFileNamed(server.servedDir() / "quelmira-versoes", "grande.bin") && sizeOf(copied) > (1 << 20);
  }));
  // Named in the journal (moved aside) before the server goes.
  EXPECT_TRUE(waitFor([&] {
    const auto stored = readRunJournal(job.id);
    return stored && std::any_of(stored->notes.begin(), stored->notes.end(),
                                 [](const JournalNote& n) { return n.name == "grande.bin"; });
  }));
  server.stop();
  worker.join();
  const RunOutput r = collect(log);
  EXPECT_NE(r.record.result, RunResult::Success) << r.record.message;
  EXPECT_NE(r.record.message.find("isso será tentado de novo"), std::string::npos) << r.record.message;

  // The served folder through a local alias of the same name: the
  // destination answers again.
  testing::writeFile(server.configPath(),
                     fmt::format("[{}]\ntype = alias\nremote = {}\n", server.remoteName(), server.servedDir().string()));
  const auto stored = readRunJournal(job.id);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->journal.recorded);
  const CutFileRepair repair = repairCutFiles("rclone", *stored);
  EXPECT_TRUE(repair.done()) << ::testing::PrintToString(repair.errors);
  EXPECT_EQ(repair.put_back, std::vector<std::string>{"grande.bin"});
  EXPECT_TRUE(readFile(copied) == good) << sizeOf(copied);
  EXPECT_FALSE(holdsFileNamed(server.servedDir() / "quelmira-versoes", "grande.bin"));
}

}  // namespace
}  // namespace quelmira
