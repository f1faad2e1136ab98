// Linked into a test build of the program: a new version that crashes
// (SIGSEGV) QUELMIRA_TEST_CRASH_AFTER_MS milliseconds after it starts,
// unless it was asked for its version only.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

struct CrashLater {
  CrashLater() {
    const char* after = std::getenv("QUELMIRA_TEST_CRASH_AFTER_MS");
    if (after == nullptr) return;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string cmdline{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (cmdline.find(std::string("\0--version", 10)) != std::string::npos) return;
    const int millis = std::atoi(after);
    std::thread([millis] {
      std::this_thread::sleep_for(std::chrono::milliseconds(millis));
      int* volatile nowhere = nullptr;
      *nowhere = 1;
    }).detach();
  }
};
const CrashLater crash_later;

}  // namespace
