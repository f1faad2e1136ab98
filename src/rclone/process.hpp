#pragma once
// Finding rclone, running short commands to completion, worker threads, and
// a small text helper shared by the rclone engine.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/utf8.hpp"  // decodeUtf8Lossy

namespace quelmira {

// The rclone program found at start-up.
struct RcloneInfo {
  std::string path;                        // program to start: an absolute packaged path or "rclone"
  std::string version;                     // e.g. "rclone v1.68.2", or "rclone v1.6x"
  std::optional<std::string> config_path;  // rclone.conf as rclone reports it
  bool packaged = false;                   // found beside the executable, not on PATH

  friend bool operator==(const RcloneInfo&, const RcloneInfo&) = default;
};

// How a child process ended: exactly one of the two is set.
struct ExitStatus {
  std::optional<int> code;    // normal exit
  std::optional<int> signal;  // terminated by this signal

  bool success() const { return code && *code == 0; }
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

// Result of `runCommand`. When `start_error` is set the program never ran
// and the other fields are empty.
struct CommandResult {
  std::optional<std::string> start_error;  // operating-system error text
  ExitStatus status;
  std::string stdout_bytes;
  std::string stderr_bytes;

  bool started() const { return !start_error; }
  bool succeeded() const { return started() && status.success(); }
};

// Starts `program` directly (no shell; a name without "/" is looked up on
// PATH) with `args`, inheriting environment and working folder, standard
// input from /dev/null, and captures both output streams completely. Waits
// for the process to end; there is no time limit.
CommandResult runCommand(const std::string& program, const std::vector<std::string>& args);
// runCommand for rclone: `args` followed by --ask-password=false, so that
// rclone never waits for a password (see startRclone). Every rclone command
// goes through it or runRegisteredCommand.
CommandResult runRclone(const std::string& program, const std::vector<std::string>& args);

class ProcessRegistry;
// Sees a running child's standard output and error as read so far, after
// every read.
using OutputWatch = std::function<void(std::string_view out, std::string_view err)>;
// Like runRclone, with the child registered in `registry` under `key` while
// it runs, so that `registry.cancelJob(key)` stops it; `cancelled` says
// afterwards whether a cancel took it out. `stop_requested`, when given, is
// looked at once the child is registered: a stop that came before that
// found nothing to cancel. `watch`, when set, follows the output as it
// comes.
CommandResult runRegisteredCommand(const std::string& program, const std::vector<std::string>& args,
                                   ProcessRegistry& registry, const std::string& key, bool& cancelled,
                                   const std::atomic<bool>* stop_requested = nullptr,
                                   const OutputWatch& watch = {});

// Looks for a packaged rclone beside the running executable, in its real
// folder and that folder's bin/ (packagedRcloneCandidates; absolute
// paths, packaged), then for "rclone" on PATH. The working folder plays no
// part. A candidate counts only when "version" exits with success. Absent
// when none does.
std::optional<RcloneInfo> locateRclone();
// locateRclone for an executable in `folder` (empty or relative: PATH only).
std::optional<RcloneInfo> locateRcloneBeside(const std::filesystem::path& folder);

// The program a run starts, found without starting it: the first of
// locateRclone's packaged candidates that is an executable file, else
// "rclone" when a folder of PATH holds an executable one; absent when there
// is none. A command-line run needs no more (locateRclone also asks for the
// version and the configuration file, two more processes before every
// run); a program that does not work fails the run with its own error.
std::optional<std::string> findRcloneProgram();
// findRcloneProgram for an executable in `folder` (empty or relative: PATH
// only).
std::optional<std::string> findRcloneProgramBeside(const std::filesystem::path& folder);

// The first line of rclone's version output that starts with "rclone v",
// trimmed; "rclone v1.6x" when there is none.
std::string readVersionLine(std::string_view text);

// Asks `program config file` for the path of rclone.conf: the first trimmed
// output line ending with "rclone.conf", whatever the exit status.
std::optional<std::string> findConfigFile(const std::string& program);
// The reader behind it: the first trimmed line of `config file`'s output
// that ends with "rclone.conf".
std::optional<std::string> configFileLine(std::string_view text);

// Runs `task` on a new detached worker thread (counted, see
// model/worker_threads.hpp). The task must own everything it uses.
void spawnWorker(std::function<void()> task);

// A leading "~" or "~/" replaced by the home folder (HOME, else USERPROFILE),
// after trimming white space. Anything else comes back trimmed and unchanged.
std::string expandTilde(std::string_view path);

// A text helper used across the engine: white space (ASCII blanks, tabs,
// line breaks) removed from both ends.
std::string_view trimBlank(std::string_view text);

}  // namespace quelmira
