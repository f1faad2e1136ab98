#pragma once
// Making sure a new version starts before it replaces the old one, and
// starting it afterwards with a way back: the replaced program is kept
// beside the new one, and a restart takes the new one only once it has
// drawn its first window and then kept running for a few seconds. The
// start-up guard (start_guard.hpp) removes the kept program once the new
// one has run cleanly twice.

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
// Portuguese ("encerrou com o código 3", ...). A program the system's
// loader refuses fails with what it lacks ("falta a biblioteca
// libfoo.so.1"), and `detail`, when given, receives the loader's own line.
Status checkProgramStarts(const std::filesystem::path& program, std::string_view expected,
                          std::chrono::milliseconds limit, std::string* detail = nullptr);

// What the dynamic loader's line in a program's output says: what the
// program lacks, in Portuguese, and the line itself.
struct LoaderFailure {
  std::string reason;
  std::string line;
};
std::optional<LoaderFailure> loaderFailure(std::string_view output);

// Where the replaced program is kept: "<executable>.anterior" beside it.
std::filesystem::path keptProgramPath(const std::filesystem::path& executable);

// Keeps the program at `executable` (the file a link points to, for a
// link) under keptProgramPath before it is replaced: a second name for the
// same file, or a copy where the file system has no such names. Records of
// an earlier trial beside it are removed.
Status keepProgram(const std::filesystem::path& executable);

// The variables that carry a start's confirmation and a rollback's notice
// (with, for the log, the loader's line behind it when there is one).
inline constexpr const char* kStartConfirmVariable = "QUELMIRA_START_CONFIRM_FD";
inline constexpr const char* kRollbackVariable = "QUELMIRA_UPDATE_ROLLBACK";
inline constexpr const char* kRollbackDetailVariable = "QUELMIRA_UPDATE_ROLLBACK_DETAIL";

// How long a restarted program has to draw its first window, and how long
// it must then keep running for the restart to take it.
inline constexpr std::chrono::seconds kRestartConfirmLimit{20};
inline constexpr std::chrono::seconds kRestartSteadyTime{5};

// Tells the process that started this one, when it asked to be told (see
// startConfirmed), that the program is up: its first window is on screen.
// The descriptor stays open until this process ends, which is how the
// starter sees the end. Only the first call does anything.
void confirmStarted();

// Before this process runs another program in its place (exec): a start's
// confirmation descriptor, when it has one, is handed on to that program
// (kept open across the exec and named in kStartConfirmVariable), which
// then confirms in its stead.
void handOnStartConfirmation();

// How a confirmed start ended.
struct StartResult {
  StartResult(bool confirmed_, std::string reason_) : confirmed(confirmed_), reason(std::move(reason_)) {}
  bool confirmed = false;
  std::string reason;               // when not: why, in Portuguese
  bool ended_after_window = false;  // it confirmed, then ended abnormally
  std::optional<int> status;        // how it ended before confirming, when it did
};

// Starts `program` with `arguments` and the environment `environment`
// (NAME=value entries), plus a pipe the new process writes to through
// confirmStarted. Waits up to `limit` for that, then `steady` more: a
// process that ends abnormally in that time ("parou com o sinal 11
// (SIGSEGV) 3 s após abrir a janela"), or stays silent past the limit
// (killed), counts as not started; one that ends normally after
// confirming counts as started.
StartResult startConfirmed(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           std::vector<std::string> environment, std::chrono::milliseconds limit,
                           std::chrono::milliseconds steady = kRestartSteadyTime);

// After "Reiniciar": when a kept program lies beside `executable`, starts
// the new one and waits for its confirmation and steady running
// (startConfirmed); confirmed, the kept program stays for the start-up
// guard; otherwise it is put back and started with kRollbackVariable
// holding the notice its update window shows (a program the loader
// refused is asked for its version once more, to name what it lacks).
// Without a kept program, the new one is started as it is. Says whether a
// program was started, and when none was, why.
RestartEnded restartWithRollback(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                                 std::chrono::milliseconds limit,
                                 std::chrono::milliseconds steady = kRestartSteadyTime);

// What a restart starts: the program, its arguments (without the program's
// name), the time it has to draw its first window and the time it must
// then keep running.
struct RestartRequest {
  std::filesystem::path program;
  std::vector<std::string> arguments;
  std::chrono::milliseconds limit = kRestartConfirmLimit;
  std::chrono::milliseconds steady = kRestartSteadyTime;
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

// Ends this process once a restart has started its successor: counts as a
// clean run for the start-up guard, writes out what the standard streams
// hold and exits with status 0 without running static destructors, which
// other threads may still be using.
[[noreturn]] void endProcessAfterRestart();

// The environment of this process without the confirmation and rollback
// variables, as NAME=value entries.
std::vector<std::string> environmentForRestart();

}  // namespace quelmira
