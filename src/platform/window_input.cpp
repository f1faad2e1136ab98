// The native windows' input: each window forwards its input to its own
// ImGui context, and any input also tells the pacer (frame_pacer.hpp).
// Keys and characters are queued and handed to the toolkit at the start
// of the frames that can see them (key_input_queue.hpp).

#include <imgui_impl_glfw.h>

#include "platform/display_scale.hpp"
#include "platform/shell_impl.hpp"

namespace quelmira::platform {
namespace {

using Impl = Shell::Impl;
using Window = Impl::Window;

struct InputScope {
  ImGuiContext* previous;
  explicit InputScope(GLFWwindow* w) : previous(ImGui::GetCurrentContext()) {
    Window* win = Impl::windowOf(w);
    win->owner->pacer.onInput();
    ImGui::SetCurrentContext(win->context);
  }
  ~InputScope() { ImGui::SetCurrentContext(previous); }
};

void cbFocus(GLFWwindow* w, int focused) {
  InputScope s(w);
  ImGui_ImplGlfw_WindowFocusCallback(w, focused);
}
void cbEnter(GLFWwindow* w, int entered) {
  InputScope s(w);
  ImGui_ImplGlfw_CursorEnterCallback(w, entered);
}
void cbMouse(GLFWwindow* w, int button, int action, int mods) {
  InputScope s(w);
  ImGui_ImplGlfw_MouseButtonCallback(w, button, action, mods);
}
void cbScroll(GLFWwindow* w, double x, double y) {
  InputScope s(w);
  ImGui_ImplGlfw_ScrollCallback(w, x, y);
}
// Keys and characters are queued and handed to the toolkit at the start
// of the frames that can see them (see key_input_queue.hpp).
void cbKey(GLFWwindow* w, int key, int scancode, int action, int mods) {
  Window* win = Impl::windowOf(w);
  win->owner->pacer.onInput();
  KeyInput in;
  in.kind = action == GLFW_PRESS    ? KeyInput::Kind::Press
            : action == GLFW_REPEAT ? KeyInput::Kind::Repeat
                                    : KeyInput::Kind::Release;
  in.key = key;
  in.scancode = scancode;
  in.mods = mods;
  in.modifier = key >= GLFW_KEY_LEFT_SHIFT && key <= GLFW_KEY_RIGHT_SUPER;
  win->keys.push(in);
}
void cbChar(GLFWwindow* w, unsigned int c) {
  Window* win = Impl::windowOf(w);
  win->owner->pacer.onInput();
  KeyInput in;
  in.kind = KeyInput::Kind::Character;
  in.codepoint = c;
  win->keys.push(in);
}
// The backend reads the pointer position itself each frame; moving it
// only has to wake a frame (hover).
void cbCursor(GLFWwindow* w, double, double) { Impl::windowOf(w)->owner->pacer.onInput(); }
// The window system lost the contents (expose) or the size changed.
void cbRefresh(GLFWwindow* w) {
  Window* win = Impl::windowOf(w);
  win->needs_present = true;
  win->owner->pacer.onInput();
}
void cbFramebufferSize(GLFWwindow* w, int, int) { cbRefresh(w); }
// The window manager's close button: the frame that reads the request
// (and closes the window, or asks first) is owed at once, not at the
// next input.
void cbClose(GLFWwindow* w) { Impl::windowOf(w)->owner->pacer.onInput(); }
// The main window's screen decides the scale of every window.
void cbContentScale(GLFWwindow* w, float x, float) {
  Window* win = Impl::windowOf(w);
  Impl* s = win->owner;
  if (win != &s->main || s->scale_override) return;
  s->pending_scale = normalizeScale(x);
  s->pacer.onInput();
}

}  // namespace

void Shell::Impl::deliverKeys(Window& win) {
  for (const KeyInput& in : win.keys.takeForFrame()) {
    if (in.kind == KeyInput::Kind::Character) {
      ImGui_ImplGlfw_CharCallback(win.native, in.codepoint);
    } else {
      const int action = in.kind == KeyInput::Kind::Press    ? GLFW_PRESS
                         : in.kind == KeyInput::Kind::Repeat ? GLFW_REPEAT
                                                             : GLFW_RELEASE;
      ImGui_ImplGlfw_KeyCallback(win.native, in.key, in.scancode, action, in.mods);
    }
  }
  if (win.keys.pending()) win.owner->keys_pending = true;
}

void Shell::Impl::attach(Window& win) {
  win.owner = this;
  glfwSetWindowUserPointer(win.native, &win);
  glfwSetWindowFocusCallback(win.native, cbFocus);
  glfwSetCursorEnterCallback(win.native, cbEnter);
  glfwSetMouseButtonCallback(win.native, cbMouse);
  glfwSetScrollCallback(win.native, cbScroll);
  glfwSetKeyCallback(win.native, cbKey);
  glfwSetCharCallback(win.native, cbChar);
  glfwSetCursorPosCallback(win.native, cbCursor);
  glfwSetWindowRefreshCallback(win.native, cbRefresh);
  glfwSetWindowCloseCallback(win.native, cbClose);
  glfwSetFramebufferSizeCallback(win.native, cbFramebufferSize);
  glfwSetWindowContentScaleCallback(win.native, cbContentScale);
}

}  // namespace quelmira::platform
