#pragma once
// Running one backup job with rclone copy or sync on a worker thread,
// turning rclone's JSON log into progress snapshots, and keeping the run's
// journal (run_journal.hpp) from which a run cut short is put right.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/jobs_store.hpp"
#include "model/model.hpp"
#include "rclone/events.hpp"
#include "rclone/process.hpp"
#include "rclone/remotes.hpp"
#include "rclone/run_journal.hpp"
#include "rclone/verify.hpp"

namespace quelmira {

// How long rclone may take to open a connection (--contimeout) and how long
// a connection may stay silent (--timeout): a server that never answers
// fails the run in bounded time instead of holding it for ever.
inline constexpr std::string_view kConnectTimeout = "30s";
inline constexpr std::string_view kIdleTimeout = "1m";

// rclone alone does not bound a run against a server that accepts
// connections and then never answers: every file in turn waits out its own
// time-outs and low-level retries, and --retries starts the whole run again.
// So the runner stops rclone itself once the run has made no progress for
// this long while rclone reports such a server (a network error) or waits
// on uploads whose bytes stand still (see BackupOutputParser::serverSilent):
// twice a reconnection's worth (connect time-out plus idle time-out), which
// lets rclone get over a dropped connection. With the defaults,
// 2 × (30 s + 1 min) = 3 minutes after the last progress. Unreadable values
// count as the defaults.
std::chrono::milliseconds serverSilenceLimit(std::string_view connect_timeout, std::string_view idle_timeout);
// An rclone duration of whole numbers with units ms, s, m, h ("1m30s");
// absent when it is not one.
std::optional<std::chrono::milliseconds> parseDuration(std::string_view text);
// How often a stalled run (no bytes, no record) still reports.
inline constexpr std::chrono::milliseconds kStalledReportInterval{60'000};

// Everything one run needs, owned by its worker.
struct BackupRequest {
  std::string job_id;
  std::string job_name;
  std::string source_path;  // as stored in the job; may begin with "~"
  std::string target;       // "remote:path"
  BackupMode mode = BackupMode::Copy;
  // From the job's performance values.
  std::uint32_t transfers = 4;
  std::uint32_t checkers = 8;
  bool fast_list = true;
  std::string drive_chunk_size = "64M";
  // From the global settings.
  std::uint32_t tpslimit = 4;
  std::string buffer_size = "16M";
  std::uint32_t low_level_retries = 10;
  // The job's bandwidth choice (a bandwidthOptions label).
  std::string bandwidth_limit = "Ilimitado";
  // What the job covers and whether it is verified afterwards.
  SymlinkMode symlinks = SymlinkMode::Skip;
  bool create_empty_dirs = false;
  bool verify = false;
  VerifyLevel verify_level = VerifyLevel::SizeAndTime;  // without a common hash
  // Kept versions (see versions.hpp): what the run replaces or deletes goes
  // to "<versions_root>/<version_stamp>", and dated folders older than
  // keep_versions_days days are removed after a good run; 0: off. The stamp
  // is taken when the run starts (empty until then: the arguments show
  // kVersionStampPlaceholder).
  std::uint32_t keep_versions_days = 0;
  std::string versions_root;
  std::string version_stamp;
  // The run's id (run_journal.hpp), taken when it starts like the stamp. A
  // job that keeps no versions still moves what the run replaces or
  // deletes aside, into "<versions_root>/.em-andamento-<run_id>", until the
  // run has ended well.
  std::string run_id;
  std::filesystem::path versions_memory;  // see VersionUpkeep::memory_file
  // The destination remote's traits (--tpslimit only for rate-limited
  // backends, cryptcheck for crypt); absent: the worker looks them up
  // with `config dump` before rclone starts.
  std::optional<RemoteTraits> remote_traits;
  // --contimeout and --timeout values.
  std::string connect_timeout{kConnectTimeout};
  std::string idle_timeout{kIdleTimeout};
  std::optional<std::string> rclone_path;  // absent: rclone was not found
  WorkerSender events;
  RepaintHandle repaint;
  // For the run's result; `repaint` when empty.
  RepaintHandle finished_repaint;
  // Set by whoever stops the run (then cancelJob): a stop that comes before
  // the worker has registered its rclone still stops it once registered.
  std::shared_ptr<std::atomic<bool>> stop_requested = std::make_shared<std::atomic<bool>>(false);
};

// A request for `job` with the global `settings`; target is
// "{remote_name}:{remote_path}".
BackupRequest makeBackupRequest(const BackupJob& job, const AppSettings& settings,
                                std::optional<std::string> rclone_path, WorkerSender events,
                                RepaintHandle repaint);

// Stands for the run's stamp (or id) in arguments shown before a run.
inline constexpr std::string_view kVersionStampPlaceholder = "<data>";

// The run's backup folder: "<versions_root>/<version_stamp>" for a job that
// keeps versions, else "<versions_root>/.em-andamento-<run_id>"; empty
// without a versions folder.
std::string runBackupFolder(const BackupRequest& request);

// rclone's arguments for a run, the source already expanded:
// copy|sync, source, target, --use-json-log, --stats=500ms, -v, then the
// performance flags, the job's --bwlimit, if any, the run's --backup-dir
// (its kept versions' dated folder, or its safety folder) and the exclude
// of that folder when it lies inside the destination, and the exclude of
// restores' staging folders.
std::vector<std::string> backupArguments(const BackupRequest& request,
                                         const std::string& expanded_source);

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

// How one rclone process ended: `exited` with its status, or not (it could
// not be started, or `started` but not waited for) with the message for
// that.
struct RcloneEnd {
  bool started = false;
  bool exited = false;
  std::string error;
  ExitStatus status;
  bool cancelled = false;  // a cancel of the registry took it out
};
// Starts rclone `program` with `args` (startRclone: standard input from
// /dev/null, standard error piped, standard output discarded), registers it in ProcessRegistry::global() under
// `registry_key` so that cancelJob(registry_key) stops it, lets `follow`
// read standard error to its end, then waits for it. When `stop_requested`
// is already set once the process is registered, it is stopped at once.
// `before_stop`, when given, runs first when a stop comes (see
// ProcessRegistry::prepareStop).
RcloneEnd runRegisteredRclone(const std::string& program, const std::vector<std::string>& args,
                              const std::string& registry_key, const std::function<void(int)>& follow,
                              const std::atomic<bool>* stop_requested = nullptr,
                              std::function<void()> before_stop = {});

// How long the runner lets rclone's log lines gather after the first one of
// a burst before it handles them and sends one progress snapshot.
inline constexpr std::chrono::milliseconds kProgressBatchWindow{25};

// Reads rclone's standard error `fd` to its end in batches: after the first
// bytes of a burst it waits kProgressBatchWindow and takes everything that
// arrived meanwhile, so a chatty rclone (a line per file) costs a few dozen
// wake-ups a second on both sides instead of one per line. Each whole line
// goes to `on_line` (the last one even without its newline); `after_batch`
// runs after every batch and once at the end.
void readLinesInBatches(int fd, const std::function<void(std::string_view)>& on_line,
                        const std::function<void()>& after_batch);

// The worker body: sends JobStarted, checks the source (a sync is refused
// by refuseSyncSource) and rclone, puts right what an earlier run of the
// job left cut short (its journal), writes this run's journal, then
// JobProgress snapshots while rclone's log arrives (one per batch of
// lines, carrying those lines and the state after the last of them;
// nothing for blank or skipped lines), and exactly one JobFinished. After
// an end that was not clean the files the run touched are put right
// (repairCutFiles), after a clean one its safety folder goes; the journal
// is removed once nothing is left to do. Start it with spawnWorker; it
// registers its rclone process in ProcessRegistry::global() so that
// cancelJob can stop it (a stop first waits, briefly, for rclone's next
// statistics, so that the journal names the file it had just begun).
void runBackup(BackupRequest request);

// What the output of one run said, gathered for its result.
struct RunTally {
  bool stats_seen = false;
  std::uint64_t stats_errors = 0;  // "errors" of the last statistics (the last attempt's)
  std::uint64_t checks = 0;        // files compared and found identical or handled
  std::uint64_t stats_deletes = 0;
  std::uint64_t landed_files = 0;  // files logged as copied
  std::uint64_t landed_bytes = 0;  // their sizes at the source
  std::uint64_t deleted = 0;       // files logged as deleted (or moved into the backup folder) at the destination
  std::uint64_t moved = 0;         // files moved into the backup folder (replaced or deleted)
  std::uint64_t stats_count = 0;   // statistics records read
  // The failed files of the current attempt, one per path, the first
  // kNamedProblemsLimit named; `problem_count` counts them all.
  std::vector<RunProblem> problems;
  std::uint64_t problem_count = 0;
  // Problems of earlier attempts whose cause the catalogue knows: a retry
  // often fails with a vaguer text ("closed pipe" after "no space left").
  std::vector<RunProblem> earlier_problems;
  // Errors about no file in particular (rclone's own text), not counting
  // the summaries of attempts.
  std::vector<std::string> run_errors;
  // The plain-text failure rclone prints last ("Failed to copy: ...",
  // "Failed to create file system for ...").
  std::optional<std::string> final_error;
  // Symbolic links and special files rclone left out.
  std::vector<std::string> skipped;
  std::uint64_t skipped_count = 0;
  // Files being written when the last statistics were taken.
  std::vector<InFlightFile> in_flight;
};

// Everything the result of a run is decided from.
struct RunFacts {
  std::string job_name;
  std::string remote_name;  // for the catalogue's sentences
  bool stop_requested = false;
  // How rclone ended; absent when it could not be started or waited for
  // (`start_error` then says why).
  std::optional<ExitStatus> exit;
  std::string start_error;
  RunTally tally;
  std::optional<RunVerification> verification;
  // The runner stopped rclone because the server stopped answering
  // (rclone's text about it, empty when it said nothing): the run failed,
  // it was not interrupted.
  std::optional<std::string> server_silent;
  // What was put right after an end that was not clean (backups).
  std::optional<CutFileRepair> repair;
  std::vector<std::string> empty_folders;      // left out (the first kNamedProblemsLimit)
  std::uint64_t empty_folder_count = 0;
  // A restore into `restore_target` rather than a backup: its messages say
  // "Restauração de '<job>'" and name where the files went.
  bool restore = false;
  std::string restore_target;
};

// The result kind, message, counts, problems and skipped paths of a run
// (times are the caller's). Interrupted when a stop was asked; Failed when
// rclone could not do its work (it could not start, reached no remote, or
// failed with nothing copied or checked); CompletedWithErrors when it
// worked but some files failed (whatever its exit code: rclone exits 0
// after some of them) or verification found differences or could not be
// made; Success otherwise. Skipped links and empty folders never hide: they
// are counted and named.
RunRecord decideRunResult(const RunFacts& facts);

// "3 arquivo(s) guardado(s) como versão anterior.": what a run kept, as
// its message ends.
std::string keptVersionsText(std::uint64_t files);

// The first three of `names` joined with ", ", then " e mais N" when
// `count` (how many there are in all) is larger.
std::string namesList(const std::vector<std::string>& names, std::uint64_t count);

// Turns rclone's standard error, line by line, into progress state. Holds
// only the lines not yet taken by a snapshot, never the whole history.
class BackupOutputParser {
 public:
  BackupOutputParser(std::string job_id, std::string job_name);

  // One line without its "\n" (a trailing "\r" is dropped here). Returns
  // true when the line counted, i.e. a snapshot is due: it was valid UTF-8
  // and not blank.
  bool processLine(std::string_view line);

  // A copy of the progress carrying the lines gathered since the previous
  // call, which are handed over and forgotten.
  BackupProgress takeSnapshot();

  const BackupProgress& progress() const { return progress_; }
  // From the statistics and the per-file records read so far.
  std::uint64_t bytesTransferred() const { return tally_.landed_bytes; }
  std::uint64_t filesTransferred() const { return tally_.landed_files; }
  const RunTally& tally() const { return tally_; }
  // The run journal's notes gathered since the previous call (see
  // run_journal.hpp): each file rclone began, moved into the backup folder,
  // or finished after either, handed over and forgotten.
  std::vector<JournalNote> takeJournalNotes() { return std::exchange(journal_notes_, {}); }
  // The first error line of the run ("file: message" as logged, without the
  // time), if any.
  const std::optional<std::string>& firstError() const { return first_error_; }

  // Where the files named in rclone's records are, so that a copied file's
  // size can be read: the expanded source, which may be a single file.
  void setSource(std::string root, bool single_file, bool follow_links);

  // How long, at `now`, neither the bytes nor a record other than the
  // statistics have moved.
  std::uint64_t stalledSeconds(std::chrono::steady_clock::time_point now) const;

  // Whether the server has stopped answering: at `now` the run has made no
  // progress (bytes, files checked, deleted or handled) for `limit`, and
  // rclone has reported a network error since its last progress (its text is
  // returned) or has files in flight whose bytes stand still (empty text).
  // A run that only lists or compares without a word is never taken for one.
  std::optional<std::string> serverSilent(std::chrono::steady_clock::time_point now,
                                          std::chrono::milliseconds limit) const;

 private:
  void applyStats(std::string_view stats_json);
  void applyRecord(std::string_view level, const std::string& object, std::string_view msg);
  void addProblem(const std::string& object, std::string_view msg);
  std::uint64_t sourceSize(const std::string& object);
  // Starts a new log line "[HH:MM:SS] " and returns it for its text.
  std::string& newLogLine();

  BackupProgress progress_;
  RunTally tally_;
  std::vector<JournalNote> journal_notes_;
  std::set<std::string, std::less<>> journal_named_;  // begun or moved
  std::uint64_t bytes_ = 0;
  std::uint64_t most_bytes_ = 0;  // the highest byte count of the statistics so far
  std::uint64_t bytes_at_trouble_ = 0;  // most_bytes_ at the first network error since the last progress
  // Since then: when the bytes began to come without a pause, and when they
  // last grew.
  std::optional<std::chrono::steady_clock::time_point> flowing_since_;
  std::chrono::steady_clock::time_point last_growth_;
  static constexpr std::uint64_t kProgressAfterTrouble = 1 << 20;
  static constexpr std::chrono::seconds kSustainedAfterTrouble{20};
  static constexpr std::chrono::seconds kPauseAfterTrouble{15};
  std::optional<std::string> first_error_;
  std::string stamp_;  // cached "[HH:MM:SS] " of stamp_second_
  std::int64_t stamp_second_ = -1;
  std::string source_root_;
  bool single_file_ = false;
  bool follow_links_ = false;
  // The source folder, opened once it exists (a restore's new folder
  // appears with its first file): each copied file's size is then read
  // relative to it, not by walking the whole path again.
  std::shared_ptr<int> root_fd_;
  std::chrono::steady_clock::time_point last_activity_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_progress_ = last_activity_;
  std::optional<std::string> unanswered_;  // the last network error since last_progress_
};

}  // namespace quelmira
