/*
 * Feeds a line splitter uneven chunks and checks which lines reach the callback before and after
 * finish.
 */
#include "rclone/text_lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quelmira {
namespace {

TEST(LineSplitter, JoinsLinesAcrossChunksAndKeepsTheUnterminatedLast) {
  LineSplitter splitter;
  std::vector<std::string> lines;
  auto collect = [&](std::string_view line) { lines.emplace_back(line); };
  splitter.push("ab", collect);
  splitter.push("c\nd\n\ne", collect);
  splitter.push("f", collect);
  // No newline has followed "e" or "f" yet, so "ef" is still held back.
  EXPECT_EQ(lines, (std::vector<std::string>{"abc", "d", ""}));
  splitter.finish(collect);
  EXPECT_EQ(lines, (std::vector<std::string>{"abc", "d", "", "ef"}));
}

}  // namespace
}  // namespace quelmira
