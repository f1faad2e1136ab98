#pragma once
// The clock texts the activity log's lines start with (the log itself is
// app/activity_log).

#include <ctime>
#include <string>

namespace quelmira {

// "HH:MM:SS" of a moment in local time (24-hour clock).
std::string clockText(std::time_t when);
// clockText of the current time.
std::string logTimestamp();

}  // namespace quelmira
