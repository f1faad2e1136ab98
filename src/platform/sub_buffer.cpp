/*
 * Binds glXCopySubBufferMESA to one GLFW window's X11 display and drawable, so that each later
 * copy is a single call with those handles.
 */
#include "platform/sub_buffer.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#define GLFW_EXPOSE_NATIVE_GLX
#include <GLFW/glfw3native.h>

namespace quelmira::platform {

std::optional<SubBufferCopy> SubBufferCopy::forCurrentContext(GLFWwindow* window) {
  // Checked before the address is fetched, since GLX may hand out a non-null pointer for a
  // function the driver lacks.
  if (!glfwExtensionSupported("GLX_MESA_copy_sub_buffer")) return std::nullopt;
  Display* display = glfwGetX11Display();
  const GLXWindow drawable = glfwGetGLXWindow(window);
  auto copy = reinterpret_cast<CopyFn>(glfwGetProcAddress("glXCopySubBufferMESA"));
  if (!display || drawable == 0 || !copy) return std::nullopt;
  SubBufferCopy out;
  out.display_ = display;
  out.drawable_ = drawable;
  out.copy_ = copy;
  return out;
}

void SubBufferCopy::copy(int x, int y, int width, int height) const {
  copy_(display_, drawable_, x, y, width, height);
}

}  // namespace quelmira::platform
