/*
 * Runs child programs to completion with both output streams captured, and uses that to find a
 * working rclone, its version and its configuration file. The three run functions share one path:
 * start the child, drain both pipes to end of file, wait for the end, tell the caller, then reap.
 * The locate functions start candidates to prove that they work, while the find functions that
 * pick a program only look at files. Text from the children is decoded, split into lines and
 * trimmed before it is matched.
 */
#include "rclone/process.hpp"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "model/executable_path.hpp"
#include "model/worker_threads.hpp"
#include "rclone/child_process.hpp"
#include "rclone/process_registry.hpp"
#include "rclone/text_lines.hpp"

namespace quelmira {

namespace {

// Reads both pipes until each reports end of file, whichever fills first;
// `watch`, when set, sees both texts after every read.
void drainPipes(int out_fd, int err_fd, std::string& out, std::string& err, const OutputWatch& watch = {}) {
  std::array<pollfd, 2> fds{{{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}}};
  // Same order as fds, so index i pairs a descriptor with its text.
  std::array<std::string*, 2> sinks{&out, &err};
  char buffer[16384];
  int open_count = 2;
  while (open_count > 0) {
    const int ready = ::poll(fds.data(), fds.size(), -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // Other events than POLLIN count too: a hang-up has to reach read, which returns what is
      // left and then 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
        // The watch gets the whole texts so far, not just the new bytes.
        if (watch) watch(out, err);
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        fds[i].fd = -1;  // poll ignores negative descriptors
        --open_count;
      }
    }
  }
}

// A fixed ASCII list, independent of the locale and well defined for bytes above 127, where a
// negative char passed to isspace would not be.
bool isBlankChar(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

namespace {

// Runs the child (started as rclone when `rclone`, see startRclone) to its
// end; `started` learns its pid, and `ended` is told after it has ended but
// before it is reaped (its pid still reserved).
CommandResult runChild(const std::string& program, const std::vector<std::string>& args, bool rclone,
                       const std::function<void(pid_t)>& started, const std::function<void(pid_t)>& ended,
                       const OutputWatch& watch = {}) {
  CommandResult result;
  auto spawned = rclone ? startRclone(program, args, StdioMode::Pipe, StdioMode::Pipe)
                        : startChild(program, args, StdioMode::Null, StdioMode::Pipe, StdioMode::Pipe);
  if (auto* error = std::get_if<std::string>(&spawned)) {
    // Neither callback runs on this path, since there is no pid to register or release.
    result.start_error = std::move(*error);
    return result;
  }
  auto& child = std::get<ChildProcess>(spawned);
  if (started) started(child.pid);
  // Draining comes before waiting: a child blocked on a full pipe would never end.
  drainPipes(child.stdout_fd, child.stderr_fd, result.stdout_bytes, result.stderr_bytes, watch);
  ::close(child.stdout_fd);
  ::close(child.stderr_fd);
  auto finished = waitChildEnded(child.pid);
  if (auto* status = std::get_if<ExitStatus>(&finished)) {
    result.status = *status;
  } else {
    // Keeps the rule that an ExitStatus has one of its two fields set.
    result.status.code = -1;  // could not be observed; never a success
  }
  // Must stay ahead of reapChild: once reaped, the pid may be given to another process, and a late
  // signal would hit that one.
  if (ended) ended(child.pid);
  reapChild(child.pid);
  return result;
}

}  // namespace

CommandResult runCommand(const std::string& program, const std::vector<std::string>& args) {
  return runChild(program, args, false, {}, {});
}

CommandResult runRclone(const std::string& program, const std::vector<std::string>& args) {
  return runChild(program, args, true, {}, {});
}

CommandResult runRegisteredCommand(const std::string& program, const std::vector<std::string>& args,
                                   ProcessRegistry& registry, const std::string& key, bool& cancelled,
                                   const std::atomic<bool>* stop_requested, const OutputWatch& watch) {
  // Set here because the callback that computes it is skipped when the child fails to start.
  cancelled = false;
  return runChild(
      program, args, true,
      [&](pid_t pid) {
        // Registering first closes the gap: a stop raised earlier is seen in the flag, a later one
        // finds the entry.
        registry.registerProcess(key, static_cast<std::uint32_t>(pid));
        if (stop_requested && stop_requested->load()) registry.cancelJob(key);
      },
      [&](pid_t pid) {
        // An entry that no longer names this child was taken out by a cancel.
        cancelled = registry.lookup(key) != static_cast<std::uint32_t>(pid);
        // Comes after the lookup, because it removes the entry, and blocks until a cancel under
        // way has finished signalling the pid.
        registry.releaseProcess(key, static_cast<std::uint32_t>(pid));
      },
      watch);
}

std::string readVersionLine(std::string_view text) {
  for (std::string_view line : splitLines(text)) {
    if (line.substr(0, 8) == "rclone v") return std::string(trimBlank(line));
  }
  return "rclone v1.6x";
}

std::optional<std::string> findConfigFile(const std::string& program) {
  const CommandResult result = runRclone(program, {"config", "file"});
  if (!result.started()) return std::nullopt;
  return configFileLine(decodeUtf8Lossy(result.stdout_bytes));
}

std::optional<std::string> configFileLine(std::string_view text) {
  for (std::string_view line : splitLines(text)) {
    line = trimBlank(line);
    // The suffix is 11 characters long; the size check keeps the subtraction from wrapping on
    // shorter lines.
    if (line.size() >= 11 && line.substr(line.size() - 11) == "rclone.conf") {
      return std::string(line);
    }
  }
  return std::nullopt;
}

namespace {

// Links are followed. Folders carry the execute bit too, hence the test for a regular file.
bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The packaged rclone's places beside an executable in `folder`; none when
// the folder is unknown (a relative name would be the working folder's).
std::vector<std::string> candidatesBeside(const std::filesystem::path& folder) {
  std::vector<std::string> paths;
  if (!folder.is_absolute()) return paths;
  for (const std::filesystem::path& candidate : packagedRcloneCandidates(folder)) paths.push_back(candidate.string());
  return paths;
}

}  // namespace

std::optional<std::string> findRcloneProgram() {
  return findRcloneProgramBeside(runningExecutablePath().parent_path());
}

std::optional<std::string> findRcloneProgramBeside(const std::filesystem::path& folder) {
  for (const std::string& candidate : candidatesBeside(folder)) {
    if (isExecutableFile(candidate)) return candidate;
  }
  const char* path = std::getenv("PATH");
  std::string_view folders = path ? path : "";
  while (!folders.empty()) {
    // For "/usr/bin:/bin", end is 8 and 9 characters go, leaving "/bin"; there no colon is found,
    // end becomes 4 and the rest is emptied.
    const std::size_t end = std::min(folders.find(':'), folders.size());
    const std::string_view folder = folders.substr(0, end);
    folders.remove_prefix(std::min(end + 1, folders.size()));
    // Empty entries are skipped. The bare name is returned, so starting it repeats the search on
    // PATH.
    if (!folder.empty() && isExecutableFile(std::string(folder) + "/rclone")) return std::string("rclone");
  }
  return std::nullopt;
}

std::optional<RcloneInfo> locateRclone() { return locateRcloneBeside(runningExecutablePath().parent_path()); }

std::optional<RcloneInfo> locateRcloneBeside(const std::filesystem::path& folder) {
  std::optional<RcloneInfo> found;
  // Outlives the loop because the version line is read from the winning candidate's output below.
  CommandResult version;
  for (const std::string& candidate : candidatesBeside(folder)) {
    struct stat info {};
    // Spares starting a process for a place that holds nothing.
    if (::stat(candidate.c_str(), &info) != 0) continue;
    version = runRclone(candidate, {"version"});
    if (!version.succeeded()) continue;
    found = RcloneInfo{candidate, {}, std::nullopt, true};
    break;
  }
  if (!found) {
    // Needs no check beforehand: a missing program gives a start error, which is not a success.
    version = runRclone("rclone", {"version"});
    if (!version.succeeded()) return std::nullopt;
    found = RcloneInfo{"rclone", {}, std::nullopt, false};
  }
  found->version = readVersionLine(decodeUtf8Lossy(version.stdout_bytes));
  // May stay empty; rclone still counts as found.
  found->config_path = findConfigFile(found->path);
  return found;
}

void spawnWorker(std::function<void()> task) { startWorkerThread(std::move(task)); }

std::string expandTilde(std::string_view path) {
  const std::string_view trimmed = trimBlank(path);
  if (trimmed.empty()) return {};
  // Forms such as "~name/x" do not match and come back as they are.
  if (trimmed == "~" || trimmed.substr(0, 2) == "~/") {
    const char* home = std::getenv("HOME");
    if (!home) home = std::getenv("USERPROFILE");
    if (home) {
      std::string result(home);
      if (trimmed == "~") return result;
      const std::string_view rest = trimmed.substr(2);
      if (rest.empty()) return result;
      // "~/docs" gives "/home/u/docs" for a home of "/home/u", and "/docs" for "/", without a
      // doubled slash.
      if (result.empty() || result.back() != '/') result.push_back('/');
      result.append(rest);
      return result;
    }
  }
  return std::string(trimmed);
}

// The result is a view into the caller's text and must not outlive it; all-blank text gives an
// empty view.
std::string_view trimBlank(std::string_view text) {
  while (!text.empty() && isBlankChar(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlankChar(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace quelmira
