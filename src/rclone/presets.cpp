/*
 * Writes performance presets into settings, recognises them again, and renders settings as rclone
 * flags. The apply functions set a preset's values and its marker together. The detect functions
 * run the same apply on a default-made reference and compare, so a preset's values stand in one
 * place and recognition follows them. The flag texts change nothing they are given: the global
 * summary formats its values directly, while the job preview sends a filled-in copy of the job
 * through the argument builder of a run and quotes each argument for a shell.
 */
#include "rclone/presets.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "rclone/backup.hpp"
#include "rclone/process.hpp"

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
      // The values stay as they are; only the marker after the switch changes.
      break;
  }
  settings.preset = preset;
}

namespace {

// Compares the seven fields applyPreset writes. A field set there but left out here would let a
// changed value still count as the preset. Sizes compare as text, so "64M" and "65536K" differ.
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

// Pairs by position: values[i] belongs to bandwidthOptions[i], so reordering the labels means
// reordering this array too. "10 MB/s" sits at index 3 and gives "10M". "Ilimitado" matches index
// 0, whose empty value lets the loop run out, as it does for an unknown label.
std::optional<std::string> bandwidthLimitValue(std::string_view label) {
  // The rclone value of each limited choice of bandwidthOptions, in order.
  static constexpr std::array<std::string_view, bandwidthOptions.size()> values{"", "100M", "50M", "10M", "2M"};
  for (std::size_t i = 0; i < bandwidthOptions.size(); ++i) {
    if (bandwidthOptions[i].value == label && !values[i].empty()) return std::string(values[i]);
  }
  return std::nullopt;
}

// One differing value is enough for Custom: the SmallFiles values with tpslimit 8 instead of 4
// match neither reference.
void detectPreset(AppSettings& settings) {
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

// Both presets share the chunk size "64M", so transfers, checkers and fast_list tell them apart.
void detectJobPreset(JobPerformanceConfig& performance) {
  for (PerformancePreset preset : {PerformancePreset::SmallFiles, PerformancePreset::LargeFiles}) {
    JobPerformanceConfig reference;
    applyJobPreset(reference, preset);
    if (samePerformance(performance, reference)) {
      performance.preset = preset;
      return;
    }
  }
  performance.preset = PerformancePreset::Custom;
}

std::string globalFlagsSummary(const AppSettings& settings) {
  std::string text = fmt::format("--transfers={} --checkers={}", settings.transfers, settings.checkers);
  if (settings.fast_list) text += " --fast-list";
  if (!settings.drive_chunk_size.empty()) {
    text += fmt::format(" --drive-chunk-size={}", settings.drive_chunk_size);
  }
  // Zero leaves the flag out, while a buffer size of "0" is not empty and is still printed below.
  if (settings.tpslimit != 0) text += fmt::format(" --tpslimit={}", settings.tpslimit);
  if (!settings.buffer_size.empty()) text += fmt::format(" --buffer-size={}", settings.buffer_size);
  text += fmt::format(" --low-level-retries={}", settings.low_level_retries);
  return text;
}

std::string shellWord(std::string_view word) {
  const auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
  };
  // An empty word must be quoted as '', or the shell would drop the argument.
  if (!word.empty() && std::all_of(word.begin(), word.end(), plain)) return std::string(word);
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string jobCommandPreview(const BackupJob& job, const AppSettings& settings, const RemoteTraits& traits) {
  BackupJob shown = job;
  const auto orSample = [](std::string_view value, std::string_view sample) {
    const std::string_view trimmed = trimBlank(value);
    return std::string(trimmed.empty() ? sample : trimmed);
  };
  shown.source_path = orSample(job.source_path, "/home/usuario/Documentos");
  shown.remote_name = orSample(job.remote_name, "gdrive");
  shown.remote_path = orSample(job.remote_path, "Backups/Documentos");
  BackupRequest request = makeBackupRequest(shown, settings, std::nullopt, {}, {});
  // Must be set before backupArguments reads the request, as makeBackupRequest is not given the
  // traits.
  request.remote_traits = traits;
  std::string text = "rclone";
  // The "~" is expanded first because shellWord would quote it, and a shell leaves a quoted "~"
  // alone.
  for (const std::string& arg : backupArguments(request, expandTilde(shown.source_path))) {
    text += ' ';
    text += shellWord(arg);
  }
  return text;
}

}  // namespace quelmira
