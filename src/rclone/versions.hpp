#pragma once
// Kept versions: what a run of a job that keeps versions replaces or
// deletes at its destination is moved (rclone's --backup-dir) into a dated
// folder of that run, under the job's versions folder on the same remote,
// and dated folders older than the job's number of days are removed after
// a successful run.
//
// Where they live: "<remote>:quelmira-versoes/<remote_path>/<stamp>/...".
// That folder never lies inside the destination, except for a destination
// at the remote's root, where rclone accepts it only when a filter excludes
// it: those runs carry --exclude "/quelmira-versoes/**".
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/datetime.hpp"
#include "model/model.hpp"

namespace quelmira {

inline constexpr std::string_view kVersionsFolder = "quelmira-versoes";

// "<remote>:quelmira-versoes/<remote_path>" (no trailing slash; the
// remote path's trailing slashes dropped). An absolute remote path (a local
// disk, a server's file system) keeps its versions beside the destination,
// where they can be written: "/srv/backup/fotos" gives
// "<remote>:/srv/backup/quelmira-versoes/fotos".
std::string versionsRoot(std::string_view remote_name, std::string_view remote_path);
std::string versionsRoot(const BackupJob& job);
// Whether a destination path is its remote's root ("", "/", "//"): its
// versions folder then lies inside it, and restoring its latest state
// leaves that folder out.
bool destinationAtRemoteRoot(std::string_view remote_path);
// Whether the versions folder `versions_root` lies inside its job's
// destination (a destination at the remote's root): runs and checks of that
// destination then exclude it.
bool versionsInsideDestination(std::string_view versions_root);

// The name of a run's dated folder: its UTC start to the millisecond,
// sortable as text ("2026-12-16T06-44-00.250Z": no colons, which some
// backends refuse). Two runs of a job never start in the same millisecond
// (one waits for the other's lock, and starting rclone alone takes longer),
// so each run has a folder of its own.
std::string versionStamp(UtcInstant at);
// The instant a dated folder's name stands for, also for the names to the
// second ("2026-12-16T06-44-00Z") of earlier versions of the program;
// nothing for any other name.
std::optional<UtcInstant> parseVersionStamp(std::string_view name);

// The flags a run of `job` adds when it keeps versions (nothing when
// keep_versions_days is 0): --backup-dir=<root>/<stamp>, and the exclude
// filter when the destination is the remote's root.
std::vector<std::string> keptVersionArguments(const BackupJob& job, std::string_view stamp);
// The same from a job's versions folder and number of days.
std::vector<std::string> keptVersionArguments(std::string_view versions_root, std::uint32_t keep_days,
                                              std::string_view stamp);

// What happens to a job's versions folder after a good run: the run's
// dated folder is counted, and dated folders older than `keep_days` days
// (by the date in their names, never the files' modification times) are
// removed with `rclone delete`, then `rclone rmdirs`. Names that are not
// dates, and anything outside `versions_root`, are left alone. Every rclone
// started here is registered under `registry_key`.
struct VersionUpkeep {
  std::string rclone_path;
  std::string versions_root;
  std::string stamp;  // this run's dated folder (never removed)
  // False when the run replaced and deleted nothing: its dated folder is
  // not looked for.
  bool count_kept = true;
  std::uint32_t keep_days = 0;
  UtcInstant now{};
  std::string registry_key;
  const std::atomic<bool>* stop_requested = nullptr;
  // Where the upkeep remembers when a dated folder can next expire, so that
  // the versions folder is listed only then (or a day after it last was):
  // an up-to-date run then starts no rclone besides its own. Empty: listed
  // after every run.
  std::filesystem::path memory_file;
};
struct VersionUpkeepResult {
  std::uint64_t kept_files = 0;  // files in this run's dated folder
  std::uint64_t kept_bytes = 0;
  std::vector<std::string> removed;  // stamps of the dated folders removed
  // What went wrong, one Portuguese sentence with rclone's text each.
  std::vector<std::string> errors;
  bool stopped = false;
};
// Blocking: runs on the run's worker.
VersionUpkeepResult tendVersions(const VersionUpkeep& upkeep);

// The dated folders of `names` (folder names under a versions folder) that
// are older than `keep_days` days at `now`, oldest first; `current` (this
// run's stamp) never.
std::vector<std::string> expiredVersions(const std::vector<std::string>& names, std::uint32_t keep_days,
                                         UtcInstant now, std::string_view current = {});

}  // namespace quelmira
