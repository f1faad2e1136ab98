#pragma once
// Turning rclone's standard error (its JSON log, and the plain text it
// prints before and after) into progress snapshots, the run journal's
// notes and the tally a run's result is decided from.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/jobs_store.hpp"
#include "rclone/events.hpp"
#include "rclone/run_journal.hpp"
#include "rclone/verify.hpp"

namespace quelmira {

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
