// Lines per second and peak memory of a 200,000-line rclone JSON log going
// through the backup worker's parser, the event channel and the activity
// log's output-line rule (parse plus application-side append).
// Targets: at least 1,000,000 lines/s; peak memory under 64 MB.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "app/activity_log.hpp"
#include "log_fixture.hpp"
#include "rclone/output_parser.hpp"
#include "rclone/text_lines.hpp"
#include "test_env.hpp"

using namespace quelmira;

namespace {

constexpr std::size_t kLines = 200000;

// One pass over the log file, as a run reads rclone's standard error.
std::size_t runPipeline(const std::string& path, ActivityLog& log) {
  auto [sender, receiver] = makeChannel<WorkerEvent>();
  BackupOutputParser parser("job", "Job");
  LineSplitter splitter;
  std::optional<BackupProgress> live;
  std::size_t lines = 0;
  // A snapshot is posted only when processLine returns true, whereas `lines` counts every line.
  // The repaint handle is left empty because this same thread drains the channel after each read,
  // so nobody has to be woken.
  auto on_line = [&](std::string_view line) {
    ++lines;
    if (parser.processLine(line)) sender.post(WorkerEvent{WorkerEvent::JobProgress{parser.takeSnapshot()}}, {});
  };
  auto apply = [&] {
    for (auto& event : receiver.drain()) {
      // The result of get() is used unchecked because on_line posts nothing but JobProgress to
      // this channel.
      auto& progress = event.get<WorkerEvent::JobProgress>()->progress;
      log.appendOutputLines(std::move(progress.log_lines));
      live = std::move(progress);
    }
  };
  const int fd = ::open(path.c_str(), O_RDONLY);
  char buffer[8192];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
    splitter.push(std::string_view(buffer, static_cast<std::size_t>(n)), on_line);
    apply();
  }
  // finish() can still hand over a line after the last read, so the channel needs one more drain.
  splitter.finish(on_line);
  apply();
  ::close(fd);
  return lines;
}

}  // namespace

int main() {
  testing::TempDir dir;
  const std::string path = (dir / "rclone.log").string();
  {
    std::ofstream out(path, std::ios::binary);
    std::string chunk;
    for (std::size_t i = 0; i < kLines; ++i) {
      testing::appendLogLine(chunk, i, kLines);
      // Written out in pieces of about 64 KiB: ru_maxrss is the peak of the whole process, so
      // building the log in one string would count against the memory target.
      if (chunk.size() > 65536) {
        out << chunk;
        chunk.clear();
      }
    }
    out << chunk;
  }

  std::vector<double> rates;
  for (int round = 0; round < 7; ++round) {
    ActivityLog log;
    const auto start = std::chrono::steady_clock::now();
    const std::size_t lines = runPipeline(path, log);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // A rate counts only if every line was seen and the log ended exactly at its bound, which a
    // pipeline that lost its events would not reach.
    if (lines != kLines || log.size() != ActivityLog::kOutputBound) {
      std::fprintf(stderr, "unexpected result: %zu lines, log of %zu\n", lines, log.size());
      return 1;
    }
    rates.push_back(static_cast<double>(lines) / elapsed.count());
  }
  // Once sorted, front and back are the minimum and maximum, and index 3 of the 7 rates is the
  // median.
  std::sort(rates.begin(), rates.end());
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in KiB, so 65536 becomes 64.0, which misses the strict limit.
  const double peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  std::printf("log pipeline: %zu lines, median %.0f lines/s (min %.0f, max %.0f) [target >= 1000000]\n",
              kLines, rates[rates.size() / 2], rates.front(), rates.back());
  std::printf("log pipeline: peak memory %.1f MB [target < 64 MB]\n", peak_mb);
  std::printf("log pipeline: targets %s\n", rates[rates.size() / 2] >= 1e6 && peak_mb < 64.0 ? "met" : "MISSED");
  return 0;
}
