#include "rclone/presets.hpp"
#include "rclone/versions.hpp"

#include <gtest/gtest.h>

#include "rclone/backup.hpp"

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
  settings.tpslimit = 2;
  detectPreset(settings);
  EXPECT_EQ(settings.preset, PerformancePreset::Custom);
  settings.tpslimit = 0;
  detectPreset(settings);
  EXPECT_EQ(settings.preset, PerformancePreset::LargeFiles);

  // Custom only changes the marker; theme and tokens play no part.
  applyPreset(settings, PerformancePreset::Custom);
  EXPECT_EQ(settings.preset, PerformancePreset::Custom);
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
  const auto args = backupArguments(makeBackupRequest(job, AppSettings{}, "rclone", {}, {}), "/s");
  EXPECT_NE(std::find(args.begin(), args.end(), "--drive-chunk-size=64M"), args.end());
}

TEST(GlobalFlagsSummary, OptionalPartsAndAlwaysTheRetries) {
  AppSettings settings;
  EXPECT_EQ(globalFlagsSummary(settings),
            "--transfers=4 --checkers=8 --fast-list --drive-chunk-size=64M --tpslimit=4 "
            "--buffer-size=16M --low-level-retries=10");
  settings.fast_list = false;
  settings.drive_chunk_size = "";
  settings.tpslimit = 0;
  settings.buffer_size = " ";
  settings.low_level_retries = 0;
  EXPECT_EQ(globalFlagsSummary(settings),
            "--transfers=4 --checkers=8 --buffer-size=  --low-level-retries=0");
}

TEST(JobCommandPreview, IsTheRunsArgumentListWithSamplesForBlankFields) {
  AppSettings settings;
  settings.tpslimit = 4;
  BackupJob job = newJob(" ", "  ", "", " ", BackupMode::Copy);
  job.verify_after_backup = false;
  job.symlinks = SymlinkMode::Copy;
  job.create_empty_dirs = true;
  job.bandwidth_limit = "10 MB/s";
  const std::string prefix = "rclone copy /home/usuario/Documentos gdrive:Backups/Documentos ";
  EXPECT_EQ(jobCommandPreview(job, settings, RemoteTraits{.rate_limited = true, .crypt = false}),
            prefix +
                "--use-json-log --stats=500ms -v --transfers=4 --checkers=8 --fast-list --drive-chunk-size=64M "
                "--tpslimit=4 --buffer-size=16M --low-level-retries=10 --bwlimit=10M --links "
                "--create-empty-src-dirs --contimeout=30s --timeout=1m "
                "'--backup-dir=gdrive:quelmira-versoes/Backups/Documentos/.em-andamento-<data>' "
                "'--exclude=.quelmira-restauracao-*/**'");
  // Local, sftp and webdav destinations get no request-rate limit.
  EXPECT_EQ(jobCommandPreview(job, settings, RemoteTraits{}).find("--tpslimit"), std::string::npos);
  // The preview is exactly what a run passes, in a shell's quoting.
  job = newJob("Docs", " /data/Meus Arquivos ", " nas ", " it's/2024 ", BackupMode::Sync);
  job.performance = {PerformancePreset::Custom, 2, 3, false, ""};
  BackupRequest request = makeBackupRequest(job, settings, std::nullopt, {}, {});
  request.source_path = "/data/Meus Arquivos";
  request.target = "nas:it's/2024";
  request.versions_root = versionsRoot("nas", "it's/2024");
  request.remote_traits = RemoteTraits{};
  std::string expected = "rclone";
  for (const std::string& arg : backupArguments(request, "/data/Meus Arquivos")) expected += " " + shellWord(arg);
  EXPECT_EQ(jobCommandPreview(job, settings, RemoteTraits{}), expected);
  EXPECT_EQ(expected.rfind("rclone sync '/data/Meus Arquivos' 'nas:it'\\''s/2024' --use-json-log", 0), 0U)
      << expected;
}

TEST(ShellWord, QuotesOnlyWhatAShellWouldSplitOrExpand) {
  struct Case {
    const char* word;
    const char* quoted;
  };
  const Case cases[] = {{"--transfers=4", "--transfers=4"}, {"gdrive:Backups/a_b.c", "gdrive:Backups/a_b.c"},
                        {"", "''"},  {"a b", "'a b'"}, {"it's", "'it'\\''s'"}, {"$HOME", "'$HOME'"},
                        {"~/x", "'~/x'"}, {"Relatórios", "'Relatórios'"}};
  for (const Case& c : cases) EXPECT_EQ(shellWord(c.word), c.quoted) << c.word;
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
