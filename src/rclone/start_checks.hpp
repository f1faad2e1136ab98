#pragma once
// The checks before rclone starts a run or its preview: the source folder
// is there, a sync would not empty the destination, rclone was found.

#include <optional>
#include <string>
#include <string_view>

#include "model/model.hpp"
#include "rclone/backup_command.hpp"

namespace quelmira {

// A sync mirrors its source: from a folder that is missing, cannot be read
// or holds no file (a disk or network share that is not mounted) it would
// delete everything at the destination. Such a sync is refused before
// rclone starts, with this message (naming the source as stored); copies,
// and a source that is a single file, are never refused.
std::optional<std::string> refuseSyncSource(BackupMode mode, const std::string& expanded_source,
                                            std::string_view stored_source);

// The checks before rclone starts, in order: the source exists (its
// expanded path is left in `expanded_source`), a sync is not refused, rclone
// was found. The failure message, or nothing when rclone may start.
std::optional<std::string> checkBeforeStart(const BackupRequest& request, std::string& expanded_source);

}  // namespace quelmira
