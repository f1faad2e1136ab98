// Test helper: a stand-in systemd user manager on the session bus of the
// environment, for units in <unit-dir>. The timers named after it start
// enabled and active; an active timer runs next at <next-elapse-usec>.
// Writes each call as a line of <calls-file> and creates <ready-file> once
// it owns the name. Runs until killed.
// Usage: systemd_service <unit-dir> <next-elapse-usec> <calls-file> <ready-file> [timer...]
#include <cstdio>
#include <fstream>
#include <string>

#include "systemd_stand_in.hpp"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: systemd_service <unit-dir> <next-elapse-usec> <calls-file> <ready-file> [timer...]\n");
    return 2;
  }
  quelmira::testing::SystemdStandIn manager(argv[1]);
  if (!manager.owned()) {
    std::fprintf(stderr, "systemd_service: the name is not ours\n");
    return 1;
  }
  manager.setNextElapse(std::stoull(argv[2]));
  for (int i = 5; i < argc; ++i) manager.setUnit(argv[i], true, "active");
  std::ofstream(argv[4]) << "ready\n";
  std::size_t written = 0;
  for (;;) {
    manager.waitForCalls(written + 1, std::chrono::seconds(60));
    const auto calls = manager.calls();
    std::ofstream out(argv[3], std::ios::app);
    for (; written < calls.size(); ++written) out << calls[written] << "\n";
  }
}
