/*
 * Pins the exact text of byte counts on both sides of each unit change, and only the shape of the
 * clock text.
 */
#include "model/text_format.hpp"

#include <cstdint>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace quelmira {
namespace {

TEST(FormatSize, MegabytesBelowOneGibibyteAndGigabytesFromIt) {
  // The unit follows the raw count, not the rounded figure: 1073741823 / 1048576 is 1023.999…,
  // printed as 1024.0 MB.
  const std::vector<std::pair<std::uint64_t, std::string>> cases{
      {0, "0.0 MB"},
      {157286400, "150.0 MB"},
      {1073741823, "1024.0 MB"},
      {1073741824, "1.0 GB"},
      {1288490189, "1.2 GB"},
      {13107200, "12.5 MB"},
      {18446744073709551615ULL, "17179869184.0 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(formatSize(bytes), text) << bytes;
}

TEST(EntrySizeText, BytesThenKilobytesThenAsFormatSize) {
  // Signed counts here; 1048575 / 1024 likewise rounds up to 1024.0 without moving on to MB.
  const std::vector<std::pair<std::int64_t, std::string>> cases{
      {0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1048575, "1024.0 KB"}, {1048576, "1.0 MB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(entrySizeText(bytes), text) << bytes;
}

TEST(LogTimestamp, HoursMinutesSeconds) {
  // regex_match must cover the whole string, so a date or fraction would fail.
  EXPECT_TRUE(std::regex_match(logTimestamp(), std::regex(R"(\d\d:\d\d:\d\d)")));
}

}  // namespace
}  // namespace quelmira
