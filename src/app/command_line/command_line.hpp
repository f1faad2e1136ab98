#pragma once
// The program's commands for use without a window (a systemd timer, cron,
// a terminal): run a saved job, show every job's last result, print a
// systemd timer for a job, --help and --version.

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "model/jobs_store.hpp"
#include "rclone/events.hpp"

namespace quelmira {

// Exit statuses of the commands.
inline constexpr int kExitOk = 0;
inline constexpr int kExitRunFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoJob = 3;           // job or configuration not found or unreadable
inline constexpr int kExitAlreadyRunning = 4;  // the job's run lock is held
inline constexpr int kExitCompletedWithErrors = 5;  // the run went through, some files did not
inline constexpr int kExitInterrupted = 6;          // the run was stopped (a signal)
// The run ended (as stderr tells) but its history or jobs.json could not be
// written.
inline constexpr int kExitNotSaved = 7;

// The exit status of `run` for how the run ended.
int exitStatusOf(RunResult result);
// The line `run` prints every few seconds while its run goes on: amounts,
// speed, time left, the current file and, once nothing has moved for a
// while, "Sem progresso há N min".
std::string progressLine(const BackupProgress& progress);

// The arguments ask only for the usage text or the version: the program
// answers and does nothing else.
bool asksOnlyForAnAnswer(const std::vector<std::string>& arguments);

// `arguments` without the program name. Nothing (and nothing done) when
// there are none: the program then opens its window.
std::optional<int> runCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace quelmira
