#pragma once
// What the program does when the display goes away under it (the X server
// ended, as at the end of a session): Xlib then ends the process at once,
// with no way back to the event loop.

#include <functional>

namespace quelmira::platform {

// Runs `hook` when the connection to the display is lost, just before the
// process ends with status 1 as Xlib would end it. Set once, before the
// first window opens; the hook must not touch the display.
void setDisplayLostHook(std::function<void()> hook);

}  // namespace quelmira::platform
