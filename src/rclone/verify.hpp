#pragma once
// What happens at the destination after rclone has done its part of a run:
// the comparison of source and destination ("Verificar após o backup"), and,
// after a stop, the removal of files rclone left cut short under their
// final names.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/jobs_store.hpp"
#include "model/model.hpp"
#include "rclone/process.hpp"

namespace quelmira {

struct VerifyRequest {
  std::string rclone_path;
  std::string source;  // expanded local source folder (or file)
  std::string target;  // "remote:path", as the run used it
  BackupMode mode = BackupMode::Copy;
  // The destination (or a remote it stands on) is a crypt remote: compared
  // with `cryptcheck`, which checks the encrypted files' hashes.
  bool crypt = false;
  SymlinkMode symlinks = SymlinkMode::Skip;
  // The job's choice for files that have no hash in common.
  VerifyLevel level = VerifyLevel::SizeAndTime;
  // The job's versions folder lies inside the destination (at the remote's
  // root): left out of the comparison.
  bool exclude_versions_folder = false;
  // While the check runs its rclone is registered under this key, so that
  // cancelJob(registry_key) stops it; `stop_requested` is looked at once the
  // process is registered, as runs do.
  std::string registry_key;
  const std::atomic<bool>* stop_requested = nullptr;
};

// Compares source and destination with `rclone check` (one-way for Copy:
// files only at the destination do not count) or `rclone cryptcheck`, by
// hash where both sides have a common one. Where they have none (rclone
// says "No common hash found" or "N hashes could not be checked"; for
// cryptcheck, that the remote under the crypt has no hashes) the request's
// level decides: SizeAndTime keeps the comparison by size (a crypt
// destination is then compared with a plain check), Content compares again
// with `rclone check --download`, which reads every copy back. `compared`
// says which of the three the result rests on. Verified when nothing
// differs; Differences with how many paths differ or are missing and the
// first kNamedProblemsLimit of them; Failed with a Portuguese message when
// the check itself could not be made (rclone missing, the remote
// unreachable, a stop). `duration_ms` is the time the check took, both
// passes together. `stopped` is set when a stop ended it.
RunVerification verifyBackup(const VerifyRequest& request, bool* stopped = nullptr);

// The passes of the comparison: by hash (check, or cryptcheck for a crypt
// destination), by size (a plain check, also for a crypt destination), by
// content (check --download).
enum class CheckPass { Hashes, Sizes, Content };
// A pass's command line, without the rclone executable.
std::vector<std::string> checkArguments(const VerifyRequest& request, CheckPass pass = CheckPass::Hashes);
// Whether rclone's log of a check says that some files could not be
// compared by hash.
bool noCommonHash(std::string_view check_log);

// Why an rclone command failed, as rclone put it: its last error line (the
// final "Failed to ...", an "ERROR : ...", a usage "Error: ..."), else its
// last line, else how it ended.
std::string rcloneFailureReason(const CommandResult& result);

// A file rclone was writing when it was stopped, as its last statistics
// listed it ("transferring"): path relative to the source folder, and the
// source size.
struct InFlightFile {
  std::string name;
  std::uint64_t size = 0;
  friend bool operator==(const InFlightFile&, const InFlightFile&) = default;
};

// `name` (a path relative to `target`) under `target`: "remote:" + name,
// "remote:path" + "/" + name.
std::string joinRemotePath(const std::string& target, const std::string& name);

}  // namespace quelmira
