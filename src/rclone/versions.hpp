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
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/datetime.hpp"
#include "model/model.hpp"

namespace quelmira {

inline constexpr std::string_view kVersionsFolder = "quelmira-versoes";

// "<remote>:quelmira-versoes/<remote_path>" (no trailing slash; the
// remote path's leading and trailing slashes dropped).
std::string versionsRoot(std::string_view remote_name, std::string_view remote_path);
std::string versionsRoot(const BackupJob& job);

// The name of a run's dated folder: its UTC start, sortable as text
// ("2026-12-16T06-44-00Z": no colons, which some backends refuse).
std::string versionStamp(UtcInstant at);
// The instant a dated folder's name stands for; nothing for any other name.
std::optional<UtcInstant> parseVersionStamp(std::string_view name);
// "16/12/2026 03:44" in local time, for the window and the command line.
std::string versionLabel(UtcInstant at);

// The flags a run of `job` adds when it keeps versions (nothing when
// keep_versions_days is 0): --backup-dir=<root>/<stamp>, and the exclude
// filter when the destination is the remote's root.
std::vector<std::string> keptVersionArguments(const BackupJob& job, std::string_view stamp);

}  // namespace quelmira
