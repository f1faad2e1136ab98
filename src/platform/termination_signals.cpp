/*
 * Carries a signal from its handler to an ordinary thread over one pipe, which also carries the
 * order to stop. install claims the global write end and starts the reader before it sets the
 * handlers, so their bytes have somewhere to go. The destructor restores default handling, clears
 * the global, sends the stop byte and joins before it closes the pipe.
 */
#include "platform/termination_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace quelmira::platform {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr char kSignalled = 's';
constexpr char kStop = 'q';

// The write end of the live instance's pipe, or -1.
std::atomic<int> g_write_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

void onTerminationSignal(int) {
  // The signal may land between a failed call and its errno check, so write's errno must not leak
  // out.
  const int saved = errno;
  const int fd = g_write_fd.load();
  // Non-blocking: when the pipe is full a byte is already waiting.
  if (fd >= 0) {
    [[maybe_unused]] const ssize_t n = ::write(fd, &kSignalled, 1);
  }
  errno = saved;
}

}  // namespace

std::unique_ptr<TerminationSignals> TerminationSignals::install() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  int expected = -1;
  if (!g_write_fd.compare_exchange_strong(expected, fds[1])) {
    ::close(fds[0]);
    ::close(fds[1]);
    return nullptr;
  }
  std::unique_ptr<TerminationSignals> signals(new TerminationSignals(fds[0], fds[1]));
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  ::sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int sig : kSignals) ::sigaction(sig, &action, nullptr);
  return signals;
}

TerminationSignals::TerminationSignals(int read_fd, int write_fd)
    : read_fd_(read_fd), write_fd_(write_fd), thread_([this] { wait(); }) {}

TerminationSignals::~TerminationSignals() {
  for (const int sig : kSignals) ::signal(sig, SIG_DFL);
  g_write_fd.store(-1);
  // The waiting thread keeps reading, so a full pipe empties.
  while (::write(write_fd_, &kStop, 1) < 0 && (errno == EINTR || errno == EAGAIN)) std::this_thread::yield();
  thread_.join();
  ::close(read_fd_);
  ::close(write_fd_);
}

void TerminationSignals::onSignal(std::function<void()> notify) {
  std::lock_guard lock(mutex_);
  notify_ = std::move(notify);
  // notify runs with mutex_ held, here and in wait, so it must not call onSignal. wait sets
  // received_ before it locks, so a signal arriving during this call may notify twice but is not
  // missed.
  if (received_.load() && notify_) notify_();
}

void TerminationSignals::wait() {
  for (;;) {
    char byte = 0;
    const ssize_t n = ::read(read_fd_, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || byte == kStop) return;
    received_.store(true);
    std::lock_guard lock(mutex_);
    if (notify_) notify_();
  }
}

}  // namespace quelmira::platform
