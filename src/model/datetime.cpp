/*
 * Converts between instants, wall-clock fields and RFC 3339 text. A DateTime pairs a UTC instant
 * with an offset; the wall clock is derived by adding that offset, so formatting goes through
 * civil(), while parsing subtracts the offset written in the text. The system's zone enters only
 * through localUtcOffset, which asks the C library for the offset in force at the given instant.
 */
#include "model/datetime.hpp"

#include <ctime>

#include <fmt/format.h>

namespace quelmira {

using namespace std::chrono;

local_time<Nanoseconds> DateTime::localTime() const {
  return local_time<Nanoseconds>{instant.time_since_epoch() + seconds{utc_offset_seconds}};
}

CivilTime DateTime::civil() const {
  const auto local = localTime();
  // Floored, not truncated, so times before 1970 fall in the right day: one second before the
  // epoch gives 1969-12-31 23:59:59, and the time of day is never negative.
  const auto day = floor<days>(local);
  const year_month_day ymd{day};
  const hh_mm_ss<Nanoseconds> tod{local - day};
  return CivilTime{static_cast<int>(ymd.year()),           static_cast<unsigned>(ymd.month()),
                   static_cast<unsigned>(ymd.day()),         static_cast<unsigned>(tod.hours().count()),
                   static_cast<unsigned>(tod.minutes().count()), static_cast<unsigned>(tod.seconds().count()),
                   tod.subseconds().count()};
}

std::int32_t localUtcOffset(UtcInstant instant) {
  // Floored as well: half a second before the epoch belongs to second -1, not 0.
  const std::time_t t = static_cast<std::time_t>(floor<seconds>(instant).time_since_epoch().count());
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return 0;
  return static_cast<std::int32_t>(tm.tm_gmtoff);
}

DateTime toLocal(UtcInstant instant) { return DateTime{instant, localUtcOffset(instant)}; }

DateTime nowLocal() { return toLocal(time_point_cast<Nanoseconds>(system_clock::now())); }

namespace {

// The text's offset has whole minutes only; an offset with seconds (local
// mean time before zones were standardised) is cut to its whole minutes,
// and the wall clock is written at that offset, so the instant stays exact.
std::int32_t writtenOffset(std::int32_t offset) { return offset - offset % 60; }

}  // namespace

std::string formatRfc3339(const DateTime& value) {
  // The fields must use the same cut offset as the suffix below. For 1172 s the remainder 32 is
  // dropped, leaving 1140: the text says +00:19 and its wall clock reads 32 s earlier than the
  // stored one.
  const CivilTime t = DateTime{value.instant, writtenOffset(value.utc_offset_seconds)}.civil();
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", t.year, t.month, t.day,
                                t.hour, t.minute, t.second);
  const auto nanos = t.nanosecond;
  if (nanos != 0) {
    // Picks the shortest exact form: 250'000'000 ns gives .250, 1'000 ns gives .000001 and 1'500
    // ns needs all nine digits, .000001500.
    if (nanos % 1'000'000 == 0) {
      out += fmt::format(".{:03}", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
      out += fmt::format(".{:06}", nanos / 1'000);
    } else {
      out += fmt::format(".{:09}", nanos);
    }
  }
  const std::int32_t offset = writtenOffset(value.utc_offset_seconds);
  if (offset == 0) {
    out += 'Z';
  } else {
    // The sign is written apart from the digits: -19800 becomes 19800, then 5 and 30, so -05:30.
    const std::int32_t magnitude = offset < 0 ? -offset : offset;
    out += fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', magnitude / 3600,
                       (magnitude / 60) % 60);
  }
  return out;
}

namespace {

// Reads exactly `count` decimal digits.
bool readDigits(std::string_view text, std::size_t& pos, int count, int& value) {
  // Checked before any indexing; `pos` moves only when all the digits were read.
  if (pos + static_cast<std::size_t>(count) > text.size()) return false;
  value = 0;
  for (int i = 0; i < count; ++i) {
    const char c = text[pos + static_cast<std::size_t>(i)];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += static_cast<std::size_t>(count);
  return true;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

std::optional<DateTime> parseRfc3339(std::string_view text) {
  std::size_t pos = 0;
  int y, mo, d, h, mi, s;
  if (!readDigits(text, pos, 4, y) || !expect(text, pos, '-') || !readDigits(text, pos, 2, mo) ||
      !expect(text, pos, '-') || !readDigits(text, pos, 2, d)) {
    return std::nullopt;
  }
  if (pos >= text.size() || (text[pos] != 'T' && text[pos] != 't' && text[pos] != ' ')) {
    return std::nullopt;
  }
  ++pos;
  if (!readDigits(text, pos, 2, h) || !expect(text, pos, ':') || !readDigits(text, pos, 2, mi) ||
      !expect(text, pos, ':') || !readDigits(text, pos, 2, s)) {
    return std::nullopt;
  }
  std::int64_t nanos = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    int digits = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // Digits past the ninth are consumed but dropped, so a finer fraction is cut, not rounded.
      if (digits < 9) nanos = nanos * 10 + (text[pos] - '0');
      ++digits;
      ++pos;
    }
    if (digits == 0) return std::nullopt;
    // Scales a short fraction to nanoseconds: .25 is read as 25 and multiplied by ten seven times,
    // giving 250'000'000.
    for (int i = digits; i < 9; ++i) nanos *= 10;
  }
  std::int32_t offset = 0;
  if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const bool negative = text[pos] == '-';
    ++pos;
    int oh, om;
    if (!readDigits(text, pos, 2, oh) || !expect(text, pos, ':') || !readDigits(text, pos, 2, om)) {
      return std::nullopt;
    }
    if (oh > 23 || om > 59) return std::nullopt;
    offset = (oh * 3600 + om * 60) * (negative ? -1 : 1);
  } else {
    // An offset or Z is required, since without one the text names no instant.
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;

  const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // ok() also refuses days the month lacks, such as 02-30. A second of 60 rolls over in the sum
  // below: 23:59:60 becomes 00:00:00 of the next day.
  if (!ymd.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;  // 60: leap second

  // Whole seconds first: a nanosecond count cannot hold every year the text can.
  const seconds utc_second = sys_days{ymd}.time_since_epoch() + hours{h} + minutes{mi} + seconds{s} -
                             seconds{offset};
  // The end is exclusive, and the fraction added afterwards is under one second, so it cannot
  // reach that end.
  if (utc_second < kFirstRepresentable.time_since_epoch() ||
      utc_second >= kEndRepresentable.time_since_epoch()) {
    return std::nullopt;
  }
  return DateTime{UtcInstant{utc_second + Nanoseconds{nanos}}, offset};
}

}  // namespace quelmira
