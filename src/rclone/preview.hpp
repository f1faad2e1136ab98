#pragma once
// A preview of a job: its exact rclone command with --dry-run added, run
// as a process of its own, whose JSON log says what a run would copy,
// update and delete. Nothing at the destination changes, and the job's
// last result is not touched (its reports travel on a channel of their
// own).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/channel.hpp"
#include "rclone/backup_command.hpp"

namespace quelmira {

// How many paths of each kind a report lists (the counts go on).
inline constexpr std::size_t kPreviewListLimit = 500;

struct PreviewReport {
  std::string job_id;
  std::string job_name;
  std::uint64_t serial = 0;  // which preview (the application numbers them)
  bool finished = false;     // false: the preview runs
  bool success = false;      // finished: rclone ended with status 0
  std::string message;       // finished: the outcome in words
  std::uint64_t to_copy = 0;
  std::uint64_t to_update = 0;
  std::uint64_t to_delete = 0;
  std::vector<std::string> copy_paths;  // the first kPreviewListLimit of each
  std::vector<std::string> update_paths;
  std::vector<std::string> delete_paths;

  friend bool operator==(const PreviewReport&, const PreviewReport&) = default;
};

using PreviewSender = Sender<PreviewReport>;

// The run's arguments (backupArguments) followed by "--dry-run".
std::vector<std::string> previewArguments(const BackupRequest& request, const std::string& expanded_source);

// The registry key of a job's preview, apart from its run's: stopping one
// never stops the other.
std::string previewRegistryKey(std::string_view job_id);

// Reads the dry-run's log records: rclone names every action it skips
// ("Skipped copy as --dry-run is set", with the path in "object").
// Copies are new or changed files, updates are changes to files already at
// the destination that need no transfer (modification times), deletions
// are files and folders a sync would remove.
class PreviewParser {
 public:
  explicit PreviewParser(PreviewReport& report) : report_(report) {}
  void processLine(std::string_view line);
  // The message of rclone's last error record, if any.
  const std::string& lastError() const { return last_error_; }

 private:
  PreviewReport& report_;
  std::string last_error_;
};

// The worker body: sends a report at the start (running) and one when the
// preview ends, through `events`. The checks of a run come first, so a
// sync that a run would refuse is refused here too. cancelJob with
// previewRegistryKey(job id) stops it.
void runPreview(BackupRequest request, std::uint64_t serial, PreviewSender events, RepaintHandle repaint);

}  // namespace quelmira
