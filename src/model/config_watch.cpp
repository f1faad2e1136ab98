/*
 * Calls back from a background thread when a watched folder reports a change to a file of
 * interest. The public factories choose the inotify events and a name filter; open() makes both
 * descriptors before any thread exists, so a failure comes back as null. watch() sleeps in poll on
 * the inotify descriptor and on an eventfd used only for stopping. The destructor writes to the
 * eventfd, joins the thread and only then closes both.
 */
#include "model/config_watch.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace quelmira {

std::unique_ptr<ConfigWatcher> ConfigWatcher::start(const std::filesystem::path& folder, const std::string& name,
                                                    std::function<void()> changed) {
  // A save replaces the file by a rename; an editor may rewrite it in place.
  return open(
      folder, IN_MOVED_TO | IN_CLOSE_WRITE, [name](std::string_view file) { return file == name; },
      std::move(changed));
}

std::unique_ptr<ConfigWatcher> ConfigWatcher::startMatching(const std::filesystem::path& folder,
                                                            std::function<bool(std::string_view)> matches,
                                                            std::function<void()> changed) {
  return open(folder, IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE, std::move(matches), std::move(changed));
}

std::unique_ptr<ConfigWatcher> ConfigWatcher::open(const std::filesystem::path& folder, std::uint32_t mask,
                                                   std::function<bool(std::string_view)> matches,
                                                   std::function<void()> changed) {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return nullptr;
  // The folder is watched, not the file: a rename over the file brings a new inode, which a watch
  // on the old one would miss.
  if (::inotify_add_watch(fd, folder.c_str(), mask) < 0) {
    ::close(fd);
    return nullptr;
  }
  const int stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop < 0) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<ConfigWatcher>(new ConfigWatcher(fd, stop, std::move(matches), std::move(changed)));
}

ConfigWatcher::ConfigWatcher(int inotify_fd, int stop_fd, std::function<bool(std::string_view)> matches,
                             std::function<void()> changed)
    : inotify_fd_(inotify_fd), stop_fd_(stop_fd), matches_(std::move(matches)), changed_(std::move(changed)) {
  thread_ = std::thread([this] { watch(); });
}

ConfigWatcher::~ConfigWatcher() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(stop_fd_, &one, sizeof one);
  // Waits for a running callback to return, so the watcher must not be destroyed from inside
  // `changed`: a thread cannot join itself.
  thread_.join();
  ::close(inotify_fd_);
  ::close(stop_fd_);
}

void ConfigWatcher::watch() {
  alignas(inotify_event) char buffer[16 * 1024];
  for (;;) {
    pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    // Collects the whole drained batch, so several events read together give one callback.
    bool ours = false;
    for (;;) {
      const ssize_t got = ::read(inotify_fd_, buffer, sizeof buffer);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && matches_(event->name)) ours = true;
        // `len` counts the name's NUL padding too, so this lands on the next event.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    if (ours) changed_();
  }
}

}  // namespace quelmira
