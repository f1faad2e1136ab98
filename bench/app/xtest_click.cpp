/*
 * Opens the X display once at construction and keeps it as an untyped pointer; if that fails,
 * click() sends nothing and the destructor closes nothing.
 */
#include "xtest_click.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace quelmira::bench {

XTestClicker::XTestClicker() : display_(XOpenDisplay(nullptr)) {}

XTestClicker::~XTestClicker() {
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

void XTestClicker::click() {
  if (!display_) return;
  Display* d = static_cast<Display*>(display_);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XFlush(d);
}

}  // namespace quelmira::bench
