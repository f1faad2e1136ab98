#include "app/run_recovery.hpp"

#include "model/text_format.hpp"
#include "rclone/run_journal.hpp"

namespace quelmira {

std::vector<RecoveredRun> recoverAbandonedRuns(const std::optional<std::string>& rclone_path,
                                               const std::vector<BackupJob>& fallback_jobs) {
  std::vector<RecoveredRun> recovered;
  for (const std::string& job_id : journaledJobs()) {
    const JobRunLock lock = JobRunLock::tryAcquire(job_id);
    if (lock.outcome() != JobRunLock::Outcome::Acquired) continue;
    std::optional<StoredJournal> stored = readRunJournal(job_id);
    if (!stored || !journalWriterGone(stored->journal)) continue;
    const bool restore = stored->journal.kind == "restore";
    // Without rclone a backup's destination cannot be looked at: tried at
    // a later start.
    if (!restore && !rclone_path) continue;
    const CutFileRepair repair = repairCutFiles(rclone_path.value_or(""), *stored);
    if (!stored->journal.recorded) {
      RunRecord record = interruptedRunRecord(*stored, repair);
      // The history first: a window that sees the new jobs.json finds the
      // run there too.
      (void)appendRunHistory(job_id, record);
      if (!restore) {
        const JobStatus result = jobStatusOf(record);
        modifyJobsFile(fallback_jobs, [&](std::vector<BackupJob>& jobs) {
          recordRunResult(jobs, job_id, record.ended, result, transferredText(record));
        });
      }
      recovered.push_back({job_id, std::move(record)});
    }
    if (repair.done()) {
      endRunJournal(job_id);
    } else {
      stored->journal.recorded = true;
      (void)rewriteRunJournal(stored->journal);
    }
  }
  return recovered;
}

}  // namespace quelmira
