/*
 * Pins how instants and offsets become RFC 3339 text and back. The utc helper builds expected
 * instants from calendar fields without the parser, so formatting and parsing are each checked
 * against an independent value. The cases cover fraction width, offsets, malformed text, the range
 * of accepted years and the process time zone.
 */
#include "model/datetime.hpp"

#include <ctime>

#include <gtest/gtest.h>

#include "test_env.hpp"

namespace quelmira {
namespace {

using namespace std::chrono;

UtcInstant utc(int y, unsigned mo, unsigned d, int h, int mi, int s, long long ns = 0) {
  return UtcInstant{sys_days{year{y} / month{mo} / day{d}}.time_since_epoch() + hours{h} +
                    minutes{mi} + seconds{s} + nanoseconds{ns}};
}

TEST(DateTime, FormatsFractionOnlyWhenNeededAndOffsets) {
  const UtcInstant base = utc(2025, 3, 14, 12, 30, 5);
  // The fraction takes three, six or nine digits, the shortest that loses nothing: 100 ns is no
  // whole number of microseconds, so it needs all nine. The fields show local time, so 12:30:05
  // UTC at +05:45 prints as 18:15:05.
  const std::pair<DateTime, std::string> cases[] = {
      {{base + milliseconds{250}, -3 * 3600}, "2025-03-14T09:30:05.250-03:00"},
      {{base, 0}, "2025-03-14T12:30:05Z"},
      {{base + microseconds{1}, 0}, "2025-03-14T12:30:05.000001Z"},
      {{base + nanoseconds{123456789}, 0}, "2025-03-14T12:30:05.123456789Z"},
      {{base + nanoseconds{100}, 0}, "2025-03-14T12:30:05.000000100Z"},
      {{base + microseconds{120}, 0}, "2025-03-14T12:30:05.000120Z"},
      {{base, 5 * 3600 + 45 * 60}, "2025-03-14T18:15:05+05:45"},
      {{base, -(9 * 3600 + 30 * 60)}, "2025-03-14T03:00:05-09:30"},
      {{utc(2024, 12, 31, 23, 0, 0), 3600}, "2025-01-01T00:00:00+01:00"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(formatRfc3339(value), text);
    const auto parsed = parseRfc3339(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(*parsed, value) << text;
  }
}

TEST(DateTime, ParsesAnyRfc3339Form) {
  // Digits past the ninth are dropped, not rounded. An offset is subtracted to reach UTC, so
  // 23:59:59 at -23:59 lands on 23:58:59 the next day, which is 1 March after the leap day. A leap
  // second reads as the first second of the following minute.
  const std::pair<std::string, UtcInstant> cases[] = {
      {"2025-03-14t09:30:05z", utc(2025, 3, 14, 9, 30, 5)},
      {"2025-03-14 09:30:05+00:00", utc(2025, 3, 14, 9, 30, 5)},
      {"2025-03-14T09:30:05.5-03:00", utc(2025, 3, 14, 12, 30, 5, 500'000'000)},
      {"2025-03-14T09:30:05.1234567891234Z", utc(2025, 3, 14, 9, 30, 5, 123'456'789)},
      {"2024-02-29T23:59:59-23:59", utc(2024, 3, 1, 23, 58, 59)},
      {"2016-12-31T23:59:60Z", utc(2017, 1, 1, 0, 0, 0)},
  };
  for (const auto& [text, instant] : cases) {
    const auto parsed = parseRfc3339(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(parsed->instant, instant) << text;
  }
}

TEST(DateTime, RejectsMalformedText) {
  for (const char* text : {"", "2025-03-14", "2025-03-14T09:30:05", "2025-03-14T09:30Z",
                           "2025-3-14T09:30:05Z", "2025-02-29T09:30:05Z", "2025-13-01T00:00:00Z",
                           "2025-03-14T24:00:00Z", "2025-03-14T09:60:00Z", "2025-03-14T09:30:05.Z",
                           "2025-03-14T09:30:05+0300", "2025-03-14T09:30:05+24:00",
                           "2025-03-14T09:30:05Z ", "2025-03-14X09:30:05Z", "２０２５-03-14T09:30:05Z"}) {
    EXPECT_FALSE(parseRfc3339(text).has_value()) << text;
  }
}

TEST(DateTime, RejectsInstantsOutsideTheRepresentableYears) {
  // The limit applies to the UTC instant, not to the written year: 1678-01-01T00:00 at +00:01 is
  // still 1677 in UTC, and the leap second ending 2261 rolls over into 2262.
  for (const char* text : {"2300-01-01T00:00:00Z", "3996-07-09T12:00:00Z", "9999-12-31T23:59:59Z",
                           "1677-12-31T23:59:59Z", "0000-01-01T00:00:00Z", "2261-12-31T23:59:60Z",
                           "1678-01-01T00:00:00+00:01"}) {
    EXPECT_FALSE(parseRfc3339(text).has_value()) << text;
  }
  for (const char* text : {"1678-01-01T00:00:00Z", "2261-12-31T23:59:59.999999999Z", "2261-12-31T20:00:00-03:59"}) {
    EXPECT_TRUE(parseRfc3339(text).has_value()) << text;
  }
}

TEST(DateTime, OffsetWithSecondsIsWrittenInWholeMinutesAtTheSameInstant) {
  // Sao Paulo's local mean time, -03:06:28, in force until 1914.
  const DateTime value{utc(1900, 1, 1, 0, 0, 0), -(3 * 3600 + 6 * 60 + 28)};
  // The offset of -11188 seconds is cut toward zero to -03:06, and the local time is computed from
  // that cut offset: midnight minus 3:06 is 20:54:00, not 20:53:32. Text and offset therefore
  // still name the same instant.
  EXPECT_EQ(formatRfc3339(value), "1899-12-31T20:54:00-03:06");
  EXPECT_EQ(formatRfc3339({utc(1900, 1, 1, 0, 0, 0, 500), 5 * 3600 + 53 * 60 + 20}),
            "1900-01-01T05:53:00.000000500+05:53");
  EXPECT_EQ(formatRfc3339({utc(1900, 1, 1, 0, 0, 0), 59}), "1900-01-01T00:00:00Z");
  const auto reread = parseRfc3339(formatRfc3339(value));
  ASSERT_TRUE(reread.has_value());
  EXPECT_EQ(reread->instant, value.instant);
}

TEST(DateTime, LocalOffsetFollowsTheTimeZone) {
  testing::ScopedEnv env;
  // POSIX zone strings count hours west of UTC, so the 3 here means UTC-3. Each change of TZ is
  // followed by tzset, because the C library may otherwise keep the zone it loaded before.
  env.set("TZ", "<-03>3");
  ::tzset();
  const UtcInstant instant = utc(2025, 3, 14, 12, 30, 5);
  EXPECT_EQ(toLocal(instant).utc_offset_seconds, -3 * 3600);
  EXPECT_EQ(formatRfc3339(toLocal(instant)), "2025-03-14T09:30:05-03:00");

  env.set("TZ", "UTC0");
  ::tzset();
  EXPECT_EQ(formatRfc3339(toLocal(instant)), "2025-03-14T12:30:05Z");
  env.unset("TZ");
  ::tzset();
}

}  // namespace
}  // namespace quelmira
