#pragma once
// Running one rclone process that a stop can reach (registered under a
// key in ProcessRegistry::global()), and reading its standard error in
// batches of lines.

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "rclone/process.hpp"

namespace quelmira {

// How often a stalled run (no bytes, no record) still reports.
inline constexpr std::chrono::milliseconds kStalledReportInterval{60'000};

// How one rclone process ended: `exited` with its status, or not (it could
// not be started, or `started` but not waited for) with the message for
// that.
struct RcloneEnd {
  bool started = false;
  bool exited = false;
  std::string error;
  ExitStatus status;
  bool cancelled = false;  // a cancel of the registry took it out
};
// Starts rclone `program` with `args` (startRclone: standard input from
// /dev/null, standard error piped, standard output discarded), registers it in ProcessRegistry::global() under
// `registry_key` so that cancelJob(registry_key) stops it, lets `follow`
// read standard error to its end, then waits for it. When `stop_requested`
// is already set once the process is registered, it is stopped at once.
// `before_stop`, when given, runs first when a stop comes (see
// ProcessRegistry::prepareStop).
RcloneEnd runRegisteredRclone(const std::string& program, const std::vector<std::string>& args,
                              const std::string& registry_key, const std::function<void(int)>& follow,
                              const std::atomic<bool>* stop_requested = nullptr,
                              std::function<void()> before_stop = {});

// How long the runner lets rclone's log lines gather after the first one of
// a burst before it handles them and sends one progress snapshot.
inline constexpr std::chrono::milliseconds kProgressBatchWindow{25};

// Reads rclone's standard error `fd` to its end in batches: after the first
// bytes of a burst it waits kProgressBatchWindow and takes everything that
// arrived meanwhile, so a chatty rclone (a line per file) costs a few dozen
// wake-ups a second on both sides instead of one per line. Each whole line
// goes to `on_line` (the last one even without its newline); `after_batch`
// runs after every batch and once at the end.
void readLinesInBatches(int fd, const std::function<void(std::string_view)>& on_line,
                        const std::function<void()>& after_batch);

}  // namespace quelmira
