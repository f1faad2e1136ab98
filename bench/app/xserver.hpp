#pragma once
// A private Xvfb server for the measurements that need a display.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quelmira::bench {

class PrivateXServer {
 public:
  // `screen`: Xvfb's screen 0, WIDTHxHEIGHTxDEPTH.
  explicit PrivateXServer(const char* screen = "1280x800x24") {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    // Xvfb writes the number and the line feed separately, and dies if the
    // pipe is closed between the two: read the whole line.
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) {
      display_ = ":" + number;
      setenv("DISPLAY", display_.c_str(), 1);
    }
  }
  ~PrivateXServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ok() const { return !display_.empty(); }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// A private HOME and configuration folder, and a PATH without rclone.
inline std::string privateEnvironment() {
  char tmpl[] = "/tmp/quelmira-bench-XXXXXX";
  const std::string root = mkdtemp(tmpl);
  const std::string home = root + "/home", config = root + "/config", bin = root + "/bin";
  for (const auto& d : {home, config, bin}) mkdir(d.c_str(), 0700);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  setenv("GSETTINGS_BACKEND", "memory", 1);
  setenv("PATH", bin.c_str(), 1);
  return root;
}

}  // namespace quelmira::bench
