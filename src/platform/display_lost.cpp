#include "platform/display_lost.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include <X11/Xlib.h>

namespace quelmira::platform {
namespace {

std::function<void()>& displayLostHook() {
  static std::function<void()> hook;
  return hook;
}

int onDisplayLost(Display*) {
  if (const auto& hook = displayLostHook()) hook();
  // Xlib's own handler would print and exit; static objects other threads
  // still use must not be destroyed under them.
  std::fputs("quelmira-backup: a conexão com a tela foi perdida.\n", stderr);
  std::fflush(nullptr);
  std::_Exit(1);
}

}  // namespace

void setDisplayLostHook(std::function<void()> hook) {
  displayLostHook() = std::move(hook);
  XSetIOErrorHandler(onDisplayLost);
}

}  // namespace quelmira::platform
