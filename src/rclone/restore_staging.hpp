#pragma once
// A restore's staging folder in its target (restore.hpp says why rclone
// writes there) and the landing of the files rclone reports complete:
// for restore.cpp.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/jobs_store.hpp"
#include "rclone/restore.hpp"

namespace quelmira {

// "<to>/.quelmira-restauracao-<run id>", the run id made of the time, this
// process and a count, so that no two restores share it.
std::string restoreStagingFolderIn(const std::string& to);
// A staging folder's name, without its path, is the prefix and a run id.
bool isRestoreStagingName(std::string_view name);

// Puts each file rclone reports complete in the staging folder at its
// final name in the target, by rename(2): at once when its folder is in
// the target; inside a folder the target lacks, with that whole folder at
// the end (one rename for all its files, which is most of a restore into
// a new folder), or one by one after a stop or a failure. Opening makes
// the target and the staging folder with its owner file; closing removes
// the staging folder (it made it), with whatever rclone left unfinished
// there.
class RestoreLanding {
 public:
  explicit RestoreLanding(const RestoreRequest& request);
  ~RestoreLanding();
  RestoreLanding(const RestoreLanding&) = delete;
  RestoreLanding& operator=(const RestoreLanding&) = delete;

  // The message when the folders cannot be made.
  std::optional<std::string> open();
  // A file rclone reported copied; `expected` is the backup's size when
  // rclone's statistics named it.
  void land(std::string name, std::optional<std::uint64_t> expected);
  // The end: each folder the target lacked comes whole when rclone ended
  // `clean` (every file it began then reported complete), else only its
  // files reported complete, one by one.
  void finish(bool clean);
  // Removes the staging folder (and the target, when it was made for the
  // restore and is empty); nothing lands after.
  void close();

  std::uint64_t files() const;
  std::uint64_t bytes() const;
  std::uint64_t newerKept() const;
  const std::vector<RunProblem>& problems() const;
  std::uint64_t problemCount() const;

 private:
  class Landing;
  std::unique_ptr<Landing> landing_;
};

}  // namespace quelmira
