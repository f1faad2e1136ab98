#pragma once
// What a backup run is asked to do and the rclone command it becomes: the
// request, its argument list, the job editor's preview of it and the
// settings window's line of the flags every run gets.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/jobs_store.hpp"
#include "model/model.hpp"
#include "rclone/events.hpp"
#include "rclone/remotes.hpp"

namespace quelmira {

// How long rclone may take to open a connection (--contimeout) and how long
// a connection may stay silent (--timeout): a server that never answers
// fails the run in bounded time instead of holding it for ever.
inline constexpr std::string_view kConnectTimeout = "30s";
inline constexpr std::string_view kIdleTimeout = "1m";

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

// The job editor's preview: "rclone" and exactly the arguments a run of
// `job` with `settings` to a remote with `traits` passes (backupArguments,
// the source's "~" expanded), each quoted for a shell only when it needs it.
// A blank source, remote or remote path shows a sample.
std::string jobCommandPreview(const BackupJob& job, const AppSettings& settings, const RemoteTraits& traits);

// `word` as a POSIX shell reads it back: bare when it holds only letters,
// digits and _ @ % + = : , . / -, otherwise in single quotes.
std::string shellWord(std::string_view word);

// The flags every run takes from the global `settings`, as the settings
// window shows them: the arguments of a job that adds nothing of its own,
// to a remote that publishes a rate limit, without the command, its paths,
// the job's --transfers and --checkers and the backup folder with its
// excludes (those follow the job); --tpslimit says which remotes get it.
std::string globalFlagsText(const AppSettings& settings);

}  // namespace quelmira
