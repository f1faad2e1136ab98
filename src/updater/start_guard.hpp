#pragma once
// The start-up guard of a new version on trial. While an install's kept
// program ("<executable>.anterior") lies beside the executable, every start
// of the new program marks itself in the trial's state file
// ("<executable>.inicios", owner-only), and a clean run (a minute of
// running, or a normal end) clears its mark. A mark left by a process that
// is gone tells that the new program ended abnormally within its first
// minute (as does one that is still ending on a fatal signal): the next
// start puts the kept program back in its place and runs it instead, with
// a notice saying why. Two clean runs end the trial: the
// kept program and the state file are removed.
//
// The state file holds one record a line, each appended in one write
// under an exclusive flock of the file:
//   start <pid> <start time>           a process on trial began
//   clean <pid> <start time>           it ran cleanly
//   signal <pid> <start time> <signal> it was ending on a fatal signal
// The start time is the process's own (field 22 of /proc/<pid>/stat), so
// that a reused pid is not taken for the process that had it.
//
// Whatever fails here (a folder that cannot be written, a broken state
// file) leaves the start to go on as if there were no trial.

#include <chrono>
#include <filesystem>

namespace quelmira {

// How long a start must run to count as clean when it has not ended.
inline constexpr std::chrono::seconds kCleanRunTime{60};

// The trial's state file beside the executable: "<executable>.inicios".
std::filesystem::path trialStatePath(const std::filesystem::path& executable);

// Where a rollback made by a start without a window leaves its notice for
// the next start with one: "<executable>.aviso".
std::filesystem::path rollbackNoticePath(const std::filesystem::path& executable);

// Removes the trial's state file beside `executable` (the trial is over,
// or a new one begins).
void endTrialRecords(const std::filesystem::path& executable);

struct StartGuardOptions {
  // The real file this process was started from (runningExecutablePath).
  std::filesystem::path executable;
  // A start that shows the update window: it takes a notice a rollback
  // left, into kRollbackVariable, and removes it.
  bool shows_update_window = false;
  // false for a start that only answers (--version, --help): it is rolled
  // back like any start, but proves nothing and leaves no mark.
  bool marks_start = true;
  std::chrono::milliseconds clean_after = kCleanRunTime;
};

// Called first thing in main, before any thread starts, with main's argv.
// During a trial of the program this process runs: rolls back (the kept
// program renamed over the executable and executed with the same
// arguments and kRollbackVariable holding the notice, which a start
// without a window also writes to standard error and to
// rollbackNoticePath) when an earlier start ended abnormally; otherwise
// marks this start, records a fatal signal should one come, and counts the
// start as clean after `clean_after`.
void guardStart(const StartGuardOptions& options, char** argv);

// This start ended normally (or has run long enough): clears its mark, and
// ends the trial when it is the second clean run. Only the first call does
// anything; does nothing outside a trial.
void markCleanRun();

}  // namespace quelmira
