// CPU ticks the real executable uses over 30 s with its main window open and
// nothing happening. Goal: 0.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "xserver.hpp"

namespace {

// utime + stime of a process, in clock ticks.
long long cpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name in field 2 is wrapped in parentheses and may itself hold spaces or a ')', so
  // fields are counted from the last ')'.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  // Skipping ") " makes the first token read field 3, the process state, which is why the count
  // below starts at 3.
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  return utime + stime;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  quelmira::bench::PrivateXServer x;
  if (!x.ok()) {
    std::printf("bench_app_idle_cpu: Xvfb not available\n");
    return 0;
  }
  quelmira::bench::privateEnvironment();
  const pid_t pid = fork();
  if (pid == 0) {
    execl(QUELMIRA_EXE, QUELMIRA_EXE, static_cast<char*>(nullptr));
    // Reached when execl fails; _exit ends the forked copy without running the parent's
    // destructors or flushing its inherited stdio buffers.
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));  // start-up done
  // Ticks accumulate from process start, so this reading is subtracted to leave start-up work out.
  const long long before = cpuTicks(pid);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const long long after = cpuTicks(pid);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  // With 100 ticks per second, a difference of 3 means 30 ms of CPU.
  std::printf("idle main window: %lld CPU ticks over %d s (goal 0; %ld ticks per second)\n", after - before, seconds,
              sysconf(_SC_CLK_TCK));
  return 0;
}
