// Time from exec of the program to the end of its first frame, without
// rclone on PATH (so none of rclone's own calls count). Goal: 200 ms.
// The measured child is this same program running the application's own
// start-up path; it reports through a pipe the moment its first frame was
// presented.
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/run.hpp"
#include "xserver.hpp"

namespace {
using namespace quelmira;

long long nowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

int child(int fd) {
  // The first frame has been presented when the second one is drawn.
  return runApplication(processEnvironment(), [fd](BackupApp&, platform::Shell& shell) {
    if (shell.framesDrawn() < 1) return;
    const long long t = nowNs();
    const bool ok = write(fd, &t, sizeof t) == sizeof t;
    std::exit(ok ? 0 : 1);
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--child") return child(std::atoi(argv[2]));
  bench::PrivateXServer x;
  if (!x.ok()) {
    std::printf("bench_app_first_frame: Xvfb not available\n");
    return 0;
  }
  bench::privateEnvironment();
  const int runs = 10;
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    int fds[2];
    if (pipe(fds) != 0) return 1;
    const long long t0 = nowNs();
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execl("/proc/self/exe", argv[0], "--child", fd.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    long long t1 = 0;
    const bool got = read(fds[0], &t1, sizeof t1) == sizeof t1;
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    if (!got) {
      std::printf("run %d: no first frame\n", i);
      continue;
    }
    ms.push_back(static_cast<double>(t1 - t0) / 1e6);
    std::printf("run %d%s: %.1f ms\n", i, i == 0 ? " (first start: samples and desktop files written)" : "",
                ms.back());
  }
  if (ms.empty()) return 1;
  std::vector<double> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  std::printf("first frame after exec, no rclone on PATH: median %.1f ms, min %.1f ms, max %.1f ms (goal 200 ms)\n",
              sorted[sorted.size() / 2], sorted.front(), sorted.back());
  return 0;
}
