#pragma once
// Low-level child process start and wait, shared by `runCommand` and the
// backup runner. Always started directly from an argument list. Every
// rclone is started through startRclone, which never lets it wait for an
// answer from a terminal.
//
// Every child is tied to the program's life: it gets SIGKILL when the
// thread that started it ends (and so when the program ends, however it
// ends: a crash or SIGKILL included), so no rclone outlives the program
// with nobody reading its output. The starting thread must therefore wait
// for its child, as every caller does. Started children are also listed
// until reaped, so that the end of the program can stop them all.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "rclone/process.hpp"

namespace quelmira {

enum class StdioMode { Inherit, Null, Pipe };

struct ChildProcess {
  pid_t pid = -1;
  int stdout_fd = -1;  // read ends, -1 unless piped; close-on-exec
  int stderr_fd = -1;
};

// The child, or the operating-system error text when it could not start.
std::variant<ChildProcess, std::string> startChild(const std::string& program,
                                                   const std::vector<std::string>& args,
                                                   StdioMode in, StdioMode out, StdioMode err);

// What every rclone the program starts gets after its arguments: rclone
// never asks for anything (an rclone.conf protected by a password then fails
// at once instead of asking for it).
inline constexpr std::string_view kNoPasswordPrompt = "--ask-password=false";

// startChild for rclone: `args` followed by kNoPasswordPrompt, and standard
// input from /dev/null whatever the program's own is (a terminal, a pipe
// nobody writes to).
std::variant<ChildProcess, std::string> startRclone(const std::string& program, std::vector<std::string> args,
                                                    StdioMode out, StdioMode err);

// Waits until the child has ended without reaping it, so its pid stays
// reserved. The status, or the error text.
std::variant<ExitStatus, std::string> waitChildEnded(pid_t pid);

// Reaps an ended child (and takes it off the list of started children).
void reapChild(pid_t pid);

// Sends SIGKILL to every started child not yet reaped; returns how many.
std::size_t killAllChildren();
// The same, sparing the children in `spared` (the runs' rclone, which a stop
// gives time to end by itself); returns how many were signalled.
std::size_t killAllChildrenExcept(const std::vector<std::uint32_t>& spared);

}  // namespace quelmira
