// Test helper: a stand-in desktop notification service on the session bus
// of the environment. Writes one line per Notify call to <calls-file>
// ("<urgency>|<summary>|<body>", the body's line breaks shown as " / ")
// and creates <ready-file> once it owns the name. Runs until killed.
// Usage: notification_service <calls-file> <ready-file>
#include <cstdio>
#include <fstream>
#include <string>

#include "notification_stand_in.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: notification_service <calls-file> <ready-file>\n");
    return 2;
  }
  quelmira::testing::NotificationStandIn service;
  if (!service.owned()) {
    std::fprintf(stderr, "notification_service: the name is not ours\n");
    return 1;
  }
  std::ofstream(argv[2]) << "ready\n";
  std::size_t written = 0;
  for (;;) {
    service.waitForCalls(written + 1, std::chrono::seconds(60));
    const auto calls = service.calls();
    std::ofstream out(argv[1], std::ios::app);
    for (; written < calls.size(); ++written) {
      std::string body = calls[written].body;
      for (std::size_t at; (at = body.find('\n')) != std::string::npos;) body.replace(at, 1, " / ");
      out << calls[written].urgency << "|" << calls[written].summary << "|" << body << "\n";
    }
  }
}
