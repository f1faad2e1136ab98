#pragma once
// A point in time together with the UTC offset it is shown in, and its
// RFC 3339 text form.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quelmira {

using Nanoseconds = std::chrono::nanoseconds;
using UtcInstant = std::chrono::sys_time<Nanoseconds>;

// A wall-clock reading broken into its fields.
struct CivilTime {
  int year = 1970;
  unsigned month = 1, day = 1, hour = 0, minute = 0, second = 0;
  std::int64_t nanosecond = 0;
};

struct DateTime {
  UtcInstant instant{};             // the instant itself
  std::int32_t utc_offset_seconds = 0;  // offset of the local wall clock at that instant

  // Wall-clock time at the stored offset.
  std::chrono::local_time<Nanoseconds> localTime() const;
  CivilTime civil() const;

  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// The UTC offset of the system's local time zone at an instant.
std::int32_t localUtcOffset(UtcInstant instant);

// The instant expressed in the local time zone.
DateTime toLocal(UtcInstant instant);

// The current time in the local time zone.
DateTime nowLocal();

// RFC 3339 text: fraction only when non-zero (3, 6 or 9 digits, the fewest
// that are exact), "Z" for a zero offset, otherwise +HH:MM / -HH:MM.
std::string formatRfc3339(const DateTime& value);

// Accepts any RFC 3339 date-time and keeps the offset written in the text.
std::optional<DateTime> parseRfc3339(std::string_view text);

}  // namespace quelmira
