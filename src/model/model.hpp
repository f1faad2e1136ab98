#pragma once
// The records every part of the program shares: backup jobs, their
// schedule and performance values, the global settings, and remote kinds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/datetime.hpp"

namespace quelmira {

enum class BackupMode { Copy, Sync };

enum class PerformancePreset { SmallFiles, LargeFiles, Custom };

enum class AppTheme { Dark, Light, System };

// What the desktop reports as its preference.
enum class OsTheme { Dark, Light, Unknown };

// The look a window takes: the chosen theme, or for System the desktop's
// preference (dark when it gives none).
enum class ResolvedTheme { Dark, Light };

ResolvedTheme resolveTheme(AppTheme theme, OsTheme os);

// Outcome of a job's last run, or a run in progress.
//
// A run in progress is never stored: Running carries the status it replaced
// (`before_run`, with `message` when that was a failure), and `stored()`
// gives that status back for writing. A jobs file that says "Running" all
// the same (a crash, an older version) reads as `interruptedRun()`.
//
// Besides success and failure a run can end with errors (most files went,
// some did not: `error_count` says how many) or be interrupted by a stop the
// user (or the system) asked for. The jobs file writes both as a failure
// with their message, so that older versions still read it, and names the
// finer kind in the job's optional "last_result" key.
struct JobStatus {
  enum class Kind { NeverRun, Running, Success, Failed, CompletedWithErrors, Interrupted };
  Kind kind = Kind::NeverRun;
  // Failed, CompletedWithErrors, Interrupted; Running: that of the status it
  // replaced.
  std::string message;
  Kind before_run = Kind::NeverRun;   // Running only
  std::uint64_t error_count = 0;      // CompletedWithErrors (Running: of the status it replaced)

  static JobStatus neverRun() { return {Kind::NeverRun, {}, Kind::NeverRun}; }
  // A run of a job whose status was `before` (a second run of a running
  // job keeps what the first one replaced).
  static JobStatus running(const JobStatus& before = neverRun());
  static JobStatus success() { return {Kind::Success, {}, Kind::NeverRun}; }
  static JobStatus failed(std::string message) { return {Kind::Failed, std::move(message), Kind::NeverRun}; }
  static JobStatus completedWithErrors(std::string message, std::uint64_t errors) {
    return {Kind::CompletedWithErrors, std::move(message), Kind::NeverRun, errors};
  }
  static JobStatus interrupted(std::string message) {
    return {Kind::Interrupted, std::move(message), Kind::NeverRun};
  }
  // A run that the end of the program cut short with no result of its own.
  static JobStatus interruptedRun();

  // What a save writes: never Running.
  JobStatus stored() const;

  bool is(Kind k) const { return kind == k; }
  friend bool operator==(const JobStatus&, const JobStatus&) = default;
};

inline constexpr std::string_view kInterruptedRunMessage =
    "Execução interrompida: o programa foi encerrado durante a cópia.";

// How often a job is meant to run. Stored, edited and shown only: nothing
// starts a run by the clock.
struct BackupSchedule {
  enum class Kind { Manual, Hourly, Daily };
  Kind kind = Kind::Manual;
  std::uint32_t hours = 0;   // Hourly
  std::uint32_t hour = 0;    // Daily
  std::uint32_t minute = 0;  // Daily

  static BackupSchedule manual() { return {}; }
  static BackupSchedule hourly(std::uint32_t hours) { return {Kind::Hourly, hours, 0, 0}; }
  static BackupSchedule daily(std::uint32_t hour, std::uint32_t minute) {
    return {Kind::Daily, 0, hour, minute};
  }

  friend bool operator==(const BackupSchedule&, const BackupSchedule&) = default;
};

struct JobPerformanceConfig {
  PerformancePreset preset = PerformancePreset::SmallFiles;
  std::uint32_t transfers = 4;
  std::uint32_t checkers = 8;
  bool fast_list = true;
  std::string drive_chunk_size = "64M";  // blank: flag omitted

  friend bool operator==(const JobPerformanceConfig&, const JobPerformanceConfig&) = default;
};

// What a run does with symbolic links in the source: leave them out and say
// so in the result (the default), store them as links (rclone's --links), or
// copy what they point to (--copy-links).
enum class SymlinkMode { Skip, Copy, Follow };

// How the check after a run compares files when source and destination
// have no hash in common (a WebDAV server, for one): by size only, as
// rclone check then does ("Verificado (tamanho e data)"), or by reading the
// destination's copies back and comparing their bytes (rclone check
// --download, "Verificado (conteúdo)"). With a common hash the hashes are
// compared whatever the level.
enum class VerifyLevel { SizeAndTime, Content };

struct BackupJob {
  std::string id;
  std::string name;
  std::string source_path;  // may begin with "~"
  std::string remote_name;  // without the trailing colon
  std::string remote_path;  // may be empty
  BackupMode mode = BackupMode::Copy;
  BackupSchedule schedule;
  std::optional<DateTime> last_run;
  JobStatus last_status;
  std::optional<std::string> last_transferred;
  JobPerformanceConfig performance;
  // The job editor's bandwidth choice, as its label ("Ilimitado",
  // "10 MB/s", ...); runs and previews pass it as --bwlimit.
  std::string bandwidth_limit = "Ilimitado";
  // A desktop notification when a run ends.
  bool notify = true;
  // After a run without errors, source and destination are compared
  // ("Verificar após o backup"). Off for jobs stored before the option
  // existed; newJob turns it on.
  bool verify_after_backup = false;
  // What that comparison does without a common hash; jobs stored before the
  // choice existed compare sizes.
  VerifyLevel verify_level = VerifyLevel::SizeAndTime;
  SymlinkMode symlinks = SymlinkMode::Skip;
  // Empty source folders are created at the destination
  // (--create-empty-src-dirs); otherwise they are named as skipped.
  bool create_empty_dirs = false;
  // What a run replaces or deletes at the destination is kept for this many
  // whole days in the job's versions folder; 0: nothing is kept.
  std::uint32_t keep_versions_days = 0;
  // The job's timer is installed in the systemd user manager and runs it at
  // the times of its schedule (never for a manual schedule).
  bool run_automatically = false;

  friend bool operator==(const BackupJob&, const BackupJob&) = default;
};

struct AppSettings {
  AppTheme theme = AppTheme::Dark;
  PerformancePreset preset = PerformancePreset::SmallFiles;
  std::uint32_t transfers = 4;
  std::uint32_t checkers = 8;
  bool fast_list = true;
  std::string drive_chunk_size = "64M";
  std::uint32_t tpslimit = 4;          // 0: flag omitted
  std::string buffer_size = "16M";     // blank: flag omitted
  std::uint32_t low_level_retries = 10;  // 0: flag omitted
  std::optional<std::string> ignored_update_version;
  std::optional<std::string> gitlab_token;

  friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

// The backend kind of an rclone remote. Never stored in the configuration.
struct RemoteKind {
  enum class Kind { Drive, Other };
  Kind kind = Kind::Other;
  std::string type;  // Other: the backend type, trimmed and lower-case

  static RemoteKind drive() { return {Kind::Drive, {}}; }
  static RemoteKind other(std::string type) { return {Kind::Other, std::move(type)}; }

  friend bool operator==(const RemoteKind&, const RemoteKind&) = default;
};

// A new manual job that never ran, with the default performance values.
// A mirror (Sync) keeps what it replaces or deletes for
// kDefaultKeepVersionsDays days; a copy keeps nothing.
// Its id is "job-" and the current UTC time in milliseconds since the epoch.
inline constexpr std::uint32_t kDefaultKeepVersionsDays = 30;
BackupJob newJob(std::string name, std::string source_path, std::string remote_name,
                 std::string remote_path, BackupMode mode);

std::string scheduleLabel(const BackupSchedule& schedule);
RemoteKind remoteKindFromType(std::string_view type);
std::string remoteKindLabel(const RemoteKind& kind);

// Variant names as they appear in the configuration files.
std::string_view toString(BackupMode mode);
std::string_view toString(PerformancePreset preset);
std::string_view toString(AppTheme theme);
std::string_view toString(SymlinkMode mode);
std::string_view toString(VerifyLevel level);

}  // namespace quelmira
