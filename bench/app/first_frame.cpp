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

// The same start-up with an empty window: no fonts, no application. What
// the display, GTK and GL cost on this machine before any of our work.
int shellOnly(int fd) {
  auto opened = platform::Shell::open(windowSpecFor(LaunchMode::Main));
  if (!std::holds_alternative<std::unique_ptr<platform::Shell>>(opened)) return 1;
  auto shell = std::move(std::get<std::unique_ptr<platform::Shell>>(opened));
  shell->fontAtlas().Build();
  shell->run([&] {
    if (shell->framesDrawn() < 1) return;
    const long long t = nowNs();
    const bool ok = write(fd, &t, sizeof t) == sizeof t;
    std::exit(ok ? 0 : 1);
  });
  return 0;
}

// Runs `runs` children in `mode` and returns the sorted times in ms.
std::vector<double> measure(const char* self, const char* mode, int runs, bool verbose) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    int fds[2];
    if (pipe(fds) != 0) break;
    const long long t0 = nowNs();
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execl("/proc/self/exe", self, mode, fd.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    long long t1 = 0;
    const bool got = read(fds[0], &t1, sizeof t1) == sizeof t1;
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    if (!got) {
      std::printf("%s run %d: no first frame\n", mode, i);
      continue;
    }
    ms.push_back(static_cast<double>(t1 - t0) / 1e6);
    if (verbose)
      std::printf("run %d%s: %.1f ms\n", i, i == 0 ? " (first start: samples and desktop files written)" : "",
                  ms.back());
  }
  std::sort(ms.begin(), ms.end());
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--child") return child(std::atoi(argv[2]));
  if (argc == 3 && std::string(argv[1]) == "--shell-only") return shellOnly(std::atoi(argv[2]));
  bench::PrivateXServer x;
  if (!x.ok()) {
    std::printf("bench_app_first_frame: Xvfb not available\n");
    return 0;
  }
  bench::privateEnvironment();
  const std::vector<double> app = measure(argv[0], "--child", 10, true);
  const std::vector<double> floor = measure(argv[0], "--shell-only", 5, false);
  if (app.empty()) return 1;
  std::printf("first frame after exec, no rclone on PATH: median %.1f ms, min %.1f ms, max %.1f ms (goal 200 ms)\n",
              app[app.size() / 2], app.front(), app.back());
  if (!floor.empty())
    std::printf("empty window on the same display (GTK, GLFW, GL only): median %.1f ms, min %.1f ms\n",
                floor[floor.size() / 2], floor.front());
  return 0;
}
