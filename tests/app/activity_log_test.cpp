/*
 * Checks how the activity log treats its two kinds of line: output lines are skipped when already
 * present and push out the oldest entries at the bound, while plain lines go in unconditionally.
 */
#include "app/activity_log.hpp"

#include <gtest/gtest.h>

namespace quelmira {
namespace {

// Numbering starts at 1, so the front line tells how many entries were pushed out.
ActivityLog logOf(int count) {
  ActivityLog log;
  for (int i = 1; i <= count; ++i) log.appendLogLine("line " + std::to_string(i));
  return log;
}

TEST(ActivityLog, OutputLinesKeepTheLogAtItsBound) {
  ActivityLog at99 = logOf(99);
  at99.appendOutputLines({"new"});
  EXPECT_EQ(at99.size(), 100U);
  EXPECT_EQ(at99.lines().front(), "line 1");

  ActivityLog at100 = logOf(100);
  at100.appendOutputLines({"new"});
  EXPECT_EQ(at100.size(), 100U);
  EXPECT_EQ(at100.lines().front(), "line 2");
  EXPECT_EQ(at100.lines().back(), "new");

  // Other lines always go in and the log then keeps its larger length.
  at100.appendLogLine("[FALHA] finished");
  EXPECT_EQ(at100.size(), 101U);
  at100.appendOutputLines({"more", "and more"});
  EXPECT_EQ(at100.size(), 101U);
  EXPECT_EQ(at100.lines().front(), "line 4");
}

TEST(ActivityLog, OutputLineAlreadyAnywhereInTheLogIsSkipped) {
  ActivityLog log = logOf(50);
  log.appendOutputLines({"line 1", "fresh", "fresh", "line 50"});
  EXPECT_EQ(log.size(), 51U);
  EXPECT_EQ(log.lines().back(), "fresh");
}

TEST(ActivityLog, ALinePushedOutCanComeBackAndDuplicatesAreCounted) {
  ActivityLog log;
  log.appendLogLine("dup");
  log.appendLogLine("dup");  // plain lines may repeat
  // Two copies of "dup" and 98 others fill the log to exactly 100, so each accepted output line
  // now pushes one out.
  for (int i = 0; i < 98; ++i) log.appendLogLine("x" + std::to_string(i));
  EXPECT_FALSE(log.appendOutputLine("dup"));
  EXPECT_TRUE(log.appendOutputLine("a"));  // pushes out the first "dup"
  EXPECT_FALSE(log.appendOutputLine("dup")) << "the second copy is still in the log";
  EXPECT_TRUE(log.appendOutputLine("b"));  // pushes out the second
  EXPECT_TRUE(log.appendOutputLine("dup"));

  ActivityLog copy = log;
  EXPECT_FALSE(copy.appendOutputLine("b"));
  EXPECT_EQ(copy.lines(), log.lines());
}

}  // namespace
}  // namespace quelmira
