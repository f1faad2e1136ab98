#include "rclone/registered_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "rclone/child_process.hpp"
#include "rclone/process_registry.hpp"
#include "rclone/text_lines.hpp"

namespace quelmira {

void readLinesInBatches(int fd, const std::function<void(std::string_view)>& on_line,
                        const std::function<void()>& after_batch) {
  // Room for several windows of a very chatty rclone, so that it never
  // waits for us; a smaller pipe still works, only with more wake-ups.
  ::fcntl(fd, F_SETPIPE_SZ, 1 << 20);

  LineSplitter splitter;
  char buffer[65536];
  // One read; false at end of file. A pipe does not fail in practice: on an
  // error the partial line is dropped and reading stops rather than spin;
  // closing our end then lets rclone finish.
  auto readOnce = [&]() -> bool {
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        splitter.push(std::string_view(buffer, static_cast<std::size_t>(n)), on_line);
        return true;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) splitter.discard();
      return false;
    }
  };

  bool open = true;
  while (open) {
    // Blocks until rclone writes or ends; a silent rclone still gets a
    // batch call now and then, so that a stall can be reported.
    pollfd waiting{fd, POLLIN, 0};
    const int ready_now = ::poll(&waiting, 1, static_cast<int>(kStalledReportInterval.count()));
    if (ready_now == 0 || (ready_now < 0 && errno == EINTR)) {
      after_batch();
      continue;
    }
    open = readOnce();
    if (open) {
      // The batch window, cut short when rclone closes its end (poll
      // reports a hang-up even when asked for no event): the end of a run
      // is seen at once, not up to a window later.
      pollfd hangup{fd, 0, 0};
      while (::poll(&hangup, 1, static_cast<int>(kProgressBatchWindow.count())) < 0 && errno == EINTR) {
      }
      pollfd ready{fd, POLLIN, 0};
      while (open && ::poll(&ready, 1, 0) > 0) open = readOnce();
    }
    if (!open) splitter.finish(on_line);
    after_batch();
  }
}
RcloneEnd runRegisteredRclone(const std::string& program, const std::vector<std::string>& args,
                              const std::string& registry_key, const std::function<void(int)>& follow,
                              const std::atomic<bool>* stop_requested, std::function<void()> before_stop) {
  auto started = startRclone(program, args, StdioMode::Null, StdioMode::Pipe);
  if (auto* error = std::get_if<std::string>(&started)) {
    return {false, false, fmt::format("Falha ao iniciar processo rclone: {}", *error), {}};
  }
  const ChildProcess child = std::get<ChildProcess>(started);
  const auto pid = static_cast<std::uint32_t>(child.pid);
  ProcessRegistry& registry = ProcessRegistry::global();
  if (before_stop) registry.prepareStop(pid, std::move(before_stop));
  registry.registerProcess(registry_key, pid);
  // A stop that found no entry yet (it came before the line above).
  if (stop_requested && stop_requested->load()) registry.cancelJob(registry_key);

  follow(child.stderr_fd);
  ::close(child.stderr_fd);

  // The child stays unreaped (its pid reserved) until the registry promises
  // not to signal it any more; only then is it reaped.
  auto ended = waitChildEnded(child.pid);
  // An entry that no longer names this child was taken out by a cancel.
  const bool cancelled = registry.lookup(registry_key) != pid;
  registry.releaseProcess(registry_key, pid);
  reapChild(child.pid);

  if (auto* error = std::get_if<std::string>(&ended)) {
    return {true, false, fmt::format("Erro ao aguardar processo rclone: {}", *error), {}, cancelled};
  }
  return {true, true, {}, std::get<ExitStatus>(ended), cancelled};
}

}  // namespace quelmira
