/*
 * Builds new job records, carries a job's status into and out of a run, and gives the records'
 * values their text: Portuguese labels for display and fixed variant names for the configuration
 * files. Apart from newJob, which reads the clock, each result depends on the arguments alone. The
 * toString functions give the default variant's name to a value they do not list, so they return a
 * name even for a number outside the enumeration.
 */
#include "model/model.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

namespace quelmira {

BackupJob newJob(std::string name, std::string source_path, std::string remote_name,
                 std::string remote_path, BackupMode mode) {
  using namespace std::chrono;
  const auto millis =
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  BackupJob job;
  job.id = fmt::format("job-{}", millis);
  job.name = std::move(name);
  job.source_path = std::move(source_path);
  job.verify_after_backup = true;
  job.remote_name = std::move(remote_name);
  job.remote_path = std::move(remote_path);
  job.mode = mode;
  job.keep_versions_days = mode == BackupMode::Sync ? kDefaultKeepVersionsDays : 0;
  return job;
}

JobStatus JobStatus::running(const JobStatus& before) {
  // Reducing `before` first keeps a Running status from nesting. Failed "x" becomes Running with
  // before_run Failed and message "x"; running() on that yields the same value again. Copying
  // `before` directly would set before_run to Running, and stored() would then answer neverRun().
  const JobStatus replaced = before.stored();
  return {Kind::Running, replaced.message, replaced.kind, replaced.error_count};
}

JobStatus JobStatus::interruptedRun() { return failed(std::string(kInterruptedRunMessage)); }

// Undoes running() through the factories, so fields that do not belong to the restored kind come
// back empty. Running with before_run CompletedWithErrors, message "m" and error_count 3 gives
// completedWithErrors("m", 3).
JobStatus JobStatus::stored() const {
  if (kind != Kind::Running) return *this;
  switch (before_run) {
    case Kind::Success: return success();
    case Kind::Failed: return failed(message);
    case Kind::CompletedWithErrors: return completedWithErrors(message, error_count);
    case Kind::Interrupted: return interrupted(message);
    case Kind::NeverRun:
    case Kind::Running: break;
  }
  return neverRun();
}

std::string scheduleLabel(const BackupSchedule& schedule) {
  switch (schedule.kind) {
    case BackupSchedule::Kind::Hourly:
      return fmt::format("A cada {} hora(s)", schedule.hours);
    case BackupSchedule::Kind::Daily:
      return fmt::format("Diariamente às {:02}:{:02}", schedule.hour, schedule.minute);
    case BackupSchedule::Kind::Manual:
      break;
  }
  return "Manual (Sob demanda)";
}

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

// Trims the view, which leaves the caller's text alone, then lowers a copy: " Drive\n" gives
// drive(), "S3 " gives other("s3"). An all-blank type gives other with an empty type.
RemoteKind remoteKindFromType(std::string_view type) {
  while (!type.empty() && isBlank(type.front())) type.remove_prefix(1);
  while (!type.empty() && isBlank(type.back())) type.remove_suffix(1);
  std::string lower(type);
  // Only A to Z change. Bytes above 127 pass through, so UTF-8 sequences stay whole whatever the
  // locale.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  if (lower == "drive") return RemoteKind::drive();
  return RemoteKind::other(std::move(lower));
}

// Types are compared exactly with the lower-case table, so `kind` should come from
// remoteKindFromType: other("S3") would read "Outro (S3)".
std::string remoteKindLabel(const RemoteKind& kind) {
  if (kind.kind == RemoteKind::Kind::Drive) return "Google Drive";
  struct Known {
    std::string_view type;
    std::string_view label;
  };
  static constexpr Known known[] = {
      {"s3", "Amazon S3 / Compatível"},  {"b2", "Backblaze B2"},
      {"smb", "Samba / Windows Share"},  {"box", "Box"},
      {"sftp", "SFTP / SSH"},            {"mega", "MEGA"},
      {"webdav", "WebDAV / Nextcloud"},  {"dropbox", "Dropbox"},
      {"onedrive", "Microsoft OneDrive"},
  };
  for (const auto& k : known) {
    if (k.type == kind.type) return std::string(k.label);
  }
  return fmt::format("Outro ({})", kind.type);
}

std::string_view toString(BackupMode mode) {
  return mode == BackupMode::Sync ? "Sync" : "Copy";
}

std::string_view toString(PerformancePreset preset) {
  switch (preset) {
    case PerformancePreset::LargeFiles: return "LargeFiles";
    case PerformancePreset::Custom: return "Custom";
    case PerformancePreset::SmallFiles: break;
  }
  return "SmallFiles";
}

ResolvedTheme resolveTheme(AppTheme theme, OsTheme os) {
  switch (theme) {
    case AppTheme::Dark: return ResolvedTheme::Dark;
    case AppTheme::Light: return ResolvedTheme::Light;
    case AppTheme::System: break;
  }
  return os == OsTheme::Light ? ResolvedTheme::Light : ResolvedTheme::Dark;
}

std::string_view toString(AppTheme theme) {
  switch (theme) {
    case AppTheme::Light: return "Light";
    case AppTheme::System: return "System";
    case AppTheme::Dark: break;
  }
  return "Dark";
}

}  // namespace quelmira

namespace quelmira {
std::string_view toString(SymlinkMode mode) {
  switch (mode) {
    case SymlinkMode::Copy: return "Copy";
    case SymlinkMode::Follow: return "Follow";
    case SymlinkMode::Skip: break;
  }
  return "Skip";
}
}  // namespace quelmira

namespace quelmira {
std::string_view toString(VerifyLevel level) {
  return level == VerifyLevel::Content ? "Content" : "SizeAndTime";
}
}  // namespace quelmira
