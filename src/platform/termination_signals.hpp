#pragma once
// The program asked to end from outside: SIGTERM (a `kill`, the session
// logging out), SIGINT (Ctrl+C in a terminal) and SIGHUP (the terminal
// closed). The handler only writes one byte into a pipe; a thread of its
// own waits on that pipe and reports the request from an ordinary thread,
// where waking the GUI loop is allowed (glfwPostEmptyEvent is not
// async-signal-safe). No signal is blocked, so children inherit no mask,
// and exec resets the handlers in every child.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace quelmira::platform {

class TerminationSignals {
 public:
  // Installs the handlers and starts the waiting thread. One instance at a
  // time; a second one while the first lives gets nothing.
  static std::unique_ptr<TerminationSignals> install();
  // Puts back the default handling and stops the thread.
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // True once one of the signals arrived.
  bool received() const { return received_.load(); }
  // `notify` runs on the waiting thread after every signal, and at once
  // when one already arrived (typically: a repaint request, so that the
  // frame that sees `received` comes).
  void onSignal(std::function<void()> notify);

 private:
  TerminationSignals(int read_fd, int write_fd);
  void wait();

  int read_fd_;
  int write_fd_;
  std::atomic<bool> received_{false};
  std::mutex mutex_;
  std::function<void()> notify_;
  std::thread thread_;
};

}  // namespace quelmira::platform
