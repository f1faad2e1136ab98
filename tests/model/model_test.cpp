/*
 * Checks the plain model values without any files: what a new job starts with, the default
 * settings, and the Portuguese labels for schedules and remotes. The label tests run through
 * tables of input and expected text, so a new schedule or remote kind needs a row there.
 */
#include "model/model.hpp"

#include <chrono>
#include <regex>

#include <gtest/gtest.h>

namespace quelmira {
namespace {

TEST(Model, NewJobIsManualNeverRunWithMillisecondId) {
  using namespace std::chrono;
  // The id holds the time of creation, so the clock is read on both sides of the call. Both
  // readings are cut to whole milliseconds like the id, and the bounds are inclusive because all
  // three can fall in the same one.
  const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const BackupJob job = newJob("Fotos", "~/Fotos", "gdrive", "Backups/Fotos", BackupMode::Sync);
  const auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();

  // Stops the test on a mismatch, since the next line drops the four characters of "job-" and
  // parses the rest as a number.
  ASSERT_TRUE(std::regex_match(job.id, std::regex("job-[0-9]{13}")));
  const long long millis = std::stoll(job.id.substr(4));
  EXPECT_GE(millis, before);
  EXPECT_LE(millis, after);
  EXPECT_EQ(job.name, "Fotos");
  EXPECT_EQ(job.source_path, "~/Fotos");
  EXPECT_EQ(job.remote_name, "gdrive");
  EXPECT_EQ(job.remote_path, "Backups/Fotos");
  EXPECT_EQ(job.mode, BackupMode::Sync);
  EXPECT_EQ(job.schedule, BackupSchedule::manual());
  EXPECT_FALSE(job.last_run.has_value());
  EXPECT_EQ(job.last_status, JobStatus::neverRun());
  EXPECT_FALSE(job.last_transferred.has_value());
  EXPECT_EQ(job.performance, JobPerformanceConfig{});
}

// The settings values also stand as text in kDefaultSettings in json_codec_test.cpp, so a changed
// default has to be changed there too.
TEST(Model, Defaults) {
  const JobPerformanceConfig p;
  EXPECT_EQ(p.preset, PerformancePreset::SmallFiles);
  EXPECT_EQ(p.transfers, 4u);
  EXPECT_EQ(p.checkers, 8u);
  EXPECT_TRUE(p.fast_list);
  EXPECT_EQ(p.drive_chunk_size, "64M");

  const AppSettings s;
  EXPECT_EQ(s.theme, AppTheme::Dark);
  EXPECT_EQ(s.tpslimit, 4u);
  EXPECT_EQ(s.buffer_size, "16M");
  EXPECT_EQ(s.low_level_retries, 10u);
  EXPECT_FALSE(s.ignored_update_version.has_value());
  EXPECT_FALSE(s.gitlab_token.has_value());
}

// Hours and minutes are padded to two digits but not checked for range, so 7 and 0 give 07:00
// while 123 and 4567 appear in full.
TEST(Model, ScheduleLabels) {
  const std::pair<BackupSchedule, std::string> cases[] = {
      {BackupSchedule::manual(), "Manual (Sob demanda)"},
      {BackupSchedule::hourly(1), "A cada 1 hora(s)"},
      {BackupSchedule::hourly(0), "A cada 0 hora(s)"},
      {BackupSchedule::hourly(4294967295u), "A cada 4294967295 hora(s)"},
      {BackupSchedule::daily(22, 5), "Diariamente às 22:05"},
      {BackupSchedule::daily(7, 0), "Diariamente às 07:00"},
      {BackupSchedule::daily(123, 4567), "Diariamente às 123:4567"},
  };
  for (const auto& [schedule, label] : cases) EXPECT_EQ(scheduleLabel(schedule), label);
}

// The type is trimmed and lowercased, then matched as a whole: "googledrive" is not taken for
// "drive".
TEST(Model, RemoteKindsAndLabels) {
  const std::pair<std::string, std::string> cases[] = {
      {"  Drive \t", "Google Drive"},
      {"drive", "Google Drive"},
      {"S3", "Amazon S3 / Compatível"},
      {"b2", "Backblaze B2"},
      {"smb", "Samba / Windows Share"},
      {"box", "Box"},
      {"sftp", "SFTP / SSH"},
      {"mega", "MEGA"},
      {"WebDAV", "WebDAV / Nextcloud"},
      {"dropbox", "Dropbox"},
      {"onedrive", "Microsoft OneDrive"},
      {"crypt", "Outro (crypt)"},
      {" Local ", "Outro (local)"},
      {"", "Outro ()"},
      {"googledrive", "Outro (googledrive)"},
  };
  for (const auto& [type, label] : cases) {
    EXPECT_EQ(remoteKindLabel(remoteKindFromType(type)), label) << type;
  }
  EXPECT_EQ(remoteKindFromType(" Drive "), RemoteKind::drive());
  // An unknown type keeps its lowercased name, so other("s3") equals what the known type "S3"
  // gives.
  EXPECT_EQ(remoteKindFromType("S3"), RemoteKind::other("s3"));
}

}  // namespace
}  // namespace quelmira
