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

// The instants a DateTime holds: the years 1678 to 2261 in UTC, well inside
// a signed 64-bit count of nanoseconds, with room for any local offset.
inline constexpr std::chrono::sys_seconds kFirstRepresentable{
    std::chrono::sys_days{std::chrono::year{1678} / 1 / 1}};
inline constexpr std::chrono::sys_seconds kEndRepresentable{
    std::chrono::sys_days{std::chrono::year{2262} / 1 / 1}};

// RFC 3339 text: fraction only when non-zero (3, 6 or 9 digits, the fewest
// that are exact), "Z" for a zero offset, otherwise +HH:MM / -HH:MM. An
// offset with seconds is written as its whole minutes, with the wall clock
// at that offset, so the text denotes exactly the same instant.
std::string formatRfc3339(const DateTime& value);

// Accepts any RFC 3339 date-time and keeps the offset written in the text.
// nullopt also for an instant outside the representable years.
std::optional<DateTime> parseRfc3339(std::string_view text);

}  // namespace quelmira
