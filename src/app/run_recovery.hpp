#pragma once
// The runs a program ended before they could tell their result (a crash,
// SIGKILL, a power cut): found from their journals (rclone/run_journal.hpp)
// when the program next starts, the window or the command line, their
// files put right, and each recorded as interrupted in its job's history
// and, for a backup, as its last result.

#include <optional>
#include <string>
#include <vector>

#include "model/jobs_store.hpp"

namespace quelmira {

struct RecoveredRun {
  std::string job_id;
  RunRecord record;
};

// Every journal whose run's process is gone and whose job's lock is free
// (held here meanwhile): its files are put right with `rclone_path` and,
// unless its run told its result itself, the run is recorded, with
// `fallback_jobs` standing in for a jobs.json that cannot be read. A
// journal stays when its destination could not be put right, to be tried
// again. Blocking: it runs rclone. Returns the runs recorded.
std::vector<RecoveredRun> recoverAbandonedRuns(const std::optional<std::string>& rclone_path,
                                               const std::vector<BackupJob>& fallback_jobs);

}  // namespace quelmira
