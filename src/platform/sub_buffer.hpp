#pragma once
// Shows parts of a window's back buffer without swapping, where the
// display offers it (GLX_MESA_copy_sub_buffer: Mesa, including its software
// renderer, on X11). The back buffer then keeps the window's picture from
// frame to frame, so a frame renders and sends only the regions that
// changed; a swap would leave the back buffer undefined.

#include <optional>

struct GLFWwindow;

namespace quelmira::platform {

class SubBufferCopy {
 public:
  // For the window whose context is current; nothing when the display
  // cannot copy parts of the back buffer.
  static std::optional<SubBufferCopy> forCurrentContext(GLFWwindow* window);
  // Copies the rectangle (OpenGL window coordinates: origin at the bottom
  // left) from the back buffer to the window.
  void copy(int x, int y, int width, int height) const;

 private:
  using CopyFn = void (*)(void* display, unsigned long drawable, int x, int y, int width, int height);
  void* display_ = nullptr;
  unsigned long drawable_ = 0;
  CopyFn copy_ = nullptr;
};

}  // namespace quelmira::platform
