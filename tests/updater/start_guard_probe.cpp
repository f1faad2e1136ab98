// A stand-in for a program on trial, for the start-up guard's tests: it
// passes its start through the guard as the program's main does, then does
// what its first argument says.
//   clean             ends normally
//   window            prints the rollback notice a windowed start was given
//   answer            only answers (as --version does), and ends normally
//   segv | abort      crashes
//   quick-exit        ends with status 3 past the normal end
//   hold <file> [segv] writes <file>.ready, waits for <file>, then ends
//                     normally (or crashes)
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "updater/program_start.hpp"
#include "updater/self_replace.hpp"
#include "updater/start_guard.hpp"

namespace {

void crash() {
  // Read through a pointer the compiler cannot see is null.
  int* volatile nowhere = nullptr;
  *nowhere = 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quelmira;
  const std::string what = argc > 1 ? argv[1] : "";
  StartGuardOptions options{runningExecutablePath(), what == "window", what != "answer", kCleanRunTime};
  if (const char* after = std::getenv("QUELMIRA_TEST_CLEAN_AFTER_MS"))
    options.clean_after = std::chrono::milliseconds(std::atoi(after));
  guardStart(options, argv);
  if (what == "window") {
    const char* notice = std::getenv(kRollbackVariable);
    std::printf("notice: %s\n", notice ? notice : "");
  } else if (what == "segv") {
    crash();
  } else if (what == "abort") {
    std::abort();
  } else if (what == "quick-exit") {
    std::_Exit(3);
  } else if (what == "hold" && argc > 2) {
    std::ofstream(std::string(argv[2]) + ".ready") << "ready\n";
    while (!std::filesystem::exists(argv[2])) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (argc > 3 && std::string(argv[3]) == "segv") crash();
  }
  std::printf("probe ran\n");
  std::fflush(stdout);
  markCleanRun();
  return 0;
}
