#include "updater/start_guard.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "model/atomic_file.hpp"
#include "updater/program_start.hpp"

namespace quelmira {
namespace {

namespace fs = std::filesystem;

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};

// The start time of a live process, or nothing when there is no such
// process.
std::optional<unsigned long long> processStartTime(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/stat", pid));
  std::string text;
  if (!std::getline(in, text)) return std::nullopt;
  // The name in parentheses may hold blanks and parentheses itself.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  // After the name: state (field 3) ... start time (field 22).
  for (int index = 3; index <= 22; ++index) {
    if (!(fields >> field)) return std::nullopt;
  }
  // A zombie has ended already.
  if (text.size() > close + 2 && text[close + 2] == 'Z') return std::nullopt;
  try {
    return std::stoull(field);
  } catch (...) {
    return std::nullopt;
  }
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// One start's records.
struct StartRecord {
  bool started = false;
  bool clean = false;
  int signal = 0;
};
using StartKey = std::pair<long long, unsigned long long>;  // pid, start time

std::map<StartKey, StartRecord> readRecords(int fd) {
  std::string text;
  char buffer[4096];
  for (off_t offset = 0;;) {
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    offset += got;
    if (text.size() > (1u << 20)) break;  // not a file of ours
  }
  std::map<StartKey, StartRecord> records;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string kind;
    long long pid = 0;
    unsigned long long start = 0;
    // Lines that do not read as records (a write cut short) are left out.
    if (!(fields >> kind >> pid >> start) || pid <= 0) continue;
    StartRecord& record = records[{pid, start}];
    if (kind == "start") record.started = true;
    else if (kind == "clean") record.clean = true;
    else if (kind == "signal") fields >> record.signal;
  }
  return records;
}

bool appendRecord(int fd, const std::string& line) {
  ssize_t wrote;
  while ((wrote = ::write(fd, line.data(), line.size())) < 0 && errno == EINTR) {
  }
  return wrote == static_cast<ssize_t>(line.size());
}

// The state file opened and locked, or -1. Retries when the file was
// removed or replaced while this process waited for the lock.
int openLocked(const fs::path& state) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int fd = ::open(state.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    int locked;
    while ((locked = ::flock(fd, LOCK_EX)) < 0 && errno == EINTR) {
    }
    struct stat opened {}, named {};
    if (locked == 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::stat(state.c_str(), &named) == 0 &&
        sameFile(opened, named))
      return fd;
    ::close(fd);
    if (locked != 0) return -1;
  }
  return -1;
}

// The trial this process takes part in. Never destroyed: the clean-run
// timer and the signal handler may use it while the program ends.
struct Trial {
  std::mutex mutex;
  std::condition_variable cleared_changed;
  bool cleared = false;
  int fd = -1;  // the state file, open for appending
  fs::path executable;
  std::string key;  // "<pid> <start time>"
  // "signal <pid> <start time> ", written by the signal handler.
  char signal_prefix[96] = {};
  std::size_t signal_prefix_size = 0;
};
Trial* g_trial = nullptr;

void onFatalSignal(int sig) {
  const Trial* trial = g_trial;
  if (trial != nullptr && trial->fd >= 0) {
    char line[128];
    std::size_t size = trial->signal_prefix_size;
    std::memcpy(line, trial->signal_prefix, size);
    char digits[12];
    int count = 0;
    for (int value = sig; value > 0 && count < 11; value /= 10) digits[count++] = static_cast<char>('0' + value % 10);
    while (count > 0) line[size++] = digits[--count];
    line[size++] = '\n';
    const int saved = errno;
    (void)::write(trial->fd, line, size);
    errno = saved;
  }
  // The handler was reset on entry (SA_RESETHAND): the default action ends
  // the process as it would have without the guard.
  ::raise(sig);
}

void installFatalSignalHandlers() {
  // Room to run on when the stack itself overflowed.
  static char* alternate = new char[64 * 1024];
  stack_t stack{};
  stack.ss_sp = alternate;
  stack.ss_size = 64 * 1024;
  ::sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_handler = onFatalSignal;
  action.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (const int sig : kFatalSignals) ::sigaction(sig, &action, nullptr);
}

std::string signalText(int sig) {
  if (sig <= 0) return {};
  const char* name = sigabbrev_np(sig);
  return name ? fmt::format(" (sinal {}, SIG{})", sig, name) : fmt::format(" (sinal {})", sig);
}

// A windowed start shows the notice a start without a window left, once.
void takeLeftNotice(const fs::path& executable) {
  if (std::getenv(kRollbackVariable) != nullptr) return;
  const fs::path notice_path = rollbackNoticePath(executable);
  auto notice = readWholeFile(notice_path);
  if (!notice) return;
  std::error_code ignored;
  fs::remove(notice_path, ignored);
  while (!notice->empty() && notice->back() == '\n') notice->pop_back();
  if (!notice->empty()) ::setenv(kRollbackVariable, notice->c_str(), 1);
}

// Puts the kept program back and runs it in this process's place. Returns
// only when that could not be done: false when the kept program is still
// kept (the state file still open and locked), true when it was put back
// but could not be run.
bool rollBack(const StartGuardOptions& options, const fs::path& kept, int fd, int sig, char** argv) {
  const fs::path& executable = options.executable;
  if (::rename(kept.c_str(), executable.c_str()) != 0) return false;
  endTrialRecords(executable);
  ::close(fd);
  const std::string notice =
      fmt::format("A nova versão parou logo após iniciar{}; a versão anterior foi restaurada.", signalText(sig));
  if (!options.shows_update_window) {
    std::fprintf(stderr, "%s\n", notice.c_str());
    (void)writeFileAtomically(rollbackNoticePath(executable), notice + "\n", {.mode = 0600, .durable = false});
  }
  ::setenv(kRollbackVariable, notice.c_str(), 1);
  // A restart waiting for this start hears from the program put back.
  handOnStartConfirmation();
  ::execv(executable.c_str(), argv);
  std::fprintf(stderr, "A versão anterior não pôde ser executada: %s\n", std::strerror(errno));
  return true;
}

void startCleanTimer(Trial* trial, std::chrono::milliseconds after) {
  try {
    std::thread([trial, after] {
      {
        std::unique_lock lock(trial->mutex);
        if (trial->cleared_changed.wait_for(lock, after, [&] { return trial->cleared; })) return;
      }
      markCleanRun();
    }).detach();
  } catch (...) {
    // Without the timer the start counts as clean only when it ends.
  }
}

}  // namespace

fs::path trialStatePath(const fs::path& executable) {
  fs::path state = executable;
  state += ".inicios";
  return state;
}

fs::path rollbackNoticePath(const fs::path& executable) {
  fs::path notice = executable;
  notice += ".aviso";
  return notice;
}

void endTrialRecords(const fs::path& executable) { ::unlink(trialStatePath(executable).c_str()); }

void guardStart(const StartGuardOptions& options, char** argv) {
  const fs::path& executable = options.executable;
  if (executable.empty() || g_trial != nullptr) return;
  if (options.shows_update_window) takeLeftNotice(executable);
  const fs::path kept = keptProgramPath(executable);
  struct stat self {}, at_path {}, at_kept {};
  if (::lstat(kept.c_str(), &at_kept) != 0) {
    // No trial: records an ended trial left are of no use.
    if (errno == ENOENT) endTrialRecords(executable);
    return;
  }
  // Only the program on trial takes part: the file at the executable's
  // path, not the kept one (nor the old file while an install has just
  // kept it, when both names are the same file).
  if (::stat("/proc/self/exe", &self) != 0 || ::stat(executable.c_str(), &at_path) != 0) return;
  if (!sameFile(self, at_path) || sameFile(at_path, at_kept)) return;
  if (::access(executable.parent_path().c_str(), W_OK) != 0) return;
  const fs::path state = trialStatePath(executable);
  const int fd = openLocked(state);
  if (fd < 0) return;
  if (::lstat(kept.c_str(), &at_kept) != 0) {
    // Ended or rolled back while this start waited for the lock.
    endTrialRecords(executable);
    ::close(fd);
    return;
  }
  for (const auto& [key, record] : readRecords(fd)) {
    if (!record.started || record.clean) continue;
    // A start still running is left alone, unless it is ending on a fatal
    // signal (writing its core dump, say).
    if (const auto start = processStartTime(static_cast<pid_t>(key.first));
        start && *start == key.second && record.signal == 0)
      continue;
    if (rollBack(options, kept, fd, record.signal, argv)) return;
    // Not put back: this program goes on, on trial.
    break;
  }
  const auto own_start = processStartTime(::getpid());
  if (!options.marks_start || !own_start) {
    ::close(fd);
    return;
  }
  auto* trial = new Trial;
  trial->fd = fd;
  trial->executable = executable;
  trial->key = fmt::format("{} {}", ::getpid(), *own_start);
  const std::string prefix = fmt::format("signal {} ", trial->key);
  trial->signal_prefix_size = std::min(prefix.size(), sizeof trial->signal_prefix);
  std::memcpy(trial->signal_prefix, prefix.data(), trial->signal_prefix_size);
  const bool marked = appendRecord(fd, fmt::format("start {}\n", trial->key));
  ::flock(fd, LOCK_UN);
  if (!marked) {
    ::close(fd);
    delete trial;
    return;
  }
  g_trial = trial;
  installFatalSignalHandlers();
  startCleanTimer(trial, options.clean_after);
}

void markCleanRun() {
  Trial* trial = g_trial;
  if (trial == nullptr) return;
  std::lock_guard lock(trial->mutex);
  if (trial->cleared) return;
  trial->cleared = true;
  trial->cleared_changed.notify_all();
  int locked;
  while ((locked = ::flock(trial->fd, LOCK_EX)) < 0 && errno == EINTR) {
  }
  if (locked != 0) return;
  const fs::path state = trialStatePath(trial->executable);
  const fs::path kept = keptProgramPath(trial->executable);
  struct stat opened {}, named {}, at_kept {};
  // A trial that ended (or was rolled back) meanwhile is left alone.
  if (::fstat(trial->fd, &opened) == 0 && ::stat(state.c_str(), &named) == 0 && sameFile(opened, named) &&
      ::lstat(kept.c_str(), &at_kept) == 0 && appendRecord(trial->fd, fmt::format("clean {}\n", trial->key))) {
    int clean_runs = 0;
    for (const auto& [key, record] : readRecords(trial->fd)) clean_runs += record.clean ? 1 : 0;
    if (clean_runs >= 2) {
      // The new program has proved itself: the trial is over.
      ::unlink(kept.c_str());
      endTrialRecords(trial->executable);
    }
  }
  ::flock(trial->fd, LOCK_UN);
}

}  // namespace quelmira
