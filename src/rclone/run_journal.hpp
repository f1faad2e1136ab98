#pragma once
// The journal of a run in progress, beside the job's run lock: what the run
// is (written before rclone starts, "<config>/locks/<job>.journal.json")
// and what rclone began and finished during it (appended as it goes,
// "<config>/locks/<job>.journal.log"). It is removed when the run has
// ended cleanly. One left behind names a run that was cut short (a stop, a
// failure, a crash or SIGKILL of the program): the files that run touched
// are put right from it, and only those.
//
// Every backup moves what it replaces or deletes at the destination into a
// backup folder first (rclone's --backup-dir): the job's dated versions
// folder, or a per-run safety folder beside it that goes once the run no
// longer needs it. rclone writes local and sftp files in place, so a copy
// cut short lies under its final name; its previous copy is then in the
// backup folder, and is put back.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "model/jobs_store.hpp"

namespace quelmira {

// The name of a run's safety folder under its job's versions folder; the
// versions list ignores it (it is not a date).
inline constexpr std::string_view kSafetyFolderPrefix = ".em-andamento-";

// A new run's id: its UTC start to the millisecond and the process id,
// "20261216T064400250Z-4242".
std::string newRunId();

struct RunJournal {
  std::string kind = "backup";  // "backup" or "restore"
  std::string run_id;
  std::string job_id;
  std::string job_name;
  pid_t pid = 0;
  std::string started;  // RFC 3339
  std::string source;   // the expanded local source (a restore: the folder it writes into)
  bool single_file = false;
  std::string target;   // "remote:path"
  // Where rclone moves what it replaces or deletes; `keeps_versions`: the
  // job's dated versions folder (kept), otherwise the run's safety folder
  // (removed once nothing in it is needed).
  std::string backup_dir;
  bool keeps_versions = false;
  std::string versions_root;
  // Restores: the run's staging folder (a full local path).
  std::string staging_folder;
  // The run's result is already in the job's history (the run itself told
  // it); a later repair only puts the files right.
  bool recorded = false;
  friend bool operator==(const RunJournal&, const RunJournal&) = default;
};

// What rclone began (named in a statistics record's transfers), moved into
// the backup folder ("Moved (server-side)") or finished ("Copied", or
// "Moved into backup dir": a deletion).
struct JournalNote {
  enum class Kind : char { Begun = 'b', Moved = 'm', Copied = 'c', Deleted = 'd' };
  Kind kind;
  std::string name;  // relative to the destination
  friend bool operator==(const JournalNote&, const JournalNote&) = default;
};

std::filesystem::path runJournalPath(std::string_view job_id);
std::filesystem::path runJournalNotesPath(std::string_view job_id);

std::string runJournalToJson(const RunJournal& journal);
std::optional<RunJournal> runJournalFromJson(std::string_view text);

// Writes the journal and starts its notes afresh (nothing is forced to the
// disk).
std::error_code beginRunJournal(const RunJournal& journal);
// Rewrites the journal's description (its notes stay).
std::error_code rewriteRunJournal(const RunJournal& journal);
// Removes the journal of `job_id` and its notes.
void endRunJournal(std::string_view job_id);

// Appends notes to the journal of one run; each call is one write, never
// forced to the disk.
class RunJournalNotes {
 public:
  RunJournalNotes() = default;
  explicit RunJournalNotes(std::string_view job_id);
  RunJournalNotes(RunJournalNotes&& other) noexcept;
  RunJournalNotes& operator=(RunJournalNotes&& other) noexcept;
  RunJournalNotes(const RunJournalNotes&) = delete;
  RunJournalNotes& operator=(const RunJournalNotes&) = delete;
  ~RunJournalNotes();
  void append(const std::vector<JournalNote>& notes);

 private:
  int fd_ = -1;
};

// A journal as found on disk, with its notes (a line cut short by a crash
// is left out).
struct StoredJournal {
  RunJournal journal;
  std::vector<JournalNote> notes;
};
std::optional<StoredJournal> readRunJournal(std::string_view job_id);
// The jobs that have a journal.
std::vector<std::string> journaledJobs();
// Whether the process that wrote `journal` is gone: no process answers to
// its id, or the id is this process's own (a run of ours that is over).
bool journalWriterGone(const RunJournal& journal);

// What putting a cut-short run right did.
struct CutFileRepair {
  std::vector<std::string> removed;   // cut copies of new files, deleted
  std::vector<std::string> put_back;  // cut copies replaced by their previous copy
  std::vector<std::string> errors;    // one Portuguese sentence with rclone's text each
  // Nothing is left to do: the journal may go.
  bool done() const { return errors.empty(); }
};

// Puts right the files the run of `stored` touched and did not finish,
// found from its notes alone: a file whose copy at the destination is
// whole (the source's size and time) stays; otherwise its previous copy,
// when the backup folder holds one, is moved back over it; otherwise (a
// new file) the cut copy is deleted. No other file is touched. Then a
// safety folder that nothing in it is needed from is removed. A restore's
// journal: its staging folder is removed, when it is still there and
// named as one. Blocking.
CutFileRepair repairCutFiles(const std::string& rclone_path, const StoredJournal& stored);

// After a run that ended cleanly: removes its safety folder (nothing in it
// is needed: it was replaced by whole copies or deleted on purpose), when
// the run moved something there. Blocking.
CutFileRepair removeSafetyFolder(const std::string& rclone_path, const StoredJournal& stored);

// The sentences that tell what a repair did, to follow a run's message
// (empty when it did nothing).
std::string repairText(const CutFileRepair& repair);

// The history record of a run whose program ended before it could tell
// its result (a crash, SIGKILL, a power cut): interrupted, with what the
// repair of its files did.
RunRecord interruptedRunRecord(const StoredJournal& stored, const CutFileRepair& repair);

}  // namespace quelmira
