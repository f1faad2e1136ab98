/*
 * Translates between named performance presets and the plain values behind them, for the
 * application settings and for single jobs, and turns bandwidth labels into rclone values.
 * Detection keeps no table of its own: it applies each preset to a fresh object and compares, so a
 * value changed in an apply function also changes what detection recognises.
 */
#include "rclone/presets.hpp"

namespace quelmira {

void applyPreset(AppSettings& settings, PerformancePreset preset) {
  switch (preset) {
    case PerformancePreset::SmallFiles:
      settings.transfers = 4;
      settings.checkers = 8;
      settings.fast_list = true;
      settings.drive_chunk_size = "64M";
      settings.tpslimit = 4;
      settings.buffer_size = "16M";
      settings.low_level_retries = 10;
      break;
    case PerformancePreset::LargeFiles:
      settings.transfers = 2;
      settings.checkers = 4;
      settings.fast_list = false;
      settings.drive_chunk_size = "64M";
      settings.tpslimit = 0;
      settings.buffer_size = "64M";
      settings.low_level_retries = 10;
      break;
    case PerformancePreset::Custom:
      break;
  }
  settings.preset = preset;
}

namespace {

// The preset marker and the fields outside these seven stay out of the comparison. A field that a
// preset starts to write belongs here too, or settings that differ in it would still pass for that
// preset.
bool samePerformance(const AppSettings& a, const AppSettings& b) {
  return a.transfers == b.transfers && a.checkers == b.checkers && a.fast_list == b.fast_list &&
         a.drive_chunk_size == b.drive_chunk_size && a.tpslimit == b.tpslimit &&
         a.buffer_size == b.buffer_size && a.low_level_retries == b.low_level_retries;
}

bool samePerformance(const JobPerformanceConfig& a, const JobPerformanceConfig& b) {
  return a.transfers == b.transfers && a.checkers == b.checkers && a.fast_list == b.fast_list &&
         a.drive_chunk_size == b.drive_chunk_size;
}

}  // namespace

std::optional<std::string> bandwidthLimitValue(std::string_view label) {
  // The rclone value of each limited choice of bandwidthOptions, in order.
  static constexpr std::array<std::string_view, bandwidthOptions.size()> values{"", "100M", "50M", "10M", "2M"};
  for (std::size_t i = 0; i < bandwidthOptions.size(); ++i) {
    // The arrays are paired by index: "10 MB/s" sits at 3 and gives "10M". The empty value at 0
    // makes "Ilimitado" end in nullopt, as an unknown label does.
    if (bandwidthOptions[i].value == label && !values[i].empty()) return std::string(values[i]);
  }
  return std::nullopt;
}

void detectPreset(AppSettings& settings) {
  // At most one preset can match, since they differ in transfers (4 against 2), so the order here
  // is free. SmallFiles values with tpslimit 8 match neither and end as Custom.
  for (PerformancePreset preset : {PerformancePreset::SmallFiles, PerformancePreset::LargeFiles}) {
    AppSettings reference;
    applyPreset(reference, preset);
    if (samePerformance(settings, reference)) {
      settings.preset = preset;
      return;
    }
  }
  settings.preset = PerformancePreset::Custom;
}

void applyJobPreset(JobPerformanceConfig& performance, PerformancePreset preset) {
  switch (preset) {
    case PerformancePreset::SmallFiles:
      performance.transfers = 4;
      performance.checkers = 8;
      performance.fast_list = true;
      performance.drive_chunk_size = "64M";
      break;
    case PerformancePreset::LargeFiles:
      performance.transfers = 2;
      performance.checkers = 4;
      performance.fast_list = false;
      performance.drive_chunk_size = "64M";
      break;
    case PerformancePreset::Custom:
      break;
  }
  performance.preset = preset;
}

void detectJobPreset(JobPerformanceConfig& performance) {
  for (PerformancePreset preset : {PerformancePreset::SmallFiles, PerformancePreset::LargeFiles}) {
    JobPerformanceConfig reference;
    applyJobPreset(reference, preset);
    // Only the four job values count: 2 transfers, 4 checkers, no fast list and "64M" are enough
    // for LargeFiles.
    if (samePerformance(performance, reference)) {
      performance.preset = preset;
      return;
    }
  }
  performance.preset = PerformancePreset::Custom;
}

}  // namespace quelmira
