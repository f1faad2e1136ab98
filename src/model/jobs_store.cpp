/*
 * Changes the stored job list and keeps a run history per job, with lock files to keep concurrent
 * processes apart. A change to the jobs goes through modifyJobsFile, which takes the configuration
 * lock, loads the list, runs the caller's function on it and saves; recordRunResult, storeJob and
 * removeJob edit a list in memory and fit inside that function. appendRunHistory holds the same
 * lock while it loads, extends, trims and rewrites one job's JSON file. JobRunLock is separate:
 * its lock belongs to one job and lasts as long as the object that acquired it.
 */
#include "model/jobs_store.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <limits>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "model/atomic_file.hpp"
#include "model/json_codec.hpp"
#include "model/storage.hpp"

namespace quelmira {

namespace fs = std::filesystem;

namespace {

// -1 when the file cannot be opened; `error` then says why (the folder's
// creation's error when it could not be made).
int openLockFile(const fs::path& path, std::error_code& error) {
  std::error_code folder_error;
  // A failure here is not final: the open below decides, and the folder's error is reported only
  // if that open fails too.
  fs::create_directories(path.parent_path(), folder_error);
  int fd;
  do {
    // O_NOFOLLOW refuses a symbolic link under the lock's name. O_CLOEXEC matters because a flock
    // lasts until the last copy of its descriptor is closed: a started program that inherited one
    // would keep the lock after this process let go.
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) error = folder_error ? folder_error : std::error_code(errno, std::generic_category());
  return fd;
}

// Returns flock's result, with errno from the last try. A signal can interrupt a waiting flock,
// which must not pass for a refusal.
int lockFlock(int fd, int operation) {
  int result;
  do {
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result;
}

// Holds the lock that serialises every read-change-write of the
// configuration files between the processes of this program.
class ConfigFileLock {
 public:
  // Without the lock file (a folder that refuses writes) the change goes
  // ahead unlocked: its save then says why it failed.
  ConfigFileLock() : fd_(openLockFile(configDir() / ".jobs.lock", ignored_)) {
    // Waits until the holder is done. A flock belongs to the opened file, not to the process, so a
    // second ConfigFileLock on the same thread would wait for the first one forever: never nest
    // them. A failing flock is ignored and the change goes ahead unlocked.
    if (fd_ >= 0) lockFlock(fd_, LOCK_EX);
  }
  ~ConfigFileLock() {
    // Closing the descriptor releases the lock. The file itself stays: if it were removed, one
    // process could lock the old file while another locks a new one of the same name.
    if (fd_ >= 0) ::close(fd_);
  }
  ConfigFileLock(const ConfigFileLock&) = delete;
  ConfigFileLock& operator=(const ConfigFileLock&) = delete;

 private:
  // Must be declared before fd_: members are initialised in this order, and the initialiser of fd_
  // writes into it.
  std::error_code ignored_;
  int fd_;
};

}  // namespace

fs::path runHistoryPath(std::string_view job_id) {
  return configDir() / "history" / (jobFileStem(job_id) + ".json");
}

// Turns a job id into a file name that no other id shares. Bytes outside letters, digits, '-', '_'
// and '.' become %XX, the percent sign included, so "a/b" gives "a%2Fb" and "a%2Fb" gives
// "a%252Fb". A leading dot is escaped as well: ".." gives "%2E.", which is neither hidden nor the
// parent folder. The empty id gets a bare "%", which no other id can produce because an escape has
// two digits after it. Changing this mapping would detach existing histories from their jobs.
std::string jobFileStem(std::string_view job_id) {
  if (job_id.empty()) return "%";
  std::string out;
  for (std::size_t i = 0; i < job_id.size(); ++i) {
    // Unsigned, so that a byte above 0x7F is formatted as two hex digits and not as a negative
    // number.
    const auto c = static_cast<unsigned char>(job_id[i]);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || (c == '.' && i > 0);
    if (plain) out += static_cast<char>(c);
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

// ---- run lock -------------------------------------------------------------

fs::path JobRunLock::path(std::string_view job_id) {
  return configDir() / "locks" / (jobFileStem(job_id) + ".lock");
}

// Never waits. The result is Acquired, with the lock held by the returned object; Busy, when
// someone else holds it; or a failure with its reason in error_.
JobRunLock JobRunLock::tryAcquire(std::string_view job_id) {
  JobRunLock lock;
  const int fd = openLockFile(path(job_id), lock.error_);
  if (fd < 0) return lock;
  if (lockFlock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    // EWOULDBLOCK means another open of the file holds the lock, in this process or a different
    // one. Other errors mean that locking itself failed, and only those are kept in error_.
    lock.outcome_ = error == EWOULDBLOCK ? Outcome::Busy : Outcome::Unavailable;
    if (error != EWOULDBLOCK) lock.error_ = {error, std::generic_category()};
    return lock;
  }
  // From here on the destructor of the returned object releases the lock.
  lock.fd_ = fd;
  lock.outcome_ = Outcome::Acquired;
  return lock;
}

JobRunLock::JobRunLock(JobRunLock&& other) noexcept : fd_(other.fd_), outcome_(other.outcome_), error_(other.error_) {
  // Exactly one object may own the descriptor; otherwise the source's destructor would close it
  // and end the lock early.
  other.fd_ = -1;
}

JobRunLock& JobRunLock::operator=(JobRunLock&& other) noexcept {
  // Without this test a self-assignment would close the held lock and then forget it. Assigning
  // over another held lock releases that one first.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    outcome_ = other.outcome_;
    error_ = other.error_;
    other.fd_ = -1;
  }
  return *this;
}

JobRunLock::~JobRunLock() {
  if (fd_ >= 0) ::close(fd_);
}

// ---- jobs.json --------------------------------------------------------------

namespace {

// A category of its own lets a caller tell "the existing file was unreadable and kept" from a
// system error. It has a single meaning, so message ignores the value.
class UnreadableJobsFileCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "quelmira-jobs-file"; }
  std::string message(int) const override { return "o arquivo existente não pôde ser lido e foi mantido como está"; }
};

// A jobs.unreadable-* copy that holds `bytes`, when an earlier look at the
// same unreadable file made one.
std::optional<fs::path> earlierCopyOf(const std::string& bytes) {
  std::error_code error;
  // A folder that cannot be listed ends the loop at once and counts as having no copy.
  for (fs::directory_iterator it(configDir(), error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with("jobs.unreadable-") || !name.ends_with(".json")) continue;
    // Compares whole contents. A candidate that cannot be read yields an empty optional, which
    // never equals the bytes looked for.
    if (readWholeFile(it->path()) == std::optional<std::string>(bytes)) return it->path();
  }
  return std::nullopt;
}

}  // namespace

std::error_code unreadableJobsFileError() {
  // Error codes keep a pointer to their category and compare it by address, so there must be one
  // object that outlives them.
  static const UnreadableJobsFileCategory category;
  // The value must not be 0, which would read as success.
  return {1, category};
}

// Returns the changed list even when it was not stored, so a caller that must know has to look at
// `error`, which is cleared on success. `kept_copy` is written only when the existing file was
// unreadable.
std::vector<BackupJob> modifyJobsFile(const std::vector<BackupJob>& fallback,
                                      const std::function<void(std::vector<BackupJob>&)>& change,
                                      std::error_code* error, std::optional<fs::path>* kept_copy) {
  ConfigFileLock lock;
  // Loaded after the lock is taken, so that what another process has just saved is changed here
  // rather than overwritten with an older list.
  std::optional<std::vector<BackupJob>> on_disk = loadJobs();
  // Moving the list out leaves on_disk engaged, so the test further down still tells whether
  // loading worked.
  std::vector<BackupJob> jobs = on_disk ? std::move(*on_disk) : fallback;
  // Runs with the configuration lock held, so `change` must not call modifyJobsFile or
  // appendRunHistory: either would wait for this very lock.
  change(jobs);
  std::error_code missing;
  // With no list loaded, only a path known to be absent may be written, starting from `fallback`.
  // symlink_status does not follow links, so a dangling link counts as present, and so does a path
  // whose status cannot be determined.
  if (!on_disk && fs::symlink_status(jobsFilePath(), missing).type() != fs::file_type::not_found) {
    // The user's file stays as it is; its bytes are kept aside as at start.
    const std::optional<std::string> bytes = readWholeFile(jobsFilePath());
    // Reusing an earlier copy with the same bytes keeps repeated changes from piling up copies of
    // one unreadable file.
    std::optional<fs::path> copy = bytes ? earlierCopyOf(*bytes) : std::nullopt;
    if (!copy) copy = copyAsideJobsFile();
    if (kept_copy) *kept_copy = std::move(copy);
    if (error) *error = unreadableJobsFileError();
    return jobs;
  }
  const std::error_code written = saveJobs(jobs);
  if (error) *error = written;
  return jobs;
}

// An id that is not in the list changes nothing, so the result of a run whose job was removed
// meanwhile does not bring the job back. Without a value in `transferred` the previous one stays.
void recordRunResult(std::vector<BackupJob>& jobs, std::string_view job_id, const DateTime& ended,
                     const JobStatus& result, std::optional<std::string> transferred) {
  for (BackupJob& job : jobs) {
    if (job.id != job_id) continue;
    job.last_run = ended;
    job.last_status = result;
    if (transferred) job.last_transferred = transferred;
  }
}

// Replaces the job in its place, keeping the list's order, or appends a new one. The stored run
// result is replaced too; call keepRunResult first where it should survive.
void storeJob(std::vector<BackupJob>& jobs, const BackupJob& job) {
  for (BackupJob& stored : jobs) {
    if (stored.id == job.id) {
      stored = job;
      return;
    }
  }
  jobs.push_back(job);
}

// For an edit that started from an older copy of the job: the last run's fields are taken from the
// stored job, so saving the edit does not undo a result recorded meanwhile.
void keepRunResult(BackupJob& edited, const BackupJob& stored) {
  edited.last_run = stored.last_run;
  edited.last_status = stored.last_status;
  edited.last_transferred = stored.last_transferred;
}

// An unknown id is no error. The job's history and lock files are left where they are.
void removeJob(std::vector<BackupJob>& jobs, std::string_view job_id) {
  std::erase_if(jobs, [&](const BackupJob& j) { return j.id == job_id; });
}

// ---- run history ------------------------------------------------------------

std::string_view toString(RunResult result) {
  // These words are stored as "outcome" and matched again by runHistoryFromJson, so renaming one
  // makes older records fall back to plain success or failure.
  switch (result) {
    case RunResult::Success: return "Success";
    case RunResult::CompletedWithErrors: return "CompletedWithErrors";
    case RunResult::Interrupted: return "Interrupted";
    case RunResult::Skipped: return "Skipped";
    case RunResult::Failed: break;
  }
  return "Failed";
}

JobStatus jobStatusOf(const RunRecord& run) {
  switch (run.result) {
    case RunResult::Success: return JobStatus::success();
    case RunResult::CompletedWithErrors: return JobStatus::completedWithErrors(run.message, run.errors);
    case RunResult::Interrupted: return JobStatus::interrupted(run.message);
    // Never stored as the job's status; a failure's look for anything that
    // asks.
    case RunResult::Skipped:
    case RunResult::Failed: break;
  }
  return JobStatus::failed(run.message);
}

std::string_view verifiedLabel(RunVerification::Compared compared) {
  switch (compared) {
    case RunVerification::Compared::SizeAndTime: return "Verificado (tamanho e data)";
    case RunVerification::Compared::Content: return "Verificado (conteúdo)";
    case RunVerification::Compared::Hashes: break;
  }
  return "Verificado";
}

std::string_view verifiedFinding(RunVerification::Compared compared) {
  switch (compared) {
    case RunVerification::Compared::SizeAndTime:
      return "origem e destino não têm hash em comum; tamanhos conferem, o conteúdo dos arquivos não foi comparado";
    case RunVerification::Compared::Content:
      return "cada arquivo foi lido de volta do destino e confere com a origem";
    case RunVerification::Compared::Hashes: break;
  }
  return "origem e destino conferem";
}

bool isVerified(const RunRecord& run) {
  return run.verification && run.verification->kind == RunVerification::Kind::Verified;
}

bool isBackupResult(const RunRecord& run) { return run.kind == RunKind::Backup && run.result != RunResult::Skipped; }

// The newest run is last, as appendRunHistory adds at the end, so the search goes backwards. For a
// successful backup followed by a skipped run and a restore it returns the first of the three. The
// pointer goes into `runs` and is good only until that vector changes; null when no run qualifies.
const RunRecord* lastBackupResult(const std::vector<RunRecord>& runs) {
  const auto last = std::find_if(runs.rbegin(), runs.rend(), isBackupResult);
  return last == runs.rend() ? nullptr : &*last;
}

RunRecord skippedRun(std::string message) {
  RunRecord r;
  r.started = nowLocal();
  // Copied rather than read again, so that a skipped run starts and ends at the same instant.
  r.ended = r.started;
  r.result = RunResult::Skipped;
  r.message = std::move(message);
  return r;
}

std::string runHistoryToJson(const std::vector<RunRecord>& runs) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const RunRecord& r : runs) {
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    item["started"] = formatRfc3339(r.started);
    item["ended"] = formatRfc3339(r.ended);
    item["duration_ms"] = r.duration_ms;
    item["bytes"] = r.bytes;
    item["files"] = r.files;
    // Comes from `success`, while "outcome" comes from `result`; the two must agree, or the reader
    // discards the outcome. An interrupted run is written as "Failed" here and "Interrupted"
    // there.
    item["result"] = r.success ? "Success" : "Failed";
    item["message"] = r.message;
    item["first_error"] = r.first_error ? nlohmann::ordered_json(*r.first_error) : nlohmann::ordered_json(nullptr);
    // "result" keeps its two values for older readers; "outcome" is exact.
    item["outcome"] = toString(r.result);
    item["errors"] = r.errors;
    item["skipped"] = r.skipped;
    item["deleted"] = r.deleted;
    nlohmann::ordered_json problems = nlohmann::ordered_json::array();
    for (const RunProblem& p : r.problems) {
      problems.push_back({{"path", p.path}, {"reason", p.reason}, {"detail", p.detail}});
    }
    item["problems"] = std::move(problems);
    item["skipped_paths"] = r.skipped_paths;
    if (r.verification) {
      const RunVerification& v = *r.verification;
      nlohmann::ordered_json verification = nlohmann::ordered_json::object();
      verification["result"] = v.kind == RunVerification::Kind::Verified      ? "Verified"
                               : v.kind == RunVerification::Kind::Differences ? "Differences"
                                                                              : "Failed";
      verification["differences"] = v.differences;
      verification["paths"] = v.paths;
      verification["message"] = v.message;
      verification["duration_ms"] = v.duration_ms;
      verification["compared"] = v.compared == RunVerification::Compared::SizeAndTime ? "SizeAndTime"
                                 : v.compared == RunVerification::Compared::Content   ? "Content"
                                                                                       : "Hashes";
      item["verification"] = std::move(verification);
    } else {
      // Null stands for a run that was not verified; the reader treats it like an absent key.
      item["verification"] = nullptr;
    }
    // Written only when they say something, so that a backup's record reads
    // as it always did.
    if (r.kind == RunKind::Restore) {
      item["kind"] = "restore";
      item["restore_target"] = r.restore_target;
      if (!r.restore_version.empty()) item["restore_version"] = r.restore_version;
    }
    if (r.kept_versions != 0) item["kept_versions"] = r.kept_versions;
    out.push_back(std::move(item));
  }
  return out.dump(2);
}

// Strict about the fields that old records also have: one entry with such a field missing or
// malformed rejects the whole text. Later additions are optional and fall back to defaults.
std::optional<std::vector<RunRecord>> runHistoryFromJson(std::string_view text) {
  // The last argument turns exceptions off: malformed text gives a discarded value instead.
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) return std::nullopt;
  std::vector<RunRecord> runs;
  for (const nlohmann::json& item : doc) {
    if (!item.is_object()) return std::nullopt;
    const auto text_at = [&](const char* key) -> std::optional<std::string> {
      const auto it = item.find(key);
      if (it == item.end() || !it->is_string()) return std::nullopt;
      return it->get<std::string>();
    };
    const auto count_at = [&](const char* key) -> std::optional<std::uint64_t> {
      const auto it = item.find(key);
      // Refuses negative numbers and fractions: -1 or 2.5 counts as absent.
      if (it == item.end() || !it->is_number_unsigned()) return std::nullopt;
      return it->get<std::uint64_t>();
    };
    const auto started = text_at("started");
    const auto ended = text_at("ended");
    const auto result = text_at("result");
    const auto duration = count_at("duration_ms");
    const auto bytes = count_at("bytes");
    const auto files = count_at("files");
    if (!started || !ended || !result || !duration || !bytes || !files) return std::nullopt;
    if (*result != "Success" && *result != "Failed") return std::nullopt;
    const auto started_at = parseRfc3339(*started);
    const auto ended_at = parseRfc3339(*ended);
    if (!started_at || !ended_at) return std::nullopt;
    RunRecord r;
    // Keeps the instant but not the written offset: 12:00+02:00 is shown as 07:00 where local time
    // is -03:00.
    r.started = toLocal(started_at->instant);
    r.ended = toLocal(ended_at->instant);
    r.duration_ms = *duration;
    r.bytes = *bytes;
    r.files = *files;
    r.success = *result == "Success";
    r.message = text_at("message").value_or("");
    r.first_error = text_at("first_error");
    // Written by later versions; a record without them reads as success or
    // failure with no counts.
    r.result = r.success ? RunResult::Success : RunResult::Failed;
    if (const auto outcome = text_at("outcome")) {
      for (RunResult kind : {RunResult::Success, RunResult::CompletedWithErrors, RunResult::Failed,
                             RunResult::Interrupted, RunResult::Skipped}) {
        // An outcome is believed only if it agrees with "result": "Failed" with "Interrupted"
        // becomes Interrupted, while "Success" with "Failed" stays Success. An unknown word
        // changes nothing.
        if (*outcome == toString(kind) && (kind == RunResult::Success) == r.success) r.result = kind;
      }
    }
    r.errors = count_at("errors").value_or(0);
    r.skipped = count_at("skipped").value_or(0);
    r.deleted = count_at("deleted").value_or(0);
    r.kept_versions = count_at("kept_versions").value_or(0);
    if (text_at("kind") == std::optional<std::string>("restore")) {
      r.kind = RunKind::Restore;
      r.restore_target = text_at("restore_target").value_or("");
      r.restore_version = text_at("restore_version").value_or("");
    }
    const auto strings = [](const nlohmann::json& list, std::vector<std::string>& into) {
      if (!list.is_array()) return;
      for (const nlohmann::json& s : list) {
        if (s.is_string()) into.push_back(s.get<std::string>());
      }
    };
    if (const auto it = item.find("problems"); it != item.end() && it->is_array()) {
      for (const nlohmann::json& p : *it) {
        if (!p.is_object()) continue;
        RunProblem problem;
        if (auto f = p.find("path"); f != p.end() && f->is_string()) problem.path = f->get<std::string>();
        if (auto f = p.find("reason"); f != p.end() && f->is_string()) problem.reason = f->get<std::string>();
        if (auto f = p.find("detail"); f != p.end() && f->is_string()) problem.detail = f->get<std::string>();
        // A problem whose fields are missing or of the wrong type is still added, with those
        // fields at their defaults.
        r.problems.push_back(std::move(problem));
      }
    }
    if (const auto it = item.find("skipped_paths"); it != item.end()) strings(*it, r.skipped_paths);
    if (const auto it = item.find("verification"); it != item.end() && it->is_object()) {
      RunVerification v;
      const auto kind = it->value("result", std::string{});
      // An unknown result drops the whole verification, so the run reads as not verified.
      if (kind == "Verified" || kind == "Differences" || kind == "Failed") {
        v.kind = kind == "Verified"      ? RunVerification::Kind::Verified
                 : kind == "Differences" ? RunVerification::Kind::Differences
                                         : RunVerification::Kind::Failed;
        if (auto f = it->find("differences"); f != it->end() && f->is_number_unsigned())
          v.differences = f->get<std::uint64_t>();
        if (auto f = it->find("duration_ms"); f != it->end() && f->is_number_unsigned())
          v.duration_ms = f->get<std::uint64_t>();
        if (auto f = it->find("message"); f != it->end() && f->is_string()) v.message = f->get<std::string>();
        if (auto f = it->find("paths"); f != it->end()) strings(*f, v.paths);
        // Records written before "compared" said "Verified" for a check by
        // hashes.
        if (auto f = it->find("compared"); f != it->end() && f->is_string()) {
          if (*f == "SizeAndTime") v.compared = RunVerification::Compared::SizeAndTime;
          if (*f == "Content") v.compared = RunVerification::Compared::Content;
        }
        r.verification = std::move(v);
      }
    }
    runs.push_back(std::move(r));
  }
  return runs;
}

// A missing, unreadable or malformed history gives an empty list. No lock is needed to read: the
// file is replaced by a rename, so a reader sees the old or the new content whole.
std::vector<RunRecord> loadRunHistory(std::string_view job_id) {
  const auto text = readWholeFile(runHistoryPath(job_id));
  if (!text) return {};
  return runHistoryFromJson(*text).value_or(std::vector<RunRecord>{});
}

std::error_code appendRunHistory(std::string_view job_id, const RunRecord& record) {
  ConfigFileLock lock;
  const fs::path path = runHistoryPath(job_id);
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  // A folder that cannot be made says more than the write into it would.
  if (error) return error;
  // Read under the lock, so that two runs ending together both keep their records.
  std::vector<RunRecord> runs = loadRunHistory(job_id);
  runs.push_back(record);
  // Drops the oldest records from the front: with 103 records and a limit of 100, the first three
  // go.
  if (runs.size() > kRunHistoryLimit) runs.erase(runs.begin(), runs.end() - kRunHistoryLimit);
  return writeFileAtomically(path, runHistoryToJson(runs), AtomicWriteOptions{.mode = 0600});
}

}  // namespace quelmira
