/*
 * Checks how performance presets are written into settings and recognised from them, for the
 * app-wide settings and for a single job. Applying a preset fills in its values and sets the
 * marker; detecting goes the other way and derives the marker from the values, falling back to
 * Custom when they match no preset exactly. One case follows a job's chunk size on into the rclone
 * arguments. The last pins entries of the choice lists by position, so reordering those lists
 * fails here.
 */
#include "rclone/presets.hpp"
#include "rclone/versions.hpp"

#include <gtest/gtest.h>

#include "rclone/backup_command.hpp"

namespace quelmira {
namespace {

TEST(Presets, SettingsRecognisedAfterEachChange) {
  AppSettings settings;
  detectPreset(settings);
  EXPECT_EQ(settings.preset, PerformancePreset::SmallFiles);

  applyPreset(settings, PerformancePreset::LargeFiles);
  EXPECT_EQ(settings.transfers, 2U);
  EXPECT_EQ(settings.buffer_size, "64M");
  EXPECT_EQ(settings.tpslimit, 0U);
  detectPreset(settings);
  EXPECT_EQ(settings.preset, PerformancePreset::LargeFiles);
  // One differing value is enough for Custom, and putting it back to 0 restores LargeFiles: the
  // marker is worked out afresh from the values.
  settings.tpslimit = 2;
  detectPreset(settings);
  EXPECT_EQ(settings.preset, PerformancePreset::Custom);
  settings.tpslimit = 0;
  detectPreset(settings);
  EXPECT_EQ(settings.preset, PerformancePreset::LargeFiles);

  // Custom only changes the marker; theme and tokens play no part.
  applyPreset(settings, PerformancePreset::Custom);
  EXPECT_EQ(settings.preset, PerformancePreset::Custom);
  // The LargeFiles values stay in place, which is why the next detection turns the Custom marker
  // back into LargeFiles.
  EXPECT_EQ(settings.transfers, 2U);
  settings.theme = AppTheme::Light;
  settings.gitlab_token = "t";
  detectPreset(settings);
  EXPECT_EQ(settings.preset, PerformancePreset::LargeFiles);

  settings.drive_chunk_size = "64M ";
  detectPreset(settings);
  EXPECT_EQ(settings.preset, PerformancePreset::Custom);
}

TEST(Presets, JobRecognitionNeedsExactChunkText) {
  struct Case {
    JobPerformanceConfig values;
    PerformancePreset expected;
  };
  // Each input starts with a marker other than the expected one, so a detection that left it alone
  // would fail. The last three rows differ from a preset in a single value.
  const std::vector<Case> cases{
      {{PerformancePreset::Custom, 4, 8, true, "64M"}, PerformancePreset::SmallFiles},
      {{PerformancePreset::Custom, 2, 4, false, "64M"}, PerformancePreset::LargeFiles},
      {{PerformancePreset::SmallFiles, 4, 8, true, "64M "}, PerformancePreset::Custom},
      {{PerformancePreset::SmallFiles, 4, 8, false, "64M"}, PerformancePreset::Custom},
      {{PerformancePreset::LargeFiles, 2, 4, false, "32M"}, PerformancePreset::Custom},
  };
  for (auto c : cases) {
    detectJobPreset(c.values);
    EXPECT_EQ(c.values.preset, c.expected) << c.values.transfers << c.values.drive_chunk_size;
  }
  JobPerformanceConfig job{PerformancePreset::Custom, 9, 9, true, ""};
  applyJobPreset(job, PerformancePreset::LargeFiles);
  EXPECT_EQ(job, (JobPerformanceConfig{PerformancePreset::LargeFiles, 2, 4, false, "64M"}));
  applyJobPreset(job, PerformancePreset::Custom);
  EXPECT_EQ(job, (JobPerformanceConfig{PerformancePreset::Custom, 2, 4, false, "64M"}));
}

TEST(Presets, TrailingBlankChunkIsCustomButRunsTrimmed) {
  BackupJob job = newJob("n", "/s", "r", "p", BackupMode::Copy);
  job.performance.drive_chunk_size = "64M ";
  detectJobPreset(job.performance);
  EXPECT_EQ(job.performance.preset, PerformancePreset::Custom);
  // Recognition compares the raw text, but the argument comes out without the blank.
  const auto args = backupArguments(makeBackupRequest(job, AppSettings{}, "rclone", {}, {}), "/s");
  EXPECT_NE(std::find(args.begin(), args.end(), "--drive-chunk-size=64M"), args.end());
}

TEST(ChoiceLists, ValuesAndLabelsInDisplayOrder) {
  EXPECT_EQ(tpslimitOptions[2].value, 4U);
  EXPECT_EQ(tpslimitOptions[2].label, "4 req/s (Equilibrado Drive)");
  EXPECT_EQ(bufferSizeOptions[0].value, "0");
  EXPECT_EQ(bufferSizeOptions[0].label, "0 (Sem buffer em RAM)");
  EXPECT_EQ(chunkSizeOptions.back().value, "256M");
  EXPECT_EQ(bandwidthOptions.front().label, "Ilimitado");
  EXPECT_EQ(scheduleOptions[2].value, BackupSchedule::hourly(6));
  EXPECT_EQ(scheduleOptions[3].value, BackupSchedule::daily(0, 0));
  EXPECT_EQ(scheduleOptions[3].label, "Diário (00:00)");
}

}  // namespace
}  // namespace quelmira
