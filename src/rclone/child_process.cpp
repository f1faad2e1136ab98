#include "rclone/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>

#include "model/system_error.hpp"
#include "model/busy_start.hpp"

extern char** environ;

namespace quelmira {

namespace {

// Pipe capacity asked for rclone's output (the unprivileged maximum by
// default, /proc/sys/fs/pipe-max-size).
constexpr int kPipeBytes = 1 << 20;

void closeIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Started children not yet reaped. A pid stays reserved until it is
// reaped, and it leaves the list under the lock before that, so a pid
// signalled from here always names our own child.
struct ChildList {
  std::mutex mutex;
  std::set<pid_t> pids;
};
ChildList& children() {
  static auto* list = new ChildList;  // workers may still use it while the program ends
  return *list;
}

// The program a name without "/" stands for, looked up on PATH as
// execvp would (an empty PATH entry is the working folder); the name itself
// when it holds a "/". Done before fork, where the child could not allocate.
std::variant<std::string, int> resolveProgram(const std::string& program) {
  if (program.empty()) return ENOENT;
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/bin:/usr/bin";
  int error = ENOENT;
  for (;;) {
    const auto colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    std::string candidate = dir.empty() ? std::string(".") : std::string(dir);
    candidate += '/';
    candidate += program;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      error = EACCES;
    }
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return error;
}

// In the child, between vfork and exec: only async-signal-safe calls, no
// memory of the parent changed (it is shared until exec). Any failure is
// written to `report` as an errno value before exiting.
[[noreturn]] void becomeChild(pid_t parent, const char* program, char* const* argv, StdioMode in, StdioMode out,
                              StdioMode err, int out_write, int err_write, int report) {
  auto fail = [report](int error) {
    while (::write(report, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
  };
  // The program's own signal handling is not the child's.
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) ::signal(sig, SIG_DFL);
  // Dies with the thread that started it; if that already happened (the
  // program ended between fork and here), there is nobody to run for.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
  if (::getppid() != parent) ::_exit(127);
  auto connect = [&](StdioMode mode, int target, int pipe_write, int open_flags) {
    switch (mode) {
      case StdioMode::Inherit:
        return;
      case StdioMode::Null: {
        const int fd = ::open("/dev/null", open_flags);
        if (fd < 0) fail(errno);
        if (fd != target) {
          if (::dup2(fd, target) < 0) fail(errno);
          ::close(fd);
        }
        return;
      }
      case StdioMode::Pipe:
        // dup2 clears close-on-exec on the copy.
        if (::dup2(pipe_write, target) < 0) fail(errno);
        return;
    }
  };
  connect(in, STDIN_FILENO, -1, O_RDONLY);
  connect(out, STDOUT_FILENO, out_write, O_WRONLY);
  connect(err, STDERR_FILENO, err_write, O_WRONLY);
  ::execve(program, argv, environ);
  fail(errno);
  ::_exit(127);  // not reached: fail exits
}

// vfork on its own frame, holding nothing but its arguments: the child
// runs on this stack until exec, so nothing the caller keeps in registers
// can be clobbered.
[[gnu::noinline]] pid_t vforkChild(pid_t parent, const char* program, char* const* argv, StdioMode in,
                                   StdioMode out, StdioMode err, int out_write, int err_write, int report) {
  const pid_t pid = ::vfork();
  if (pid == 0) becomeChild(parent, program, argv, in, out, err, out_write, err_write, report);
  return pid;
}

// One start of the program at `path`: the child, or the errno value of
// what failed.
std::variant<ChildProcess, int> startChildOnce(const std::string& path, const std::string& program,
                                               const std::vector<std::string>& args, StdioMode in, StdioMode out,
                                               StdioMode err) {
  // Every descriptor is close-on-exec so that children started by other
  // threads never hold them open; dup2 in the child clears the flag on the
  // copies. `report` carries an exec failure back; exec closes it.
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  int report[2] = {-1, -1};
  auto cleanup = [&] {
    for (int* fds : {out_pipe, err_pipe, report}) {
      closeIfOpen(fds[0]);
      closeIfOpen(fds[1]);
    }
  };
  if ((out == StdioMode::Pipe && ::pipe2(out_pipe, O_CLOEXEC) != 0) ||
      (err == StdioMode::Pipe && ::pipe2(err_pipe, O_CLOEXEC) != 0) || ::pipe2(report, O_CLOEXEC) != 0) {
    const int e = errno;
    cleanup();
    return e;
  }
  // Room for a second or more of rclone's log in the pipe: a reader that
  // is not scheduled for a moment (two busy cores) must not stop rclone's
  // transfers, which wait while their log line cannot be written. Where
  // the system refuses the size, the default stays.
  for (const int* fds : {out_pipe, err_pipe}) {
    if (fds[1] >= 0) ::fcntl(fds[1], F_SETPIPE_SZ, kPipeBytes);
  }

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  const pid_t parent = ::getpid();
  pid_t pid = -1;
  {
    // Listed before anyone could want to stop it. vfork: the child borrows
    // our memory until its exec instead of copying the page tables of a
    // process that holds a GL context and its buffers (a fork of the
    // window cost tens of milliseconds before rclone could even start);
    // becomeChild never returns and makes only async-signal-safe calls,
    // which is what sharing the memory until exec allows.
    std::lock_guard lock(children().mutex);
    pid = vforkChild(parent, path.c_str(), argv.data(), in, out, err, out_pipe[1], err_pipe[1], report[1]);
    if (pid > 0) children().pids.insert(pid);
  }
  if (pid < 0) {
    const int e = errno;
    cleanup();
    return e;
  }
  closeIfOpen(out_pipe[1]);
  closeIfOpen(err_pipe[1]);
  closeIfOpen(report[1]);
  int exec_error = 0;
  ssize_t n = 0;
  while ((n = ::read(report[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
  }
  closeIfOpen(report[0]);
  if (n > 0) {
    reapChild(pid);
    cleanup();
    return exec_error;
  }
  ChildProcess child;
  child.pid = pid;
  child.stdout_fd = out_pipe[0];
  child.stderr_fd = err_pipe[0];
  return child;
}

}  // namespace

std::variant<ChildProcess, std::string> startChild(const std::string& program,
                                                   const std::vector<std::string>& args,
                                                   StdioMode in, StdioMode out, StdioMode err) {
  auto resolved = resolveProgram(program);
  if (auto* error = std::get_if<int>(&resolved)) return systemErrorText(*error);
  const std::string& path = std::get<std::string>(resolved);
  // The updater writes bin/rclone: a child another thread forked while it
  // wrote may hold the file open for a moment.
  std::optional<ChildProcess> child;
  const int error = retryWhileTextBusy([&] {
    auto started = startChildOnce(path, program, args, in, out, err);
    if (auto* e = std::get_if<int>(&started)) return *e;
    child = std::get<ChildProcess>(started);
    return 0;
  });
  if (!child) return systemErrorText(error);
  return *child;
}

std::variant<ChildProcess, std::string> startRclone(const std::string& program, std::vector<std::string> args,
                                                    StdioMode out, StdioMode err) {
  args.emplace_back(kNoPasswordPrompt);
  return startChild(program, args, StdioMode::Null, out, err);
}

std::variant<ExitStatus, std::string> waitChildEnded(pid_t pid) {
  siginfo_t info{};
  for (;;) {
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0) break;
    if (errno != EINTR) return systemErrorText(errno);
  }
  ExitStatus status;
  if (info.si_code == CLD_EXITED) status.code = info.si_status;
  else status.signal = info.si_status;
  return status;
}

void reapChild(pid_t pid) {
  {
    std::lock_guard lock(children().mutex);
    children().pids.erase(pid);
  }
  int ignored = 0;
  while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
  }
}

std::size_t killAllChildren() { return killAllChildrenExcept({}); }

std::size_t killAllChildrenExcept(const std::vector<std::uint32_t>& spared) {
  std::lock_guard lock(children().mutex);
  std::size_t killed = 0;
  for (const pid_t pid : children().pids) {
    if (std::find(spared.begin(), spared.end(), static_cast<std::uint32_t>(pid)) != spared.end()) continue;
    ::kill(pid, SIGKILL);
    ++killed;
  }
  return killed;
}

}  // namespace quelmira
