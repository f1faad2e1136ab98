#include "updater/program_start.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "model/busy_start.hpp"
#include "model/system_error.hpp"
#include "updater/self_replace.hpp"
#include "updater/start_guard.hpp"
#include "updater/text.hpp"
#include "updater/version.hpp"
#include "updater/worker_thread.hpp"

// The environment of this process, which environmentForRestart copies and filters.
extern char** environ;

namespace quelmira {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Output past this size is still read but thrown away, so a talkative program does not block on a
// full pipe and its end can be seen.
constexpr std::size_t kMaxAnswerBytes = 4096;
// The descriptor number the confirmation pipe gets in the new process.
constexpr int kConfirmFd = 197;

// The start's confirmation descriptor handed down by the process that
// started this one, taken before main runs so that no child started
// later inherits it.
int adoptConfirmFd() {
  // Returns the inherited descriptor, or -1 when there is none. The variable is removed as soon as
  // it is read so that later children do not see it, and close-on-exec keeps the descriptor itself
  // from them.
  const char* value = std::getenv(kStartConfirmVariable);
  if (value == nullptr) return -1;
  char* end = nullptr;
  const long fd = std::strtol(value, &end, 10);
  ::unsetenv(kStartConfirmVariable);
  // The whole text must be a number from 3 to 1024 that names an open descriptor: "197" passes if
  // it is open, while "197x" and "2" (standard error) are turned down.
  if (end == value || *end != '\0' || fd < 3 || fd > 1024 || ::fcntl(static_cast<int>(fd), F_GETFD) < 0) return -1;
  ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  return static_cast<int>(fd);
}
// -1 when nobody waits for a confirmation, and again once confirmStarted has written to it and
// closed it.
int g_confirm_fd = adoptConfirmFd();

// Portuguese words for the errors a start may meet.
std::string startErrorText(int error) {
  switch (error) {
    case ENOEXEC: return "o arquivo não é um executável deste computador";
    case EACCES: return "sem permissão para executar o arquivo";
    case ENOENT: return "o arquivo ou o seu interpretador não existe";
    case ENOMEM: return "memória insuficiente";
    default: return systemErrorText(error);
  }
}

// Portuguese words for the errors of putting the kept program back.
std::string restoreErrorText(int error) {
  switch (error) {
    case EACCES:
    case EPERM: return "sem permissão para gravar na pasta do programa";
    case EROFS: return "a pasta do programa é somente leitura";
    case ENOENT: return "a cópia guardada não existe mais";
    default: return systemErrorText(error);
  }
}

// How a waited-for process ended, in Portuguese.
std::string endText(int status) {
  if (WIFEXITED(status)) return fmt::format("encerrou com o código {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    // sigabbrev_np gives the name without its prefix ("KILL" for 9), so SIG is added in the text;
    // it returns null for an unknown number.
    const char* name = sigabbrev_np(WTERMSIG(status));
    return name ? fmt::format("parou com o sinal {} (SIG{})", WTERMSIG(status), name)
                : fmt::format("parou com o sinal {}", WTERMSIG(status));
  }
  return "terminou de modo desconhecido";
}

// Whole seconds are shown as such: 5000 ms gives "5 s", 1500 ms stays "1500 ms".
std::string secondsText(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return fmt::format("{} s", limit.count() / 1000);
  return fmt::format("{} ms", limit.count());
}

// Either pid is a running child that the caller has to deal with, or pid is -1 and error holds the
// system's error number.
struct Spawned {
  pid_t pid = -1;
  int error = 0;
};

// Starts program; `out_fd` becomes its standard output and error when
// given, else they are inherited; `extra_fd` becomes kConfirmFd when given.
Spawned spawn(const fs::path& program, const std::vector<std::string>& arguments,
              const std::vector<std::string>& environment, int out_fd, int extra_fd) {
  std::vector<std::string> all{program.string()};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_copy = environment;
  std::vector<char*> envp;
  for (auto& entry : env_copy) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out_fd >= 0) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 2);
  }
  if (extra_fd >= 0) posix_spawn_file_actions_adddup2(&actions, extra_fd, kConfirmFd);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Default signal actions in the child, whatever this process blocks.
  sigset_t none, all_signals;
  sigemptyset(&none);
  sigfillset(&all_signals);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all_signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  Spawned spawned;
  // A program file just written (unpacked, or put back) may be held open
  // for a moment by a child another thread forked meanwhile.
  spawned.error = retryWhileTextBusy(
      [&] { return ::posix_spawn(&spawned.pid, program.c_str(), &actions, &attributes, argv.data(), envp.data()); });
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned.error != 0) spawned.pid = -1;
  return spawned;
}

// Waits for readable data (or the end) on fd until `deadline`; false when
// the deadline passed first.
bool waitReadable(int fd, Clock::time_point deadline) {
  for (;;) {
    // Worked out anew on each round, so interrupted or shortened polls do not extend the total
    // wait. Less than a whole millisecond left counts as passed.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{fd, POLLIN, 0};
    // The wait is cut into pieces of at most a minute, which also keeps the value within an int;
    // the loop covers longer limits.
    const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left.count(), 60000)));
    // A closed pipe also counts as ready. Callers tell data from the end by what read returns.
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// Blocks until the child ends and collects it, starting over when a signal interrupts the wait.
int waitEnded(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// The process's end, or nothing while it still runs.
std::optional<int> endedStatus(pid_t pid) {
  // With WNOHANG, waitpid returns 0 while the child runs. Once a status is returned the child has
  // been collected, so its pid must not be waited for or signalled again.
  int status = 0;
  pid_t got;
  while ((got = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (got == pid) return status;
  return std::nullopt;
}

// SIGKILL cannot be caught or ignored, so the wait that follows does not hang on an unwilling
// program; the wait keeps it from staying behind as a zombie.
void killAndReap(pid_t pid) {
  ::kill(pid, SIGKILL);
  waitEnded(pid);
}

// Text without a line break is taken whole, because find then returns npos.
std::string firstLine(std::string_view text) {
  text = text.substr(0, text.find('\n'));
  return std::string(trimUnicodeWhitespace(text));
}

// Follows one symbolic link, so that the kept copy lies beside the real file and a rename replaces
// that file, not the link. A relative link counts from the link's own folder: /usr/bin/app
// pointing to ../lib/app gives /usr/bin/../lib/app. If the link cannot be read, the given path is
// used.
fs::path resolvedTarget(const fs::path& executable) {
  std::error_code error;
  if (!fs::is_symlink(executable, error)) return executable;
  fs::path link = fs::read_symlink(executable, error);
  if (error) return executable;
  return link.is_absolute() ? link : executable.parent_path() / link;
}

// What a program printed (standard output and error together) within
// `limit`, read up to kMaxAnswerBytes, and how it ended.
struct Answer {
  std::string text;
  std::optional<int> status;  // nothing: killed at the limit
  bool timed_out = false;     // silent, its output still open, at the limit
  int start_error = 0;        // it could not be started at all
};

Answer runForAnswer(const fs::path& program, const std::vector<std::string>& arguments,
                    const std::vector<std::string>& environment, std::chrono::milliseconds limit) {
  Answer answer;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    answer.start_error = errno;
    return answer;
  }
  const Spawned spawned = spawn(program, arguments, environment, pipe_fds[1], -1);
  ::close(pipe_fds[1]);
  if (spawned.pid < 0) {
    ::close(pipe_fds[0]);
    answer.start_error = spawned.error;
    return answer;
  }
  const auto deadline = Clock::now() + limit;
  char buffer[1024];
  for (;;) {
    if (!waitReadable(pipe_fds[0], deadline)) {
      answer.timed_out = true;
      break;
    }
    const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (answer.text.size() < kMaxAnswerBytes)
      answer.text.append(buffer,
                         std::min<std::size_t>(static_cast<std::size_t>(got), kMaxAnswerBytes - answer.text.size()));
  }
  ::close(pipe_fds[0]);
  if (answer.timed_out) {
    killAndReap(spawned.pid);
    return answer;
  }
  // The output ended; the process ends with it, or is made to after the limit.
  while (!(answer.status = endedStatus(spawned.pid)) && Clock::now() < deadline) ::usleep(10000);
  if (!answer.status) killAndReap(spawned.pid);
  return answer;
}

// A clean environment for a program run without a display.
std::vector<std::string> cleanEnvironment() {
  std::vector<std::string> environment{"PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C.UTF-8"};
  if (const char* home = std::getenv("HOME")) environment.push_back(fmt::format("HOME={}", home));
  return environment;
}

}  // namespace

std::optional<LoaderFailure> loaderFailure(std::string_view output) {
  // The dynamic loader's line names the program, then what failed:
  //   <program>: error while loading shared libraries: <lib>: cannot open ...
  //   <program>: <lib path>: version `<v>' not found (required by <program>)
  //   <program>: symbol lookup error: <file>: undefined symbol: <name>
  for (std::size_t start = 0; start < output.size();) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    const std::string_view line = trimUnicodeWhitespace(output.substr(start, end - start));
    start = end + 1;
    const std::string full(line.substr(0, 400));
    constexpr std::string_view loading = "error while loading shared libraries: ";
    if (const auto at = line.find(loading); at != std::string_view::npos) {
      std::string_view rest = line.substr(at + loading.size());
      const std::string_view library = rest.substr(0, rest.find(": "));
      if (rest.find("cannot open shared object file") != std::string_view::npos)
        return LoaderFailure{fmt::format("falta a biblioteca {}", library), full};
      return LoaderFailure{fmt::format("a biblioteca {} não pôde ser carregada", library), full};
    }
    constexpr std::string_view version = ": version `";
    if (const auto at = line.find(version); at != std::string_view::npos && line.find("not found") != line.npos) {
      std::string_view before = line.substr(0, at);
      const std::string_view library = fs::path(std::string(before.substr(before.rfind(": ") + 2))).filename().native();
      std::string_view wanted = line.substr(at + version.size());
      wanted = wanted.substr(0, wanted.find('\''));
      return LoaderFailure{fmt::format("a biblioteca {} deste computador não tem a versão {}", library, wanted), full};
    }
    constexpr std::string_view symbol = "undefined symbol: ";
    if (line.find("symbol lookup error") != std::string_view::npos) {
      const auto at = line.find(symbol);
      const std::string_view name = at == line.npos ? std::string_view("?") : line.substr(at + symbol.size());
      return LoaderFailure{fmt::format("falta o símbolo {} nas bibliotecas deste computador", name), full};
    }
  }
  return std::nullopt;
}

Status checkProgramStarts(const fs::path& program, std::string_view expected, std::chrono::milliseconds limit,
                          std::string* detail) {
  const Answer answer = runForAnswer(program, {"--version"}, cleanEnvironment(), limit);
  if (answer.start_error != 0)
    return failed(fmt::format("o programa não pôde ser executado: {}", startErrorText(answer.start_error)));
  if (answer.timed_out) return failed(fmt::format("o programa não respondeu a --version em {}", secondsText(limit)));
  if (!answer.status) return failed(fmt::format("o programa não terminou em {}", secondsText(limit)));
  const int status = *answer.status;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // A program the system's loader refused: the library it lacks is named,
    // and the loader's own line goes to the log.
    if (auto loader = loaderFailure(answer.text)) {
      if (detail) *detail = loader->line;
      return failed(loader->reason);
    }
    return failed(fmt::format("o programa {}", endText(status)));
  }
  const std::string line = firstLine(answer.text);
  constexpr std::string_view prefix = "quelmira-backup ";
  const std::string wanted = normalizeVersion(expected);
  if (!line.starts_with(prefix) || normalizeVersion(std::string_view(line).substr(prefix.size())) != wanted)
    return failed(fmt::format("o programa respondeu \"{}\" em vez da versão {}", line.substr(0, 200), wanted));
  return succeeded();
}

// The suffix is added to the file name itself: /opt/app/prog becomes /opt/app/prog.anterior. The
// copy therefore shares the program's folder, which lets restartWithRollback put it back with a
// plain rename.
fs::path keptProgramPath(const fs::path& executable) {
  fs::path kept = resolvedTarget(executable);
  kept += ".anterior";
  return kept;
}

Status keepProgram(const fs::path& executable) {
  const fs::path target = resolvedTarget(executable);
  const fs::path kept = keptProgramPath(executable);
  std::error_code error;
  fs::remove(kept, error);
  // A trial of an earlier version that ended unfinished is no longer this one's.
  endTrialRecords(target);
  if (::link(target.c_str(), kept.c_str()) == 0) return succeeded();
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0)
    return failed(fmt::format("{} em {}", systemErrorText(errno), target.string()));
  return replaceFileAtomically(kept, target, info.st_mode & 07777);
}

void confirmStarted() {
  static bool confirmed = false;
  if (confirmed) return;
  confirmed = true;
  if (g_confirm_fd < 0) return;
  // A starter that is gone (ended by a signal while it waited) must not
  // take this program with it: SIGPIPE is held back for this write and
  // taken if it came.
  sigset_t pipe_signal, before;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  const char ok = '1';
  ssize_t wrote;
  while ((wrote = ::write(g_confirm_fd, &ok, 1)) < 0 && errno == EINTR) {
  }
  if (wrote < 0 && errno == EPIPE && !sigismember(&before, SIGPIPE)) {
    const timespec now{0, 0};
    ::sigtimedwait(&pipe_signal, nullptr, &now);
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  // The descriptor stays open (close-on-exec) for the life of the process:
  // the starter watches it for the end that tells this program did not
  // keep running.
}

void handOnStartConfirmation() {
  if (g_confirm_fd < 0) return;
  ::fcntl(g_confirm_fd, F_SETFD, 0);
  ::setenv(kStartConfirmVariable, std::to_string(g_confirm_fd).c_str(), 1);
}

namespace {

std::string afterWindowText(Clock::duration elapsed) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed + std::chrono::milliseconds(500));
  if (seconds.count() < 1) return "logo após abrir a janela";
  return fmt::format("{} s após abrir a janela", seconds.count());
}

}  // namespace

StartResult startConfirmed(const fs::path& program, const std::vector<std::string>& arguments,
                           std::vector<std::string> environment, std::chrono::milliseconds limit,
                           std::chrono::milliseconds steady) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {false, startErrorText(errno)};
  environment.push_back(fmt::format("{}={}", kStartConfirmVariable, kConfirmFd));
  const Spawned spawned = spawn(program, arguments, environment, -1, pipe_fds[1]);
  ::close(pipe_fds[1]);
  if (spawned.pid < 0) {
    ::close(pipe_fds[0]);
    return {false, fmt::format("não pôde ser executada: {}", startErrorText(spawned.error))};
  }
  auto readByte = [&] {
    char byte = 0;
    ssize_t got;
    while ((got = ::read(pipe_fds[0], &byte, 1)) < 0 && errno == EINTR) {
    }
    return got;
  };
  const bool answered = waitReadable(pipe_fds[0], Clock::now() + limit);
  const ssize_t got = answered ? readByte() : 0;
  if (!answered) {
    ::close(pipe_fds[0]);
    killAndReap(spawned.pid);
    return {false, fmt::format("nenhuma janela em {}", secondsText(limit))};
  }
  if (got == 1) {
    // The window is up; the start counts once the program has gone on
    // running for `steady`, or ended normally within it. The pipe's end
    // tells that it ended (or closed its descriptor).
    const auto shown = Clock::now();
    const auto deadline = shown + steady;
    bool closed = false;
    while (!closed && waitReadable(pipe_fds[0], deadline)) closed = readByte() <= 0;
    ::close(pipe_fds[0]);
    if (!closed) return {true, {}};
    std::optional<int> status;
    while (!(status = endedStatus(spawned.pid)) && Clock::now() < deadline) ::usleep(10000);
    if (!status || (WIFEXITED(*status) && WEXITSTATUS(*status) == 0)) return {true, {}};
    StartResult result{false, fmt::format("{} {}", endText(*status), afterWindowText(Clock::now() - shown))};
    result.ended_after_window = true;
    return result;
  }
  ::close(pipe_fds[0]);
  // The pipe closed without a word: the process ended (or is ending).
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  std::optional<int> status;
  while (!(status = endedStatus(spawned.pid)) && Clock::now() < deadline) ::usleep(10000);
  if (!status) {
    killAndReap(spawned.pid);
    return {false, "fechou o canal de confirmação sem abrir a janela"};
  }
  StartResult result{false, fmt::format("{} ao iniciar", endText(*status))};
  result.status = *status;
  return result;
}

std::vector<std::string> environmentForRestart() {
  std::vector<std::string> out;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    if (name == kStartConfirmVariable || name == kRollbackVariable || name == kRollbackDetailVariable) continue;
    out.emplace_back(text);
  }
  return out;
}

RestartEnded restartWithRollback(const fs::path& executable, const std::vector<std::string>& arguments,
                                 std::chrono::milliseconds limit, std::chrono::milliseconds steady) {
  const fs::path kept = keptProgramPath(executable);
  std::error_code error;
  if (!fs::exists(kept, error)) {
    const Spawned spawned = spawn(executable, arguments, environmentForRestart(), -1, -1);
    if (spawned.pid >= 0) return {true, {}};
    return {false, fmt::format("o programa {} não pôde ser executado: {}", executable.string(),
                               startErrorText(spawned.error))};
  }
  StartResult started = startConfirmed(executable, arguments, environmentForRestart(), limit, steady);
  // Confirmed, the kept program stays: the start-up guard keeps it until
  // the new one has run cleanly twice.
  if (started.confirmed) return {true, {}};
  // A program the loader refused ends with 127 before its first line; its
  // loader's words went to the inherited standard error, so it is asked
  // again, for its version, to read them.
  std::string detail;
  if (started.status && WIFEXITED(*started.status) && WEXITSTATUS(*started.status) == 127) {
    const Answer answer = runForAnswer(executable, {"--version"}, environmentForRestart(), std::chrono::seconds(5));
    if (auto loader = loaderFailure(answer.text)) {
      started.reason = loader->reason;
      detail = loader->line;
    }
  }
  // The kept program goes back in place of the one that did not start.
  const fs::path target = resolvedTarget(executable);
  if (::rename(kept.c_str(), target.c_str()) != 0)
    return {false,
            fmt::format("a nova versão não iniciou ({}) e a versão anterior não pôde ser restaurada: {}",
                        started.reason, restoreErrorText(errno)),
            detail};
  endTrialRecords(target);
  const std::string notice =
      started.ended_after_window
          ? fmt::format("A nova versão não se manteve em execução ({}); a versão anterior foi restaurada.",
                        started.reason)
          : fmt::format("A nova versão não iniciou ({}); a versão anterior foi restaurada.", started.reason);
  std::vector<std::string> environment = environmentForRestart();
  environment.push_back(fmt::format("{}={}", kRollbackVariable, notice));
  if (!detail.empty()) environment.push_back(fmt::format("{}={}", kRollbackDetailVariable, detail));
  const Spawned spawned = spawn(executable, arguments, environment, -1, -1);
  if (spawned.pid >= 0) return {true, {}};
  return {false,
          fmt::format("a nova versão não iniciou ({}); a versão anterior foi restaurada, mas não pôde ser "
                      "executada: {}",
                      started.reason, startErrorText(spawned.error)),
          detail};
}

RestartRequest restartRequestForThisProcess() {
  RestartRequest request;
  request.program = runningExecutablePath();
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string cmdline{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // NUL-separated, the program's own name first.
  for (std::size_t start = 0; start < cmdline.size();) {
    // Arguments may be empty: "prog", "", "-x" keeps the empty one in the middle. A last piece
    // without its closing NUL runs to the end of the text.
    std::size_t end = cmdline.find('\0', start);
    if (end == std::string::npos) end = cmdline.size();
    request.arguments.push_back(cmdline.substr(start, end - start));
    start = end + 1;
  }
  // The program's own name is dropped because spawn puts the path in front of the arguments again.
  if (!request.arguments.empty()) request.arguments.erase(request.arguments.begin());
  return request;
}

RestartEnded restartProgram(const RestartRequest& request) {
  if (request.program.empty()) return {false, "o arquivo do programa em execução não foi encontrado"};
  return restartWithRollback(request.program, request.arguments, request.limit, request.steady);
}

// Waiting for the confirmation can take the whole limit, so it happens on its own thread and the
// result is posted as an event. The restart function is passed in, and the request is moved into
// the thread along with it.
void startRestart(RestartRequest request, std::function<RestartEnded(const RestartRequest&)> restart,
                  Sender<UpdateEvent> sender, RepaintHandle repaint) {
  detail::startDetachedThread("quelmira-restart", "Falha ao iniciar thread de reinício",
                              [request = std::move(request), restart = std::move(restart),
                               sender = std::move(sender), repaint = std::move(repaint)] {
                                sender.post(restart(request), repaint);
                              });
}

void endProcessAfterRestart() {
  markCleanRun();
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace quelmira
