#pragma once
// The program's commands for use without a window (a systemd timer, cron,
// a terminal): run a saved job, show every job's last result, print a
// systemd timer for a job, --help and --version.

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace quelmira {

// Exit statuses of the commands.
inline constexpr int kExitOk = 0;
inline constexpr int kExitRunFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoJob = 3;           // job or configuration not found or unreadable
inline constexpr int kExitAlreadyRunning = 4;  // the job's run lock is held

// `arguments` without the program name. Nothing (and nothing done) when
// there are none: the program then opens its window.
std::optional<int> runCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace quelmira
