// Program entry: the start-up guard of a new version on trial comes
// first, for every launch; then with a command (run, status, timer,
// --help, --version) it answers on the terminal without a window; without
// one it picks the launch mode, opens its window and runs the event loop
// until the window is closed.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/command_line/command_line.hpp"
#include "app/launch/launch_mode.hpp"
#include "app/launch/run.hpp"
#include "model/worker_threads.hpp"
#include "updater/self_replace.hpp"
#include "updater/start_guard.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  quelmira::guardStart(
      {.executable = quelmira::runningExecutablePath(),
       .shows_update_window = arguments.empty() &&
                              quelmira::selectLaunchMode(quelmira::processEnvironment()) == quelmira::LaunchMode::Main,
       .marks_start = !quelmira::asksOnlyForAnAnswer(arguments)},
      argv);
  if (const auto status = quelmira::runCommandLine(arguments, std::cout, std::cerr)) {
    // An answer given, whatever its status, is a normal end.
    quelmira::markCleanRun();
    std::cout.flush();
    // A worker still ending must not meet the statics that exit destroys.
    if (quelmira::liveWorkerThreads() > 0) {
      std::fflush(nullptr);
      std::_Exit(*status);
    }
    return *status;
  }
  return quelmira::runApplication(quelmira::processEnvironment());
}
