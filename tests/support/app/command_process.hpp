#pragma once
// The real executable started as a timer or cron would: an environment of
// a few variables only (no DISPLAY, no WAYLAND_DISPLAY), standard output
// and error into files; standard input the test's own, or `input` (a
// terminal, a pipe) when given.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quelmira::testing {

class CommandProcess {
 public:
  // `env` entries are "NAME=value". `program` (the built executable when
  // empty) runs in `working_folder` (the test's own when empty).
  CommandProcess(const std::filesystem::path& folder, std::vector<std::string> args, std::vector<std::string> env,
                 int input = -1, const std::filesystem::path& program = {},
                 const std::filesystem::path& working_folder = {})
      : out_(folder / ("out-" + std::to_string(++counter()))), err_(out_.string() + ".err") {
    args.insert(args.begin(), program.empty() ? std::string(QUELMIRA_EXECUTABLE) : program.string());
    pid_ = ::fork();
    if (pid_ == 0) {
      const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (!working_folder.empty() && ::chdir(working_folder.c_str()) != 0) ::_exit(126);
      if (input >= 0) ::dup2(input, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      std::vector<char*> envp;
      for (auto& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
  }
  ~CommandProcess() {
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }
  CommandProcess(const CommandProcess&) = delete;
  CommandProcess& operator=(const CommandProcess&) = delete;

  // The exit status (128 + signal when killed).
  int wait() {
    if (status_ >= 0) return status_;
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return status_;
  }
  // The exit status once the process has ended, waiting at most `limit`.
  std::optional<int> waitFor(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (status_ < 0 && std::chrono::steady_clock::now() < deadline) {
      int raw = 0;
      if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (status_ < 0) return std::nullopt;
    return status_;
  }
  void signal(int sig) const { ::kill(pid_, sig); }
  pid_t pid() const { return pid_; }

  std::string out() const { return read(out_); }
  std::string err() const { return read(err_); }

  // Waits until standard output holds `text` (or the process ended).
  bool waitForOutput(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(30)) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (out().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path out_;
  std::filesystem::path err_;
  pid_t pid_ = -1;
  int status_ = -1;
};

}  // namespace quelmira::testing
