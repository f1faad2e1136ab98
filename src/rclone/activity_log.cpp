/*
 * Formats local clock times through localtime_r, which fills the caller's own struct instead of a
 * shared one.
 */
#include "rclone/activity_log.hpp"

#include <ctime>

namespace quelmira {

std::string clockText(std::time_t when) {
  std::tm local{};
  ::localtime_r(&when, &local);
  char buffer[16];
  std::strftime(buffer, sizeof buffer, "%H:%M:%S", &local);
  return buffer;
}

std::string logTimestamp() { return clockText(std::time(nullptr)); }

}  // namespace quelmira
