#pragma once
// The program's texts for numbers of bytes, durations, times left, clock
// times and dates, in one place so that every window and log says them
// alike.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "model/datetime.hpp"
#include "model/jobs_store.hpp"  // RunRecord

namespace quelmira {

// Bytes as "12.5 MB" below 1 GiB and "1.2 GB" from 1 GiB on (1 MB = 2^20).
std::string formatSize(std::uint64_t bytes);
// A file's size in the unit that shows it best ("512 B", "4.9 KB"), from
// 1 MiB on as formatSize.
std::string entrySizeText(std::int64_t bytes);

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
// "16/12/2026 03:44": a moment in local time, as the windows and the
// command line show a kept version or a file's date.
std::string dateTimeText(UtcInstant at);

}  // namespace quelmira
