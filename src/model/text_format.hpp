#pragma once
// The program's texts for numbers of bytes, durations, times left and
// clock times, in one place so that every window and log says them alike.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "model/jobs_store.hpp"  // RunRecord

namespace quelmira {

// Bytes as "12.5 MB" below 1 GiB and "1.2 GB" from 1 GiB on (1 MB = 2^20).
std::string formatSize(std::uint64_t bytes);

// What a run landed, as the card shows it: "12.0 MB (3 arquivos)".
std::string transferredText(const RunRecord& run);

// "HH:MM:SS" split of a number of seconds, at least two digits each;
// "--:--:--" when absent.
std::string formatEta(std::optional<std::uint64_t> seconds);

// A duration in milliseconds as "5s" or "1min 05s", cut to whole seconds.
std::string durationText(std::uint64_t ms);
// The same rounded to the nearest second.
std::string roundedDurationText(std::uint64_t ms);

// "HH:MM:SS" of a moment in local time (24-hour clock).
std::string clockText(std::time_t when);
// clockText of the current time.
std::string logTimestamp();

}  // namespace quelmira
