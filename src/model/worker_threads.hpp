#pragma once
// The program's detached worker threads (backup runs, remote probes,
// release checks, downloads), counted so that the end of the program can
// wait for them within a time limit and knows whether any is still running
// when it returns from main (static objects are destroyed then, and a
// thread still running must not meet them).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace quelmira {

// Runs `task` on a new detached thread, named `name` (its first 15 bytes)
// when one is given. Everything the task captured is destroyed before the
// thread counts as ended. Throws std::system_error when no thread can be
// created.
void startWorkerThread(std::function<void()> task, std::string_view name = {});

// How many worker threads are running now.
std::size_t liveWorkerThreads();

// How many have ended since the program started.
std::uint64_t endedWorkerThreads();

// Waits until more than `seen` worker threads have ended, or until
// `deadline`. Returns the count of ended threads at that moment.
std::uint64_t waitWorkerThreadEnded(std::uint64_t seen, std::chrono::steady_clock::time_point deadline);

}  // namespace quelmira
