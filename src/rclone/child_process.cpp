#include "rclone/child_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace quelmira {

std::string errorText(int error) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not live in buffer.
  const char* text = ::strerror_r(error, buffer, sizeof buffer);
  return text ? std::string(text) : std::string("erro ") + std::to_string(error);
}

namespace {

struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { ::posix_spawn_file_actions_init(&actions); }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
};

void closeIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

std::variant<ChildProcess, std::string> startChild(const std::string& program,
                                                   const std::vector<std::string>& args,
                                                   StdioMode in, StdioMode out, StdioMode err) {
  // Pipe ends are close-on-exec so that children started by other threads
  // never hold them open; dup2 in the child clears the flag on the copies.
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  auto cleanup = [&] {
    closeIfOpen(out_pipe[0]);
    closeIfOpen(out_pipe[1]);
    closeIfOpen(err_pipe[0]);
    closeIfOpen(err_pipe[1]);
  };
  if (out == StdioMode::Pipe && ::pipe2(out_pipe, O_CLOEXEC) != 0) {
    const int e = errno;
    cleanup();
    return errorText(e);
  }
  if (err == StdioMode::Pipe && ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    const int e = errno;
    cleanup();
    return errorText(e);
  }

  FileActions fa;
  auto setup = [&](StdioMode mode, int target, int pipe_write, int open_flags) {
    switch (mode) {
      case StdioMode::Inherit:
        break;
      case StdioMode::Null:
        ::posix_spawn_file_actions_addopen(&fa.actions, target, "/dev/null", open_flags, 0);
        break;
      case StdioMode::Pipe:
        ::posix_spawn_file_actions_adddup2(&fa.actions, pipe_write, target);
        break;
    }
  };
  setup(in, STDIN_FILENO, -1, O_RDONLY);
  setup(out, STDOUT_FILENO, out_pipe[1], O_WRONLY);
  setup(err, STDERR_FILENO, err_pipe[1], O_WRONLY);

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, program.c_str(), &fa.actions, nullptr, argv.data(), environ);
  closeIfOpen(out_pipe[1]);
  closeIfOpen(err_pipe[1]);
  if (rc != 0) {
    cleanup();
    return errorText(rc);
  }
  ChildProcess child;
  child.pid = pid;
  child.stdout_fd = out_pipe[0];
  child.stderr_fd = err_pipe[0];
  return child;
}

std::variant<ExitStatus, std::string> waitChildEnded(pid_t pid) {
  siginfo_t info{};
  for (;;) {
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0) break;
    if (errno != EINTR) return errorText(errno);
  }
  ExitStatus status;
  if (info.si_code == CLD_EXITED) status.code = info.si_status;
  else status.signal = info.si_status;
  return status;
}

void reapChild(pid_t pid) {
  int ignored = 0;
  while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace quelmira
