#pragma once
// Restoring from a job's backup: the chosen files and folders of its
// destination (its latest state) or of one kept version copied back to a
// local folder with rclone copy. A restore reports like a run (JobStarted,
// JobProgress, one JobFinished whose record has kind Restore, under the
// job's id, so cancelJob(job id) stops it), and before it starts a dry run
// of the same command says what it would do.
//
// rclone writes each file in place, so it copies into a staging folder
// inside the target (same file system) and the files it reports complete
// are renamed to their final names there (a folder the target lacks comes
// whole at the end): a file under its final name is always whole, a local
// file it replaces stays intact until the complete new one takes its name,
// and whatever ends the restore only the staging folder (this restore's
// own unfinished files) is removed. No other file in the target is ever
// deleted.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/channel.hpp"
#include "model/model.hpp"
#include "rclone/events.hpp"

namespace quelmira {

// The staging folders' names in a restore's target: the prefix, then the
// restore's run id. Inside one: kRestoreStagingOwner (the owning process)
// and kRestoreStagingFiles (where rclone writes).
inline constexpr std::string_view kRestoreStagingPrefix = ".quelmira-restauracao-";
inline constexpr std::string_view kRestoreStagingOwner = "dono";
inline constexpr std::string_view kRestoreStagingFiles = "arquivos";

struct RestoreRequest {
  std::string job_id;
  std::string job_name;
  // Where the files come from: the job's destination ("remote:path") or a
  // kept version's folder ("remote:quelmira-versoes/path/<stamp>").
  std::string from;
  std::string version;  // the version's stamp; empty: the latest state
  // Paths relative to `from` ("fotos/2024", "notas.txt"); folders bring
  // everything inside them. Empty: everything.
  std::vector<std::string> paths;
  std::vector<bool> path_is_dir;  // alongside `paths` (when known; a path not known as a folder is tried as both)
  // Where they go, created when missing.
  std::string to;
  // "<to>/.quelmira-restauracao-<run id>", set by makeRestoreRequest: the
  // only place rclone writes to; removed at the restore's end.
  std::string staging_folder;
  // What an existing local file with a backed-up file's name becomes. Into
  // a new folder it is kept, unless its bytes are all the start of the
  // backup's copy (a copy cut short by an earlier restore): that one is
  // completed. Into the job's source folder (`into_source`), a local file
  // newer than the backup's copy is kept (as --update) unless
  // `replace_newer`; an older one is replaced.
  bool into_source = false;
  bool replace_newer = false;
  // The job stores symbolic links as links (its runs pass --links): they
  // come back as links, not as ".rclonelink" files.
  bool links = false;
  // From the job and the global settings, as a run.
  std::uint32_t transfers = 4;
  std::uint32_t checkers = 8;
  std::uint32_t low_level_retries = 10;
  std::string bandwidth_limit = "Ilimitado";
  std::optional<std::string> rclone_path;
  WorkerSender events;
  RepaintHandle repaint;
  // For the restore's result; `repaint` when empty.
  RepaintHandle finished_repaint;
  std::shared_ptr<std::atomic<bool>> stop_requested = std::make_shared<std::atomic<bool>>(false);
};

// A request for `job` from its latest state (`version` empty) or from the
// kept version `version`, to `to`; the caller fills paths and the choices.
RestoreRequest makeRestoreRequest(const BackupJob& job, const AppSettings& settings, std::string version,
                                  std::string to, std::optional<std::string> rclone_path, WorkerSender events,
                                  RepaintHandle repaint);

// "~/Restaurado - <job name> - <dd-mm-aaaa HHhMM>", expanded; the job's name
// made safe for a folder name.
std::string defaultRestoreFolder(const BackupJob& job, const DateTime& now);

// rclone's arguments: copy <from> <staging>/arquivos with --compare-dest
// <to> (a file identical to its local copy is not copied), the JSON log
// and statistics of a run, and a filter for the chosen paths (their names
// taken literally). The filter rules themselves are given as --filter
// flags here; the copy reads the same rules from a temporary --filter-from
// file.
std::vector<std::string> restoreArguments(const RestoreRequest& request);
// The rules, in order: the versions folder left out when the latest state
// of a destination at its remote's root is restored, then each chosen path
// ("+ /name" for a file, "+ /name/**" for a folder, glob characters
// escaped), then "- **". Empty when everything is restored.
std::vector<std::string> restoreFilterRules(const RestoreRequest& request);

// Removes the staging folders in `to` whose owner file names a process no
// longer running (a restore killed before its end), and nothing else.
void removeStaleRestoreStaging(const std::string& to);

// What a restore would do, from a --dry-run against the target itself
// (with --update into the source): the files it lists, but for those that,
// in a new folder, have a local copy that is not shorter (kept there).
struct RestorePlan {
  bool success = false;
  std::string message;   // failure: the catalogue's sentence
  std::uint64_t files = 0;  // files it would copy
  std::uint64_t bytes = 0;
  // Into the source: local files it would replace, and local files kept
  // because they are newer than the backup's copy.
  std::uint64_t would_replace = 0;
  std::uint64_t newer_kept = 0;
  std::vector<std::string> replace_paths;  // the first kNamedProblemsLimit
  friend bool operator==(const RestorePlan&, const RestorePlan&) = default;
};
// Blocking: call it on a worker. The request's copy is never started;
// stale staging folders in the target are removed first.
RestorePlan planRestore(const RestoreRequest& request);

struct RestorePlanReport {
  std::uint64_t serial = 0;
  RestorePlan plan;
};
using RestorePlanSender = Sender<RestorePlanReport>;
void startRestorePlan(RestoreRequest request, std::uint64_t serial, RestorePlanSender out, RepaintHandle repaint);

// The worker body of a restore (start it with startWorkerThread). Its
// record counts the files put in their places, never rclone's word alone,
// and has each one that was not among its errors (a different local file
// kept in a new folder, a local file that changed meanwhile, a copy that
// did not arrive whole), so it is "concluída" only when every copied file
// is in its place or, into the source, was kept as newer.
void runRestore(RestoreRequest request);

}  // namespace quelmira
