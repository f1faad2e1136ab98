#pragma once
// Starting a program file that was just written: a child that another
// thread forked in the meantime holds a copy of every descriptor this
// process had open, the writer's among them, until it execs (close-on-exec
// does not close them before that), and the system refuses to run a file
// open for writing (ETXTBSY). That lasts a moment; a start that meets it
// waits a little and tries again.

#include <cerrno>
#include <chrono>
#include <thread>

namespace quelmira {

// Tries a start up to eight times, waiting 10 ms, 20 ms, ... 640 ms
// between tries (about 1.3 s in all). `start` returns 0 or an errno
// value; the last value is returned.
template <typename Start>
int retryWhileTextBusy(Start&& start) {
  constexpr int kTries = 8;
  std::chrono::milliseconds pause{10};
  int error = start();
  for (int tried = 1; error == ETXTBSY && tried < kTries; ++tried) {
    std::this_thread::sleep_for(pause);
    pause *= 2;
    error = start();
  }
  return error;
}

}  // namespace quelmira
