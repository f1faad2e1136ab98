#pragma once
// Detached, named background threads of the updater.

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

#include <pthread.h>

namespace quelmira::detail {

// Starts body on a detached thread named `name` (Linux keeps the first 15
// bytes). When no thread can be created the program stops with
// "<fatal_message>: <system error>".
inline void startDetachedThread(const std::string& name, const char* fatal_message, std::function<void()> body) {
  try {
    std::thread([name, body = std::move(body)] {
      ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
      body();
    }).detach();
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "%s: %s\n", fatal_message, error.what());
    std::abort();
  }
}

}  // namespace quelmira::detail
