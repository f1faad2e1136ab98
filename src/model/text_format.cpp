/*
 * Turns byte counts, durations and moments into display strings. The size texts meet in formatSize
 * for large values, and the two duration texts differ only in how they bring milliseconds to
 * seconds before minutesAndSeconds splits them. Clock and date texts convert to local time first.
 */
#include "model/text_format.hpp"

#include <fmt/format.h>

namespace quelmira {

std::string formatSize(std::uint64_t bytes) {
  constexpr std::uint64_t kGiB = 1073741824ULL;
  constexpr std::uint64_t kMiB = 1048576ULL;
  // fmt ignores the process locale, so the separator is always a point.
  if (bytes < kGiB) return fmt::format("{:.1f} MB", static_cast<double>(bytes) / kMiB);
  return fmt::format("{:.1f} GB", static_cast<double>(bytes) / kGiB);
}

std::string entrySizeText(std::int64_t bytes) {
  // Negative sizes also end here, so the cast to unsigned below only sees values of at least 1
  // MiB.
  if (bytes < 1024) return fmt::format("{} B", bytes);
  if (bytes < 1024 * 1024) return fmt::format("{:.1f} KB", static_cast<double>(bytes) / 1024);
  return formatSize(static_cast<std::uint64_t>(bytes));
}

std::string transferredText(const RunRecord& run) {
  return fmt::format("{} ({} arquivos)", formatSize(run.bytes), run.files);
}

std::string formatEta(std::optional<std::uint64_t> seconds) {
  if (!seconds) return "--:--:--";
  const std::uint64_t s = *seconds;
  // Hours don't wrap into days: 90061 seconds gives "25:01:01".
  return fmt::format("{:02}:{:02}:{:02}", s / 3600, (s % 3600) / 60, s % 60);
}

namespace {

std::string minutesAndSeconds(std::uint64_t seconds) {
  return seconds >= 60 ? fmt::format("{}min {:02}s", seconds / 60, seconds % 60) : fmt::format("{}s", seconds);
}

}  // namespace

std::string durationText(std::uint64_t ms) { return minutesAndSeconds(ms / 1000); }

// Adding half a second before the division rounds: 59500 ms gives "1min 00s", where durationText
// gives "59s".
std::string roundedDurationText(std::uint64_t ms) { return minutesAndSeconds((ms + 500) / 1000); }

std::string clockText(std::time_t when) {
  std::tm local{};
  ::localtime_r(&when, &local);
  char buffer[16];
  std::strftime(buffer, sizeof buffer, "%H:%M:%S", &local);
  return buffer;
}

std::string logTimestamp() { return clockText(std::time(nullptr)); }

std::string dateTimeText(UtcInstant at) {
  const CivilTime t = toLocal(at).civil();
  return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}", t.day, t.month, t.year, t.hour, t.minute);
}

}  // namespace quelmira
