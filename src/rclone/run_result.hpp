#pragma once
// The result of a run (backup or restore) decided from what rclone did:
// its kind, message, counts, problems and skipped paths.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/jobs_store.hpp"
#include "rclone/output_parser.hpp"
#include "rclone/process.hpp"
#include "rclone/run_journal.hpp"

namespace quelmira {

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

}  // namespace quelmira
