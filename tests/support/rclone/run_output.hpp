#pragma once
// What a whole run told the window: its log lines and its one result.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fake_program.hpp"
#include "rclone/backup.hpp"

namespace quelmira::testing {

struct RunOutput {
  RunRecord record;
  std::vector<std::string> lines;  // log lines without their time
};

inline RunOutput collect(EventLog& log) {
  RunOutput run;
  for (const WorkerEvent& e : log.drain()) {
    if (auto* p = e.get<WorkerEvent::JobProgress>()) {
      for (const std::string& line : p->progress.log_lines) run.lines.push_back(line.substr(11));
    }
    if (auto* f = e.get<WorkerEvent::JobFinished>()) run.record = f->record;
  }
  return run;
}

// Runs `job` with `settings` on this thread, with `rclone`, to its end.
inline RunOutput runJob(const BackupJob& job, const AppSettings& settings = {}, const std::string& rclone = "rclone") {
  EventLog log;
  runBackup(makeBackupRequest(job, settings, rclone, log.channel.first, log.repaint()));
  return collect(log);
}

// Appends a line to `path` every few milliseconds for its whole life: a log
// file that keeps growing while a run uploads it.
class GrowingFile {
 public:
  explicit GrowingFile(std::filesystem::path path)
      : writer_([this, path = std::move(path)] {
          std::ofstream out(path, std::ios::app);
          while (!done_) {
            out << "linha nova do registro\n" << std::flush;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        }) {}
  ~GrowingFile() {
    done_ = true;
    writer_.join();
  }
  GrowingFile(const GrowingFile&) = delete;
  GrowingFile& operator=(const GrowingFile&) = delete;

 private:
  std::atomic<bool> done_ = false;
  std::thread writer_;
};

}  // namespace quelmira::testing
