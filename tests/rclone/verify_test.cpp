// The check after a run and the removal of cut files after a stop, against
// real rclone: a local remote, `rclone serve sftp` and `rclone serve webdav`.
#include "rclone/verify.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "rclone/process.hpp"
#include "rclone/process_registry.hpp"
#include "rclone_servers.hpp"
#include "run_output.hpp"
#include "test_env.hpp"

namespace quelmira {
namespace {
namespace fs = std::filesystem;
using testing::RcloneConfig;
using testing::SftpServer;

enum class Backend { Local, Sftp };

class Verify : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    fs::create_directories(source() / "pasta");
    testing::writeFile(source() / "a.txt", "conteúdo a");
    testing::writeFile(source() / "pasta" / "b.txt", "conteúdo b");
    if (GetParam() == Backend::Sftp) {
      server_.emplace();
      config_.emplace(server_->configPath());
      destination_ = server_->servedDir() / "dest";
      target_ = server_->remote("dest");
    } else {
      config_.emplace(dir_ / "rclone.conf");
      ASSERT_TRUE(config_->addRemote("local", "local"));
      destination_ = dir_ / "dest";
      target_ = "local:" + destination_.string();
    }
    env_.set("RCLONE_CONFIG", config_->path().string());
    // A crypt remote over the destination's remote, whose files land in
    // "<destination>-crypt".
    ASSERT_TRUE(config_->addRemote("cofre", "crypt", {{"remote", target_ + "-crypt"}, {"password", "segredo"}}));
  }

  fs::path source() const { return dir_ / "src"; }

  void rclone(std::vector<std::string> args) {
    const CommandResult result = runCommand("rclone", args);
    ASSERT_TRUE(result.succeeded()) << result.stderr_bytes;
  }

  VerifyRequest request(BackupMode mode = BackupMode::Copy) const {
    VerifyRequest r;
    r.rclone_path = "rclone";
    r.source = source().string();
    r.target = target_;
    r.mode = mode;
    r.registry_key = "verificacao-teste";
    return r;
  }

  testing::TempDir dir_;
  testing::ScopedEnv env_;
  std::optional<SftpServer> server_;
  std::optional<RcloneConfig> config_;
  fs::path destination_;  // where the destination's files are on disk
  std::string target_;
};

TEST_P(Verify, AWholeCopyIsVerified) {
  rclone({"copy", source().string(), target_});
  const RunVerification v = verifyBackup(request());
  EXPECT_EQ(v.kind, RunVerification::Kind::Verified) << v.message;
  // Local files and the sftp server have hashes in common.
  EXPECT_EQ(v.compared, RunVerification::Compared::Hashes);
  EXPECT_EQ(v.differences, 0U);
  EXPECT_TRUE(v.paths.empty());
}

// Same size, other content: only a hash tells them apart (the sftp server
// answers md5 and sha1, so the check compares hashes there too).
TEST_P(Verify, ContentChangedAtTheDestinationIsADifference) {
  rclone({"copy", source().string(), target_});
  testing::writeFile(destination_ / "pasta" / "b.txt", "conteúdo B");
  fs::remove(destination_ / "a.txt");
  const RunVerification v = verifyBackup(request());
  EXPECT_EQ(v.kind, RunVerification::Kind::Differences);
  EXPECT_EQ(v.differences, 2U);
  EXPECT_EQ(v.paths, (std::vector<std::string>{"a.txt", "pasta/b.txt"}));
}

TEST_P(Verify, FilesOnlyAtTheDestinationCountForSyncButNotForCopy) {
  rclone({"copy", source().string(), target_});
  testing::writeFile(destination_ / "só no destino.txt", "x");
  EXPECT_EQ(verifyBackup(request(BackupMode::Copy)).kind, RunVerification::Kind::Verified);
  const RunVerification v = verifyBackup(request(BackupMode::Sync));
  EXPECT_EQ(v.kind, RunVerification::Kind::Differences);
  EXPECT_EQ(v.paths, (std::vector<std::string>{"só no destino.txt"}));
}

// A plain check could only compare sizes with a crypt remote; cryptcheck
// sees a same-size change of an encrypted file.
TEST_P(Verify, ACryptDestinationIsComparedByItsEncryptedHashes) {
  rclone({"copy", source().string(), "cofre:"});
  VerifyRequest r = request();
  r.target = "cofre:";
  r.crypt = true;
  const RunVerification whole = verifyBackup(r);
  EXPECT_EQ(whole.kind, RunVerification::Kind::Verified) << whole.message;

  // The encrypted a.txt is the only file at the top of the crypt folder.
  fs::path encrypted;
  for (const auto& entry : fs::directory_iterator(destination_.string() + "-crypt")) {
    if (entry.is_regular_file()) encrypted = entry.path();
  }
  ASSERT_FALSE(encrypted.empty());
  std::string bytes = testing::readFile(encrypted);
  bytes[bytes.size() - 1] ^= 0x01;
  testing::writeFile(encrypted, bytes);
  const RunVerification changed = verifyBackup(r);
  EXPECT_EQ(changed.kind, RunVerification::Kind::Differences);
  EXPECT_EQ(changed.paths, (std::vector<std::string>{"a.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Backends, Verify, ::testing::Values(Backend::Local, Backend::Sftp),
                         [](const auto& info) { return info.param == Backend::Local ? "Local" : "Sftp"; });

TEST(VerifyFile, ASingleFileSourceIsComparedWithItsCopy) {
  testing::TempDir dir;
  testing::writeFile(dir / "único.txt", "um");
  fs::create_directories(dir / "dest");
  VerifyRequest r;
  r.rclone_path = "rclone";
  r.source = (dir / "único.txt").string();
  r.target = (dir / "dest").string();
  EXPECT_EQ(verifyBackup(r).paths, (std::vector<std::string>{"único.txt"}));
  testing::writeFile(dir / "dest" / "único.txt", "um");
  EXPECT_EQ(verifyBackup(r).kind, RunVerification::Kind::Verified);

}

// The webdav server has no hash in common with a local folder: the check
// compares sizes.
TEST(VerifyWebdav, SizesAreComparedWithoutACommonHash) {
  testing::TempDir dir;
  testing::ScopedEnv env;
  testing::WebdavServer server;
  env.set("RCLONE_CONFIG", server.configPath().string());
  fs::create_directories(dir / "src");
  testing::writeFile(dir / "src" / "a.txt", "aaaa");
  ASSERT_TRUE(runCommand("rclone", {"copy", (dir / "src").string(), server.remote("dest")}).succeeded());
  VerifyRequest r;
  r.rclone_path = "rclone";
  r.source = (dir / "src").string();
  r.target = server.remote("dest");
  EXPECT_EQ(verifyBackup(r).kind, RunVerification::Kind::Verified);
  testing::writeFile(server.servedDir() / "dest" / "a.txt", "aaa");
  EXPECT_EQ(verifyBackup(r).paths, (std::vector<std::string>{"a.txt"}));
}

// Tampered bytes of the same size at a WebDAV destination: without a hash
// in common the check is never a plain "Verificado". Comparing sizes says
// so ("Verificado (tamanho e data)"); reading the copies back finds the
// change. A crypt remote over the server (cryptcheck has no hashes there)
// is compared the same two ways.
TEST(VerifyWebdav, WithoutACommonHashTheJobsLevelSaysWhatWasCompared) {
  using Compared = RunVerification::Compared;
  testing::TempDir dir;
  testing::ScopedEnv env;
  testing::WebdavServer server;
  env.set("RCLONE_CONFIG", server.configPath().string());
  ASSERT_TRUE(server.addRemote("cofre", "crypt", {{"remote", server.remote("cifrado")}, {"password", "segredo"}}));
  fs::create_directories(dir / "src");
  testing::writeFile(dir / "src" / "a.txt", "conteúdo original");
  for (const std::string& target : {server.remote("dest"), std::string("cofre:")}) {
    ASSERT_TRUE(runCommand("rclone", {"copy", (dir / "src").string(), target}).succeeded());
  }
  const auto check = [&](const std::string& target, VerifyLevel level) {
    VerifyRequest r;
    r.rclone_path = "rclone";
    r.source = (dir / "src").string();
    r.target = target;
    r.crypt = target == "cofre:";
    r.level = level;
    return verifyBackup(r);
  };
  struct Case {
    std::string target;
    VerifyLevel level;
    Compared compared;
  };
  const std::vector<Case> cases{
      {server.remote("dest"), VerifyLevel::SizeAndTime, Compared::SizeAndTime},
      {server.remote("dest"), VerifyLevel::Content, Compared::Content},
      {"cofre:", VerifyLevel::SizeAndTime, Compared::SizeAndTime},
      {"cofre:", VerifyLevel::Content, Compared::Content},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target + " " + std::string(toString(c.level)));
    const RunVerification whole = check(c.target, c.level);
    EXPECT_EQ(whole.kind, RunVerification::Kind::Verified) << whole.message;
    EXPECT_EQ(whole.compared, c.compared);
  }
  EXPECT_EQ(verifiedLabel(Compared::SizeAndTime), "Verificado (tamanho e data)");
  EXPECT_EQ(verifiedLabel(Compared::Content), "Verificado (conteúdo)");

  // Same size, other bytes, behind the server's back.
  testing::writeFile(server.servedDir() / "dest" / "a.txt", "CONTEÚDO ORIGINAL");
  fs::path encrypted;
  for (const auto& entry : fs::directory_iterator(server.servedDir() / "cifrado")) encrypted = entry.path();
  ASSERT_FALSE(encrypted.empty());
  std::string bytes = testing::readFile(encrypted);
  bytes[bytes.size() - 1] ^= 0x01;
  testing::writeFile(encrypted, bytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target + " " + std::string(toString(c.level)));
    const RunVerification v = check(c.target, c.level);
    EXPECT_EQ(v.compared, c.compared);
    if (c.level == VerifyLevel::SizeAndTime) {
      // Only the sizes were compared, and the result says so.
      EXPECT_EQ(v.kind, RunVerification::Kind::Verified) << v.message;
    } else {
      EXPECT_NE(v.kind, RunVerification::Kind::Verified);
    }
  }
  const RunVerification read_back = check(server.remote("dest"), VerifyLevel::Content);
  EXPECT_EQ(read_back.kind, RunVerification::Kind::Differences);
  EXPECT_EQ(read_back.paths, std::vector<std::string>{"a.txt"});
}

// A whole backup to the WebDAV server: its result names what the check
// compared, and the content level turns a tampered copy the run did not
// replace (same size; the server keeps no times) into an error.
TEST(VerifyWebdav, ABackupsResultSaysWhatItsCheckCompared) {
  testing::TempDir dir;
  testing::ScopedEnv env;
  testing::WebdavServer server;
  env.set("RCLONE_CONFIG", server.configPath().string());
  fs::create_directories(dir / "src");
  testing::writeFile(dir / "src" / "a.txt", "conteúdo original");
  testing::writeFile(dir / "src" / "b.txt", "outro");
  BackupJob job = newJob("Docs", (dir / "src").string(), "webdav_test", "dest", BackupMode::Copy);
  job.id = "webdav-job";
  testing::RunOutput r = testing::runJob(job);
  ASSERT_EQ(r.record.result, RunResult::Success) << r.record.message;
  EXPECT_NE(r.record.message.find(" Verificado (tamanho e data): "), std::string::npos) << r.record.message;
  EXPECT_EQ(r.record.message.find("Verificado:"), std::string::npos) << r.record.message;

  testing::writeFile(server.servedDir() / "dest" / "a.txt", "CONTEÚDO ORIGINAL");
  job.verify_level = VerifyLevel::Content;
  r = testing::runJob(job);
  EXPECT_EQ(r.record.result, RunResult::CompletedWithErrors) << r.record.message;
  ASSERT_TRUE(r.record.verification);
  EXPECT_EQ(r.record.verification->compared, RunVerification::Compared::Content);
  EXPECT_EQ(r.record.verification->paths, std::vector<std::string>{"a.txt"});
  ASSERT_FALSE(r.record.problems.empty());
  EXPECT_EQ(r.record.problems[0].path, "a.txt");

  testing::writeFile(server.servedDir() / "dest" / "a.txt", "conteúdo original");
  r = testing::runJob(job);
  ASSERT_EQ(r.record.result, RunResult::Success) << r.record.message;
  EXPECT_NE(r.record.message.find(" Verificado (conteúdo): "), std::string::npos) << r.record.message;
}

// rclone ends with 1 both for differences and for a check it could not
// make: a failure names rclone's reason.
TEST(VerifyFailure, ACheckThatCouldNotBeMadeIsAFailure) {
  testing::TempDir dir;
  testing::ScopedEnv env;
  env.set("RCLONE_CONFIG", (dir / "rclone.conf").string());
  fs::create_directories(dir / "src");
  testing::writeFile(dir / "src" / "a.txt", "a");
  struct Case {
    std::string rclone_path;
    std::string source;
    std::string target;
    std::string message;
  };
  const std::vector<Case> cases{
      {"rclone", (dir / "src").string(), "inexistente:dest",
       "Não foi possível verificar o backup: Failed to create file system for \"inexistente:dest\": didn't find "
       "section in config file"},
      {"rclone", (dir / "sumiu").string(), (dir / "dest").string(),
       "Não foi possível verificar o backup: Failed to check: directory not found"},
      {(dir / "sem-rclone").string(), (dir / "src").string(), (dir / "dest").string(),
       "Não foi possível verificar o backup: arquivo ou pasta não encontrado"},
  };
  for (const Case& c : cases) {
    VerifyRequest r;
    r.rclone_path = c.rclone_path;
    r.source = c.source;
    r.target = c.target;
    bool stopped = true;
    const RunVerification v = verifyBackup(r, &stopped);
    EXPECT_EQ(v.kind, RunVerification::Kind::Failed) << c.target;
    EXPECT_EQ(v.message, c.message);
    EXPECT_FALSE(stopped);
  }
}

// A frozen server holds the check until its time-outs; a stop ends it
// instead, whether it comes during the check or before it started.
TEST(VerifyStop, AStopEndsTheCheck) {
  testing::TempDir dir;
  testing::ScopedEnv env;
  SftpServer server;
  env.set("RCLONE_CONFIG", server.configPath().string());
  fs::create_directories(dir / "src");
  testing::writeFile(dir / "src" / "a.txt", "a");
  server.pause();

  VerifyRequest r;
  r.rclone_path = "rclone";
  r.source = (dir / "src").string();
  r.target = server.remote("dest");
  r.registry_key = "verificacao-parada";
  std::thread stopper([&] {
    while (!ProcessRegistry::global().lookup(r.registry_key)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ProcessRegistry::global().cancelJob(r.registry_key);
  });
  bool stopped = false;
  RunVerification v = verifyBackup(r, &stopped);
  stopper.join();
  EXPECT_TRUE(stopped);
  EXPECT_EQ(v.kind, RunVerification::Kind::Failed);
  EXPECT_EQ(v.message, "Não foi possível verificar o backup: a verificação foi interrompida");

  const std::atomic<bool> stop_requested{true};
  r.stop_requested = &stop_requested;
  stopped = false;
  v = verifyBackup(r, &stopped);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(v.kind, RunVerification::Kind::Failed);
  EXPECT_EQ(ProcessRegistry::global().size(), 0U);
}

}  // namespace
}  // namespace quelmira
