/*
 * Grows the log behind the jobs page and checks that its live panel shows a capped, newest-first
 * tail and disappears when the log is empty.
 */
#include <gtest/gtest.h>

#include "jobs_page_fixture.hpp"

namespace quelmira::ui {
namespace {

TEST_F(JobsPageTest, LivePanelShowsTheTwelveNewestLinesNewestFirst) {
  for (int i = 1; i <= 30; ++i) log.push_back("line " + std::to_string(i) + ";");
  driver.frames(2);
  std::vector<std::string> shown;
  for (const auto* item : driver.findAll("line ")) shown.push_back(item->label);
  // With 30 lines and 12 shown, the last one is 30 - 12 + 1 = 19.
  ASSERT_EQ(shown.size(), 12u);
  EXPECT_EQ(shown.front(), "line 30;");
  EXPECT_EQ(shown.back(), "line 19;");
}

TEST_F(JobsPageTest, LivePanelIsAbsentForAnEmptyLog) {
  EXPECT_FALSE(driver.has("live_log_panel"));
  log.push_back("[10:00:00] [INFO] only");
  driver.frames(1);
  EXPECT_TRUE(driver.has("live_log_panel"));
  EXPECT_EQ(driver.findAll("[INFO] only").size(), 1u);
}

}  // namespace
}  // namespace quelmira::ui
