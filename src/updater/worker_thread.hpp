#pragma once
// Detached, named background threads of the updater (counted worker
// threads, see model/worker_threads.hpp).

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <system_error>

#include "model/worker_threads.hpp"

namespace quelmira::detail {

// Starts body on a detached thread named `name` (Linux keeps the first 15
// bytes). When no thread can be created the program stops with
// "<fatal_message>: <system error>".
inline void startDetachedThread(const std::string& name, const char* fatal_message, std::function<void()> body) {
  try {
    startWorkerThread(std::move(body), name);
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "%s: %s\n", fatal_message, error.what());
    std::abort();
  }
}

}  // namespace quelmira::detail
