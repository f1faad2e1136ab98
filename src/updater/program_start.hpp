#pragma once
// Making sure a new version starts before it replaces the old one, and
// starting it afterwards with a way back: the replaced program is kept
// beside the new one until the new one has drawn its first window.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/channel.hpp"
#include "updater/update_types.hpp"

namespace quelmira {

// Runs `program --version` without a display (DISPLAY and WAYLAND_DISPLAY
// unset), in a clean environment (PATH, HOME and LANG only), for at most
// `limit`, reading at most 4 KB of its output. Succeeds when it exits with
// status 0 and its first line is "quelmira-backup <v>" with <v> the version
// `expected` names (a leading "v" aside); otherwise fails with the reason in
// Portuguese ("encerrou com o código 3", ...).
Status checkProgramStarts(const std::filesystem::path& program, std::string_view expected,
                          std::chrono::milliseconds limit);

// Where the replaced program is kept: "<executable>.anterior" beside it.
std::filesystem::path keptProgramPath(const std::filesystem::path& executable);

// Keeps the program at `executable` (the file a link points to, for a
// link) under keptProgramPath before it is replaced: a second name for the
// same file, or a copy where the file system has no such names.
Status keepProgram(const std::filesystem::path& executable);

// The variables that carry a start's confirmation and a rollback's notice.
inline constexpr const char* kStartConfirmVariable = "QUELMIRA_START_CONFIRM_FD";
inline constexpr const char* kRollbackVariable = "QUELMIRA_UPDATE_ROLLBACK";

// Tells the process that started this one, when it asked to be told (see
// startConfirmed), that the program is up: its first window is on screen;
// and removes the predecessor an install kept beside this program. Only
// the first call does anything.
void confirmStarted();

// How a confirmed start ended.
struct StartResult {
  bool confirmed = false;
  std::string reason;  // when not: why, in Portuguese
};

// Starts `program` with `arguments` and the environment `environment`
// (NAME=value entries), plus a pipe the new process writes to through
// confirmStarted. Waits up to `limit` for that; a process that ends, or
// stays silent past the limit, is killed and counts as not started.
StartResult startConfirmed(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           std::vector<std::string> environment, std::chrono::milliseconds limit);

// After "Reiniciar": when a kept program lies beside `executable`, starts
// the new one and waits for its confirmation up to `limit`; confirmed, the
// kept program is removed; otherwise it is put back and started with
// kRollbackVariable holding the notice its update window shows. Without a
// kept program, the new one is started as it is. Says whether a program
// was started, and when none was, why.
RestartEnded restartWithRollback(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                                 std::chrono::milliseconds limit);

// How long a restarted program has to draw its first window.
inline constexpr std::chrono::seconds kRestartConfirmLimit{20};

// What a restart starts: the program, its arguments (without the program's
// name) and the time it has to draw its first window.
struct RestartRequest {
  std::filesystem::path program;
  std::vector<std::string> arguments;
  std::chrono::milliseconds limit = kRestartConfirmLimit;
  friend bool operator==(const RestartRequest&, const RestartRequest&) = default;
};

// The file at runningExecutablePath() with this process's arguments.
RestartRequest restartRequestForThisProcess();

// restartWithRollback for the request; fails when it names no program.
// Takes up to the request's limit and a few seconds more.
RestartEnded restartProgram(const RestartRequest& request);

// Runs `restart` (restartProgram, or a test's stand-in) for `request` on a
// worker thread that owns both, and sends its RestartEnded.
void startRestart(RestartRequest request, std::function<RestartEnded(const RestartRequest&)> restart,
                  Sender<UpdateEvent> sender, RepaintHandle repaint);

// Ends this process once a restart has started its successor: writes out
// what the standard streams hold and exits with status 0 without running
// static destructors, which other threads may still be using.
[[noreturn]] void endProcessAfterRestart();

// The environment of this process without the confirmation and rollback
// variables, as NAME=value entries.
std::vector<std::string> environmentForRestart();

}  // namespace quelmira
