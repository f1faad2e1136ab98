#pragma once
// A backup whose server freezes (SIGSTOP) in the middle of an upload: a
// 100 MiB file and a few small ones, slowed to 10 MB/s, to `rclone serve
// sftp` or `webdav` on the loopback interface; the server is frozen once
// the big file's first bytes are there. Shared by the engine's test (small
// time-outs) and the benchmark (the defaults).
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "rclone/backup.hpp"
#include "rclone/process_registry.hpp"
#include "rclone/run_journal.hpp"
#include "rclone_servers.hpp"
#include "run_output.hpp"
#include "test_env.hpp"

namespace quelmira::testing {

struct FrozenRun {
  RunOutput output;
  std::chrono::steady_clock::duration held{};  // from the freeze to the run's end
  std::chrono::milliseconds bound{};           // the silence limit of its time-outs plus the stop's grace
  bool registered_after = true;                // its rclone still in the registry once the run ended
  bool journal_kept = false;                   // its journal left for the next run to repair from
};

// `adjust` changes the request (its time-outs) before the run starts.
template <class Server>
FrozenRun runWithServerFrozen(const std::function<void(BackupRequest&)>& adjust = {}) {
  TempDir dir;
  Server server;
  ScopedEnv env;
  env.set("RCLONE_CONFIG", server.configPath().string());
  const std::filesystem::path source = dir.path() / "origem";
  std::filesystem::create_directories(source);
  {
    std::ofstream big(source / "grande.bin", std::ios::binary);
    big.seekp((100 << 20) - 1);
    big.put('x');
  }
  for (int i = 0; i < 8; ++i) writeFile(source / ("f" + std::to_string(i) + ".txt"), "x");
  BackupJob job = newJob("Docs", source.string(), server.remoteName(), "dest", BackupMode::Copy);
  job.id = "frozen-job";
  job.verify_after_backup = false;
  job.bandwidth_limit = "10 MB/s";
  EventLog log;
  BackupRequest request = makeBackupRequest(job, {}, "rclone", log.channel.first, log.repaint());
  if (adjust) adjust(request);
  FrozenRun run;
  run.bound = serverSilenceLimit(request.connect_timeout, request.idle_timeout) + kStopGrace;
  std::thread worker(runBackup, std::move(request));
  const std::filesystem::path copied = server.servedDir() / "dest" / "grande.bin";
  for (int i = 0; i < 3000; ++i) {
    std::error_code ec;
    if (std::filesystem::file_size(copied, ec) > 0 && !ec) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  server.pause();
  const auto frozen = std::chrono::steady_clock::now();
  worker.join();
  run.held = std::chrono::steady_clock::now() - frozen;
  server.resume();
  run.output = collect(log);
  run.registered_after = ProcessRegistry::global().lookup(job.id).has_value();
  run.journal_kept = std::filesystem::exists(runJournalPath(job.id));
  // The server goes with this function: nothing is left to repair.
  endRunJournal(job.id);
  return run;
}

}  // namespace quelmira::testing
