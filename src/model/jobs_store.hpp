#pragma once
// What several processes share in the configuration folder besides the two
// files themselves: one run at a time per job (a lock file per job), jobs.json
// changed by merging one change into the file as it is now, and a bounded
// history of each job's runs.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "model/datetime.hpp"
#include "model/model.hpp"

namespace quelmira {

// A job id as a file name: letters, digits, '-' and '_' stay, every other
// byte (and a leading '.') becomes %XX.
std::string jobFileStem(std::string_view job_id);

// The run lock of one job: an flock on "<config>/locks/<job>.lock", held by
// whoever runs the job (the window's worker or the command line) until the
// run has reported its end. The lock dies with its process.
class JobRunLock {
 public:
  enum class Outcome {
    Acquired,
    Busy,         // another run of this job holds it
    Unavailable,  // the lock file cannot be opened (the run goes ahead unlocked)
  };
  static JobRunLock tryAcquire(std::string_view job_id);

  JobRunLock() = default;
  JobRunLock(JobRunLock&& other) noexcept;
  JobRunLock& operator=(JobRunLock&& other) noexcept;
  JobRunLock(const JobRunLock&) = delete;
  JobRunLock& operator=(const JobRunLock&) = delete;
  ~JobRunLock();

  Outcome outcome() const { return outcome_; }
  bool busy() const { return outcome_ == Outcome::Busy; }

 private:
  int fd_ = -1;
  Outcome outcome_ = Outcome::Unavailable;
};

// Applies `change` to jobs.json as the file holds it now, under a lock
// shared by every process of this program, and writes the result. When the
// file is missing or unreadable, `change` applies to `fallback` instead.
// Returns the list as written (or as it would have been, when the write
// failed; `error` then says why).
std::vector<BackupJob> modifyJobsFile(const std::vector<BackupJob>& fallback,
                                      const std::function<void(std::vector<BackupJob>&)>& change,
                                      std::error_code* error = nullptr);

// Changes for modifyJobsFile.
// The result of a run that ended at `ended`; a job no longer listed is left out.
void recordRunResult(std::vector<BackupJob>& jobs, std::string_view job_id, const DateTime& ended,
                     const JobStatus& result);
// A new job appended, or a stored one replaced by `job` (same id).
void storeJob(std::vector<BackupJob>& jobs, const BackupJob& job);
void removeJob(std::vector<BackupJob>& jobs, std::string_view job_id);

// One finished run, as the history keeps it.
struct RunRecord {
  DateTime started;
  DateTime ended;
  std::uint64_t duration_ms = 0;
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
  bool success = false;
  std::string message;                     // the run's result message
  std::optional<std::string> first_error;  // the first error line of the run

  friend bool operator==(const RunRecord&, const RunRecord&) = default;
};

inline constexpr std::size_t kRunHistoryLimit = 100;

// The runs of one job, oldest first ("<config>/history/<job>.json"); empty
// when there is none or the file is unreadable.
std::vector<RunRecord> loadRunHistory(std::string_view job_id);
// Appends `record`, keeping the last kRunHistoryLimit runs. The file is
// replaced atomically, so a crash leaves the old or the new history.
std::error_code appendRunHistory(std::string_view job_id, const RunRecord& record);

std::string runHistoryToJson(const std::vector<RunRecord>& runs);
std::optional<std::vector<RunRecord>> runHistoryFromJson(std::string_view text);

}  // namespace quelmira
