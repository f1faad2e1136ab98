#pragma once
// BackupApp built on a private HOME and drawn by the headless UI driver.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/backup_app.hpp"
#include "headless_host.hpp"
#include "model/storage.hpp"
#include "temp_env.hpp"
#include "ui_driver.hpp"

namespace quelmira::testing {

class AppFixture : public ::testing::Test {
 protected:
  // Builds the application (after the test prepared files and variables)
  // and draws until the start-up look-up of rclone has answered.
  void start() {
    startWithoutWaiting();
    EXPECT_TRUE(pumpUntil([&] { return !app->rcloneChecking(); }));
    driver.frames(2);
  }
  void startWithoutWaiting() {
    app = std::make_unique<BackupApp>(host, processEnvironment(), updater);
    driver.setBody([this] { app->frame(); });
    driver.frames(1);
  }

  // Draws frames until `done` holds or `seconds` pass.
  bool pumpUntil(const std::function<bool()>& done, double seconds = 30) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      driver.frames(1);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  const BackupJob* job(const std::string& id) const {
    for (const auto& j : app->jobs)
      if (j.id == id) return &j;
    return nullptr;
  }

  bool logHas(std::string_view text) const {
    for (const auto& line : app->activityLog.lines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  // Release checks go to a closed loopback port unless a test points them
  // at a server of its own.
  static UpdaterConfig offlineUpdater() {
    UpdaterConfig config = builtInUpdaterConfig();
    config.api_base_url = "https://127.0.0.1:9/api/v4";
    config.project_web_url = "https://127.0.0.1:9/quelmira/quelmira-backup-utility";
    return config;
  }

  TempEnv env;
  UpdaterConfig updater = offlineUpdater();
  UiDriver driver;
  HeadlessHost host;
  std::unique_ptr<BackupApp> app;
};

// Without rclone on PATH, so nothing external runs.
class NoRcloneFixture : public AppFixture {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(env.root() / "emptybin");
    env.set("PATH", (env.root() / "emptybin").string());
  }
};

// A local rclone remote "local" and a small source tree under src/, with
// jobs that copy it to a folder of their own.
class LocalRemoteFixture : public AppFixture {
 protected:
  void SetUp() override {
    std::ofstream(env.root() / "rclone.conf") << "[local]\ntype = local\n";
    std::filesystem::create_directories(env.root() / "src/sub");
    std::ofstream(env.root() / "src/a.txt") << "alpha\n";
    std::ofstream(env.root() / "src/sub/b.txt") << "beta\n";
  }

  // A copy job named job_name_prefix + id, into dest-<id>.
  BackupJob makeJob(const std::string& id, const std::filesystem::path& source) const {
    BackupJob j = newJob(job_name_prefix + id, source.string(), "local", (env.root() / ("dest-" + id)).string(),
                         BackupMode::Copy);
    j.id = id;
    return j;
  }

  // A 4 MiB file that rclone, limited by RCLONE_BWLIMIT, copies slowly.
  void makeSlowSource() {
    env.set("RCLONE_BWLIMIT", "16k");
    std::ofstream big(env.root() / "src/big.bin", std::ios::binary);
    const std::string block(64 * 1024, 'x');
    for (int i = 0; i < 64; ++i) big << block;
  }

  std::string job_name_prefix = "Teste ";
};

}  // namespace quelmira::testing
