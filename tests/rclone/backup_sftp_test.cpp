// Whole runs against real remotes: rclone copies to `rclone serve sftp` on
// the loopback interface, and what the user is told about each run.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "fake_program.hpp"
#include "frozen_server.hpp"
#include "rclone/backup.hpp"
#include "rclone/error_catalogue.hpp"
#include "rclone/process.hpp"
#include "rclone/process_registry.hpp"
#include "rclone_servers.hpp"
#include "run_output.hpp"
#include "test_env.hpp"

namespace quelmira {
namespace {
namespace fs = std::filesystem;
using testing::collect;
using testing::EventLog;
using testing::RunOutput;
using testing::SftpServer;

class SftpRun : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("RCLONE_CONFIG", server_.configPath().string());
    fs::create_directories(source());
  }

  fs::path source() const { return dir_.path() / "origem"; }
  fs::path served(const std::string& path = "dest") const { return server_.servedDir() / path; }

  BackupJob job(const std::string& remote = "sftp_test") const {
    BackupJob j = newJob("Docs", source().string(), remote, "dest", BackupMode::Copy);
    j.id = "sftp-job";
    j.verify_after_backup = false;
    return j;
  }

  BackupRequest request(EventLog& log, const BackupJob& j, AppSettings settings = {}) const {
    return makeBackupRequest(j, settings, "rclone", log.channel.first, log.repaint());
  }

  RunOutput run(const BackupJob& j, AppSettings settings = {}) { return testing::runJob(j, settings); }

  testing::TempDir dir_;
  SftpServer server_;
  testing::ScopedEnv env_;
};

// rclone 1.60 exits 0 after a file that kept changing during its upload:
// the run is never a success and names the file.
TEST_F(SftpRun, FileAppendedToDuringTheRunEndsWithAnErrorNamingIt) {
  testing::writeFile(source() / "estavel.txt", "não muda");
  testing::writeFile(source() / "app.log", std::string(2 << 20, 'x'));
  BackupJob j = job();
  j.bandwidth_limit = "2 MB/s";
  const RunOutput r = [&] {
    const testing::GrowingFile growing(source() / "app.log");
    return run(j);
  }();
  EXPECT_EQ(r.record.result, RunResult::CompletedWithErrors) << r.record.message;
  EXPECT_EQ(r.record.errors, 1U);
  EXPECT_TRUE(r.record.message.starts_with("Backup de 'Docs' concluído com 1 erro(s). app.log: ")) << r.record.message;
  ASSERT_EQ(r.record.problems.size(), 1U);
  EXPECT_EQ(r.record.problems[0].reason, causeSentence(ErrorCause::ChangedWhileCopied));
  EXPECT_NE(r.record.problems[0].detail.find("source file is being updated"), std::string::npos);
  EXPECT_EQ(r.record.files, 1U);
  EXPECT_EQ(r.record.bytes, std::string("não muda").size());
}

// Links and empty folders are named as left out by default, and copied
// with the job's options.
TEST_F(SftpRun, LinksAndEmptyFoldersAreNamedOrCopiedAsTheJobSays) {
  testing::writeFile(source() / "a.txt", "a");
  fs::create_symlink("a.txt", source() / "atalho");
  fs::create_symlink("/nada/aqui", source() / "quebrado");
  fs::create_directories(source() / "vazia" / "dentro");
  RunOutput r = run(job());
  EXPECT_EQ(r.record.result, RunResult::Success) << r.record.message;
  EXPECT_EQ(r.record.skipped, 3U);
  std::vector<std::string> skipped = r.record.skipped_paths;
  std::sort(skipped.begin(), skipped.end());
  EXPECT_EQ(skipped, (std::vector<std::string>{"atalho", "quebrado", "vazia/"}));
  EXPECT_NE(r.record.message.find("3 item(ns) não copiado(s)"), std::string::npos) << r.record.message;
  EXPECT_FALSE(fs::exists(served("dest/vazia")));

  BackupJob with_options = job();
  with_options.symlinks = SymlinkMode::Copy;
  with_options.create_empty_dirs = true;
  r = run(with_options);
  EXPECT_EQ(r.record.result, RunResult::Success) << r.record.message;
  EXPECT_EQ(r.record.skipped, 0U);
  EXPECT_TRUE(fs::exists(served("dest/atalho.rclonelink")));
  EXPECT_TRUE(fs::is_directory(served("dest/vazia/dentro")));
}

// Failures rclone reports with exit code 1 each get their plain sentence,
// never "interrompido".
TEST_F(SftpRun, FailuresGetTheCatalogueSentence) {
  testing::writeFile(source() / "a.txt", "a");
  ASSERT_TRUE(server_.addRemote("senha_errada", "sftp",
                                {{"host", "127.0.0.1"}, {"port", std::to_string(server_.port())}, {"user", "quelmira"},
                                 {"pass", "outra-senha"}}));
  AppSettings few_retries;
  few_retries.low_level_retries = 1;
  const std::pair<std::string, ErrorCause> cases[] = {
      {"removido", ErrorCause::RemoteNotConfigured},
      {"senha_errada", ErrorCause::Credentials},
  };
  for (const auto& [remote, cause] : cases) {
    const RunOutput r = run(job(remote), few_retries);
    EXPECT_EQ(r.record.result, RunResult::Failed) << remote;
    EXPECT_EQ(r.record.message, "Backup de 'Docs' falhou: " + causeSentence(cause, remote)) << remote;
    ASSERT_FALSE(r.record.problems.empty());
    EXPECT_FALSE(r.record.problems[0].detail.empty()) << "rclone's own text is kept";
  }
}

// A file the user running the program cannot read: the others land, the
// run says which one failed and why.
TEST_F(SftpRun, UnreadableFileIsNamedWithItsSentence) {
  testing::writeFile(source() / "a.txt", "a");
  testing::writeFile(source() / "segredo.txt", "s");
  ::chmod((source() / "segredo.txt").c_str(), 0);
  std::string rclone = "rclone";
  if (::geteuid() == 0) {
    // root reads everything: rclone runs as nobody, as a user would. rclone
    // saves what it learns of the server in its config (and retries for
    // seconds when it cannot): nobody may write it.
    for (fs::path p = source(); p != p.parent_path(); p = p.parent_path()) ::chmod(p.c_str(), 0755);
    ::chmod(server_.configPath().c_str(), 0666);
    ::chmod(server_.configPath().parent_path().c_str(), 0777);
    for (fs::path p = server_.configPath().parent_path().parent_path(); p != p.parent_path(); p = p.parent_path())
      ::chmod(p.c_str(), 0755);
    rclone = testing::writeFakeProgram(dir_.path(), "rclone-nobody",
                                       "export HOME=/tmp\nexec setpriv --reuid=65534 --regid=65534 --clear-groups rclone \"$@\"")
                 .string();
  }
  EventLog log;
  BackupRequest req = request(log, job());
  req.rclone_path = rclone;
  runBackup(std::move(req));
  const RunOutput r = collect(log);
  EXPECT_EQ(r.record.result, RunResult::CompletedWithErrors) << r.record.message;
  ASSERT_EQ(r.record.problems.size(), 1U) << r.record.message;
  EXPECT_EQ(r.record.problems[0].path, "segredo.txt");
  EXPECT_EQ(r.record.problems[0].reason, causeSentence(ErrorCause::PermissionDenied));
  EXPECT_EQ(r.record.files, 1U);
}

// A destination with no room left: a small tmpfs served over sftp.
TEST_F(SftpRun, FullDestinationSaysSo) {
  fs::create_directories(served("dest"));
  if (::mount("tmpfs", served("dest").c_str(), "tmpfs", 0, "size=256k") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
  testing::writeFile(source() / "grande.bin", std::string(1 << 20, 'g'));
  const RunOutput r = run(job());
  ::umount2(served("dest").c_str(), MNT_DETACH);
  EXPECT_EQ(r.record.result, RunResult::Failed) << r.record.message;
  ASSERT_FALSE(r.record.problems.empty()) << ::testing::PrintToString(r.lines);
  EXPECT_EQ(r.record.problems[0].path, "grande.bin");
  // The sftp server passes the disk's own error on only when it reports the
  // failed write before the upload's stream closes; otherwise the client
  // sees a generic failure and no cause may be claimed.
  const bool cause_reached_rclone =
      std::any_of(r.lines.begin(), r.lines.end(),
                  [](const std::string& l) { return l.find("no space left") != std::string::npos; });
  if (cause_reached_rclone) {
    EXPECT_EQ(r.record.message, "Backup de 'Docs' falhou: " + causeSentence(ErrorCause::NoSpace))
        << ::testing::PrintToString(r.lines);
  } else {
    EXPECT_EQ(r.record.message.find(causeSentence(ErrorCause::NoSpace)), std::string::npos) << r.record.message;
  }
}

// A change at the destination that rclone's size and time comparison cannot
// see is found by the check after the run.
TEST_F(SftpRun, VerificationCatchesAChangeBehindTheProgramsBack) {
  testing::writeFile(source() / "a.txt", "conteudo original");
  testing::writeFile(source() / "b.txt", "outro");
  BackupJob j = job();
  j.verify_after_backup = true;
  RunOutput r = run(j);
  ASSERT_EQ(r.record.result, RunResult::Success) << r.record.message;
  ASSERT_TRUE(r.record.verification);
  EXPECT_EQ(r.record.verification->kind, RunVerification::Kind::Verified);

  // Same size, same time, other bytes.
  const fs::path copied = served("dest/a.txt");
  const auto time = fs::last_write_time(copied);
  testing::writeFile(copied, "CONTEUDO ORIGINAL");
  fs::last_write_time(copied, time);
  r = run(j);
  EXPECT_EQ(r.record.result, RunResult::CompletedWithErrors) << r.record.message;
  ASSERT_TRUE(r.record.verification);
  EXPECT_EQ(r.record.verification->kind, RunVerification::Kind::Differences);
  EXPECT_EQ(r.record.verification->paths, std::vector<std::string>{"a.txt"});
  ASSERT_FALSE(r.record.problems.empty());
  EXPECT_EQ(r.record.problems[0].path, "a.txt");
}

// A stop during a slowed copy: rclone is asked to end, and the file it was
// writing is not left cut short under its name.
TEST_F(SftpRun, StopLeavesNoCutFile) {
  {
    std::ofstream big(source() / "grande.bin", std::ios::binary);
    big.seekp((100 << 20) - 1);
    big.put('x');
  }
  BackupJob j = job();
  j.bandwidth_limit = "10 MB/s";
  EventLog log;
  BackupRequest req = request(log, j);
  auto stop = req.stop_requested;
  std::thread worker(runBackup, std::move(req));
  const fs::path copied = served("dest/grande.bin");
  for (int i = 0; i < 2000; ++i) {
    std::error_code ec;
    if (fs::file_size(copied, ec) > 0 && !ec) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stop->store(true);
  cancelJob("sftp-job");
  worker.join();
  const RunOutput r = collect(log);
  EXPECT_EQ(r.record.result, RunResult::Interrupted);
  std::error_code ec;
  const auto size = fs::file_size(copied, ec);
  EXPECT_TRUE(ec || size == 100U << 20) << "a cut copy of " << size << " bytes was left";
  EXPECT_NE(r.record.message.find("incompleto(s) removido(s) do destino: grande.bin"), std::string::npos)
      << r.record.message;
}

// The global request-rate limit reaches a Drive remote, never an sftp one:
// the traits come from rclone's own configuration.
TEST_F(SftpRun, RateLimitOnlyForTheDriveRemote) {
  // Written by hand: rclone's own creation of a Drive remote asks for a browser.
  {
    std::ofstream config(server_.configPath(), std::ios::app);
    config << "\n[gd]\ntype = drive\n\n[cofre]\ntype = crypt\nremote = gd:cofre\n";
  }
  AppSettings settings;
  settings.tpslimit = 4;
  for (const auto& [remote, limited] : {std::pair{"sftp_test", false}, {"gd", true}, {"cofre", true}}) {
    BackupRequest req = makeBackupRequest(job(remote), settings, "rclone", {}, {});
    req.remote_traits = lookupRemoteTraits("rclone", remote);
    const auto args = backupArguments(req, source().string());
    EXPECT_EQ(std::count(args.begin(), args.end(), "--tpslimit=4"), limited ? 1 : 0) << remote;
  }
}

// A server that accepts the connection and then never answers fails the
// run in bounded time with the network sentence, instead of holding it.
TEST_F(SftpRun, FrozenServerFailsTheRunInBoundedTime) {
  testing::writeFile(source() / "a.txt", "a");
  server_.pause();
  AppSettings few_retries;
  few_retries.low_level_retries = 1;
  EventLog log;
  BackupRequest req = request(log, job(), few_retries);
  req.connect_timeout = "2s";
  req.idle_timeout = "2s";
  const auto t0 = std::chrono::steady_clock::now();
  runBackup(std::move(req));
  const auto took = std::chrono::steady_clock::now() - t0;
  server_.resume();
  const RunOutput r = collect(log);
  EXPECT_EQ(r.record.result, RunResult::Failed);
  EXPECT_EQ(r.record.message, "Backup de 'Docs' falhou: " + causeSentence(ErrorCause::Network));
  EXPECT_LT(took, std::chrono::seconds(60));
}

// A server frozen in the middle of an upload (sftp, and WebDAV, where
// rclone 1.60 waits for the answer for minutes without a word) fails the
// run within the bound its time-outs give (serverSilenceLimit after the last
// progress, then the stop's grace), with the network sentence, whatever
// rclone's own retries would take; its journal is left for the next run,
// which puts the destination right once the server answers again.
TEST(FrozenServer, MidUploadEndsTheRunWithinItsBound) {
  const auto smallTimeOuts = [](BackupRequest& request) {
    request.connect_timeout = "1s";
    request.idle_timeout = "2s";
  };
  for (const testing::FrozenRun& run : {testing::runWithServerFrozen<SftpServer>(smallTimeOuts),
                                        testing::runWithServerFrozen<testing::WebdavServer>(smallTimeOuts)}) {
    EXPECT_EQ(run.output.record.result, RunResult::Failed);
    EXPECT_EQ(run.output.record.message, "Backup de 'Docs' falhou: " + causeSentence(ErrorCause::Network) +
                                             " O destino ainda não foi todo reparado (o servidor não responde); isso "
                                             "será tentado de novo.");
    EXPECT_LT(run.held, run.bound) << "bound " << run.bound.count() << " ms";
    EXPECT_FALSE(run.registered_after);
    EXPECT_TRUE(run.journal_kept);
  }
}

// A file name with a line break is one log line, never two.
TEST_F(SftpRun, FileNameWithALineBreakIsOneLogLine) {
  testing::writeFile(source() / "forjado\n[12:00:00] [CONCLUÍDO] tudo certo", "x");
  const RunOutput r = run(job());
  EXPECT_EQ(r.record.result, RunResult::Success) << r.record.message;
  // rclone itself names it with U+240A for the line break.
  const auto copied = std::count_if(r.lines.begin(), r.lines.end(), [](const std::string& l) {
    return l.starts_with("forjado") && l.ends_with("[12:00:00] [CONCLUÍDO] tudo certo: Copied (new)") &&
           l.find('\n') == std::string::npos;
  });
  EXPECT_EQ(copied, 1) << ::testing::PrintToString(r.lines);
  for (const std::string& line : r.lines) EXPECT_FALSE(line.starts_with("[12:00:00]")) << line;
}

}  // namespace
}  // namespace quelmira
