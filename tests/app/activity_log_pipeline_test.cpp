#include <gtest/gtest.h>

#include "app/activity_log.hpp"
#include "log_fixture.hpp"
#include "model/text_format.hpp"
#include "rclone/output_parser.hpp"
#include "rclone/process.hpp"
#include "rclone/registered_run.hpp"
#include "rclone/text_lines.hpp"

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace quelmira {
namespace {

// 200,000 lines of rclone log through the worker's parser, the event
// channel and the activity log's output-line rule, as a run delivers them.
TEST(LogPipeline, TwoHundredThousandLinesReachTheLogOnceAndKeepItBounded) {
  constexpr std::size_t kLines = 200000;
  auto [sender, receiver] = makeChannel<WorkerEvent>();
  BackupOutputParser parser("job", "Job");
  LineSplitter splitter;
  ActivityLog log;
  for (int i = 0; i < 3; ++i) log.appendLogLine("[00:00:00] [INFO] start-up " + std::to_string(i));

  std::size_t events = 0;
  std::size_t delivered = 0;
  std::optional<BackupProgress> live;
  auto apply = [&] {
    for (auto& event : receiver.drain()) {
      auto& progress = event.get<WorkerEvent::JobProgress>()->progress;
      ++events;
      delivered += progress.log_lines.size();
      log.appendOutputLines(std::move(progress.log_lines));
      live = std::move(progress);
    }
  };
  auto on_line = [&](std::string_view line) {
    if (parser.processLine(line)) sender.post(WorkerEvent{WorkerEvent::JobProgress{parser.takeSnapshot()}}, {});
  };

  std::string chunk;
  std::size_t expected_events = 0;
  std::vector<std::string> expected_texts;
  for (std::size_t i = 0; i < kLines; ++i) {
    testing::appendLogLine(chunk, i, kLines);
    const auto kind = testing::logLineKind(i);
    expected_events += kind != testing::LogLineKind::Blank && kind != testing::LogLineKind::InvalidUtf8;
    if (auto text = testing::expectedLogText(i, kLines); !text.empty()) expected_texts.push_back(std::move(text));
    if (chunk.size() >= 8192) {
      splitter.push(chunk, on_line);
      chunk.clear();
      apply();
    }
  }
  splitter.push(chunk, on_line);
  splitter.finish(on_line);
  apply();

  EXPECT_EQ(events, expected_events);
  EXPECT_EQ(delivered, expected_texts.size());
  ASSERT_EQ(log.size(), ActivityLog::kOutputBound);
  for (std::size_t k = 0; k < log.size(); ++k) {
    const std::string& line = log.lines()[k];
    ASSERT_EQ(line.substr(11), expected_texts[expected_texts.size() - log.size() + k]) << k;
  }
  ASSERT_TRUE(live);
  // The last statistics line is 199990, the last file line 199997.
  EXPECT_EQ(live->transferred_text, formatSize(199990ULL * 1048576) + " / " + formatSize(kLines * 1048576ULL));
  EXPECT_EQ(live->eta_text, "00:00:10");
  EXPECT_EQ(live->current_file, testing::logObject(199997));
  EXPECT_TRUE(live->log_lines.empty());
}

}  // namespace
}  // namespace quelmira

namespace quelmira {
namespace {

// rclone's log read in batches: every line in order (the last one without
// its newline too), a batch callback after the lines it covers, and the
// reading ends when the writer closes its end.
TEST(BatchedReading, EveryLineInOrderAndABatchCallAfterTheLast) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::thread writer([fd = fds[1]] {
    for (int burst = 0; burst < 5; ++burst) {
      std::string text;
      for (int i = 0; i < 300; ++i) text += "line " + std::to_string(burst * 300 + i) + "\n";
      ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string last = "sem fim de linha";
    ASSERT_EQ(::write(fd, last.data(), last.size()), static_cast<ssize_t>(last.size()));
    ::close(fd);
  });
  std::vector<std::string> lines;
  std::size_t lines_at_last_batch = 0;
  int batches = 0;
  readLinesInBatches(
      fds[0], [&](std::string_view line) { lines.emplace_back(line); },
      [&] {
        ++batches;
        lines_at_last_batch = lines.size();
      });
  writer.join();
  ::close(fds[0]);
  ASSERT_EQ(lines.size(), 1501u);
  for (int i = 0; i < 1500; ++i) ASSERT_EQ(lines[static_cast<std::size_t>(i)], "line " + std::to_string(i));
  EXPECT_EQ(lines.back(), "sem fim de linha");
  EXPECT_EQ(lines_at_last_batch, lines.size());
  EXPECT_LT(batches, 1500);  // batched, not a call per line
}

}  // namespace
}  // namespace quelmira
