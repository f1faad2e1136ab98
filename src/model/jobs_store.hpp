#pragma once
// What several processes share in the configuration folder besides the two
// files themselves: one run at a time per job (a lock file per job), jobs.json
// changed by merging one change into the file as it is now (and never
// written over when it cannot be read), and a bounded history of each job's
// runs, of which the backups give a job its result.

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
  static std::filesystem::path path(std::string_view job_id);

  JobRunLock() = default;
  JobRunLock(JobRunLock&& other) noexcept;
  JobRunLock& operator=(JobRunLock&& other) noexcept;
  JobRunLock(const JobRunLock&) = delete;
  JobRunLock& operator=(const JobRunLock&) = delete;
  ~JobRunLock();

  Outcome outcome() const { return outcome_; }
  bool busy() const { return outcome_ == Outcome::Busy; }
  // Unavailable: why the lock file could not be opened or locked.
  std::error_code error() const { return error_; }

 private:
  int fd_ = -1;
  Outcome outcome_ = Outcome::Unavailable;
  std::error_code error_;
};

// Applies `change` to jobs.json as the file holds it now, under a lock
// shared by every process of this program, and writes the result. When the
// file is missing, `change` applies to `fallback` instead. A file that is
// there but cannot be read (a syntax error the user saved, a file that
// refuses reading) is never written over: `change` applies to `fallback`,
// nothing is written, `error` is unreadableJobsFileError() and `kept_copy`
// names a jobs.unreadable-* copy of its bytes (one per content: the same
// bytes found unreadable again reuse it; none when no copy could be made).
// Returns the list as written (or as it would have been, when the write
// failed or was refused; `error` then says why).
std::vector<BackupJob> modifyJobsFile(const std::vector<BackupJob>& fallback,
                                      const std::function<void(std::vector<BackupJob>&)>& change,
                                      std::error_code* error = nullptr,
                                      std::optional<std::filesystem::path>* kept_copy = nullptr);
// "o arquivo existente não pôde ser lido e foi mantido como está".
std::error_code unreadableJobsFileError();

// Changes for modifyJobsFile.
// The result of a run that ended at `ended`; a job no longer listed is left out.
// `transferred` is what the run landed, as shown on the card ("12.0 MB (3
// arquivos)"); it replaces the earlier run's (or a sample's) figure.
void recordRunResult(std::vector<BackupJob>& jobs, std::string_view job_id, const DateTime& ended,
                     const JobStatus& result, std::optional<std::string> transferred = std::nullopt);
// A new job appended, or a stored one replaced by `job` (same id).
void storeJob(std::vector<BackupJob>& jobs, const BackupJob& job);
// Gives `edited` (a job as the editor describes it) the last run, status
// and amount of `stored`, the same job as it was: an edit changes a job's
// settings, never its result.
void keepRunResult(BackupJob& edited, const BackupJob& stored);
void removeJob(std::vector<BackupJob>& jobs, std::string_view job_id);

// How a run ended. Success: every file the job covers is at the
// destination (and verified, when the job asks). CompletedWithErrors: the
// run went through but some files failed or differ. Failed: the run could
// not do its work (nothing or little was copied). Interrupted: a stop was
// asked (the user, the quit prompt, a termination signal). Skipped: an
// automatic or second start that did not run at all (the job was already
// running, the network was metered); its message says why, and it never
// becomes the job's last result.
enum class RunResult { Success, CompletedWithErrors, Failed, Interrupted, Skipped };
std::string_view toString(RunResult result);

// One file (or, with an empty path, the whole run) that went wrong: the
// plain sentence the user reads and rclone's own text behind it.
struct RunProblem {
  std::string path;
  std::string reason;  // a sentence of the error catalogue
  std::string detail;  // rclone's text, as logged
  friend bool operator==(const RunProblem&, const RunProblem&) = default;
};

// The comparison of source and destination after a run.
struct RunVerification {
  enum class Kind { Verified, Differences, Failed };
  // What the files were compared by: their hashes (a hash in common), their
  // sizes alone (no hash in common, rclone's "hashes could not be
  // checked"), or their bytes read back from the destination.
  enum class Compared { Hashes, SizeAndTime, Content };
  Kind kind = Kind::Verified;
  std::uint64_t differences = 0;    // Differences: how many paths differ
  std::vector<std::string> paths;   // Differences: the first of them
  std::string message;              // Failed: why the check could not be made
  std::uint64_t duration_ms = 0;
  Compared compared = Compared::Hashes;
  friend bool operator==(const RunVerification&, const RunVerification&) = default;
};

// What a check that found nothing different proved, as every page and window names
// it: "Verificado", "Verificado (tamanho e data)", "Verificado (conteúdo)".
std::string_view verifiedLabel(RunVerification::Compared compared);
// What it found, in words that say what was not compared: "origem e
// destino conferem", ...
std::string_view verifiedFinding(RunVerification::Compared compared);

// How many problems and skipped paths a record names; the counts go on.
inline constexpr std::size_t kNamedProblemsLimit = 10;

// What a run did: a backup (copy or sync to the destination) or a restore
// (from the destination, or a kept version, back to a local folder).
enum class RunKind { Backup, Restore };

// One finished run, as the engine reports it and the history keeps it. The
// card, the log line, the history, `status --json`, the notification and
// the exit code are each a rendering of this one record.
struct RunRecord {
  DateTime started;
  DateTime ended;
  std::uint64_t duration_ms = 0;
  std::uint64_t bytes = 0;  // bytes of the files that landed (retries not counted twice)
  std::uint64_t files = 0;  // files that landed
  bool success = false;     // result == Success
  std::string message;                     // the run's result message
  std::optional<std::string> first_error;  // the first error line of the run
  RunResult result = RunResult::Failed;
  std::uint64_t errors = 0;   // files (or run-wide errors) that failed
  std::uint64_t skipped = 0;  // links and empty folders left out
  std::uint64_t deleted = 0;  // files deleted at the destination
  std::vector<RunProblem> problems;        // the first kNamedProblemsLimit
  std::vector<std::string> skipped_paths;  // the first kNamedProblemsLimit
  std::optional<RunVerification> verification;
  RunKind kind = RunKind::Backup;
  // Backups of a job that keeps versions: files the run replaced or deleted
  // at the destination, kept in its dated versions folder.
  std::uint64_t kept_versions = 0;
  // Restores: where the files went ("/home/ana/Restaurado - ..."), and
  // which kept version they came from (empty: the latest state).
  std::string restore_target;
  std::string restore_version;

  friend bool operator==(const RunRecord&, const RunRecord&) = default;
};

// Whether the run's check found source and destination alike.
bool isVerified(const RunRecord& run);

// The runs that give a job its result: its backups (a restore, or a start
// that did not run, never does). The last of them in `runs` (oldest
// first), or null when there is none.
bool isBackupResult(const RunRecord& run);
const RunRecord* lastBackupResult(const std::vector<RunRecord>& runs);

// The job status a finished run leaves.
JobStatus jobStatusOf(const RunRecord& run);
// The record of a start that did not run: `message` says why ("Ignorada:
// já em execução").
RunRecord skippedRun(std::string message);

inline constexpr std::size_t kRunHistoryLimit = 100;

// The runs of one job, oldest first ("<config>/history/<job>.json"); empty
// when there is none or the file is unreadable.
std::filesystem::path runHistoryPath(std::string_view job_id);
std::vector<RunRecord> loadRunHistory(std::string_view job_id);
// Appends `record`, keeping the last kRunHistoryLimit runs. The file is
// replaced atomically, so a crash leaves the old or the new history; an
// error says why it was left as it was.
std::error_code appendRunHistory(std::string_view job_id, const RunRecord& record);

std::string runHistoryToJson(const std::vector<RunRecord>& runs);
std::optional<std::vector<RunRecord>> runHistoryFromJson(std::string_view text);

}  // namespace quelmira
