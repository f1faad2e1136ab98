/*
 * Runs generated log text through the splitter, the parser, the channel and the log on a single
 * thread, in chunks as a pipe would deliver them. Each accepted line posts one snapshot, and
 * apply() drains them after each chunk. The fixture computes the expected texts separately, so
 * lost, repeated or reordered lines show up.
 */
#include <gtest/gtest.h>

#include "log_fixture.hpp"
#include "rclone/activity_log.hpp"
#include "rclone/backup.hpp"
#include "rclone/process.hpp"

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
  // These lines are the oldest, so the bound must have pushed them out by the end.
  for (int i = 0; i < 3; ++i) log.appendLogLine("[00:00:00] [INFO] start-up " + std::to_string(i));

  std::size_t events = 0;
  std::size_t delivered = 0;
  std::optional<BackupProgress> live;
  auto apply = [&] {
    for (auto& event : receiver.drain()) {
      auto& progress = event.get<WorkerEvent::JobProgress>()->progress;
      ++events;
      delivered += progress.log_lines.size();
      // The lines are moved out before the snapshot is kept in live, which is why live ends with
      // none.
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
    // Adds 1 or 0: blank and invalid UTF-8 lines must post no event.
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
    // substr(11) skips the "[HH:MM:SS] " stamp. The log holds the newest lines, so entry k matches
    // the expected text k places into the final log.size() ones.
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
