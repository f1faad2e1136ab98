#pragma once
// The shell's state, declared in one place: the windows, the shared font
// atlas and texture, the loop's pacing and repaint requests, the
// renderers. Its functions live by concern: shell.cpp (opening, the loop,
// windows, drawing a frame, rescaling), window_input.cpp (the native
// windows' input callbacks), font_texture.cpp, presenter.cpp and its
// kinds, renderer_checks.cpp, frame_hash.cpp.

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/frame_pacer.hpp"
#include "platform/key_input_queue.hpp"
#include "platform/os_theme.hpp"
#include "platform/presenter.hpp"
#include "platform/renderer_checks.hpp"
#include "platform/shell.hpp"
#include "platform/software_renderer.hpp"

namespace quelmira::platform {

struct Shell::Impl {
  struct Window {
    Impl* owner = nullptr;
    GLFWwindow* native = nullptr;
    ImGuiContext* context = nullptr;
    bool shown = false;
    bool backend_ready = false;  // its device objects made
    bool visible = false;        // mapped, with a frame on it
    bool needs_present = true;   // the window system wants its contents
    std::uint64_t presented = 0;  // hash of the frame on screen
    std::uint64_t last_drawn = 0;
    int unsettled_frames = 0;    // drawn before it could be mapped
    KeyInputQueue keys;
    std::unique_ptr<Presenter> presenter;  // keeps the picture; none: nothing can be shown
    std::string title;
    WindowSpec spec;  // sizes in points
  };

  std::shared_ptr<ImFontAtlas> atlas = std::make_shared<ImFontAtlas>();
  FontBaker bake;
  StyleInstaller install_style;
  float scale = 1.0f;                  // pixels per point, in every window
  std::optional<float> scale_override;  // fixes the scale whatever the screen
  float pending_scale = 0.0f;          // reported, applied before the next frame
  Window main;
  std::map<std::string, Window> secondary;
  std::unique_ptr<OsThemeSource> os_theme;
  // Shared with every repaint handle.
  struct RepaintState {
    std::atomic<bool> requested{false};
    std::atomic<bool> prompt{false};
    std::mutex mutex;
    bool shell_alive = true;  // GLFW is initialised
  };
  std::shared_ptr<RepaintState> repaint = std::make_shared<RepaintState>();
  std::function<bool()> close_filter;
  bool close_forced = false;  // requestClose: the filter is not asked
  FramePacer pacer;
  unsigned long frames = 0;
  unsigned long presents = 0;
  bool picture_changed = false;  // in the frame being drawn, any window
  bool layout_pending = false;   // in the frame being drawn, any window
  bool keys_pending = false;     // typed input still waits for frames
  unsigned font_texture = 0;  // with the software renderer: 1 once registered
  ResolvedTheme style = ResolvedTheme::Dark;
  bool rebake_requested = false;  // fonts baked anew before the next frame
  static constexpr std::chrono::seconds kFontRebakeGap{2};
  std::optional<std::chrono::steady_clock::time_point> last_rebake;
  std::optional<std::chrono::steady_clock::time_point> rebake_due;  // a deferred request
  // The software renderer draws every window (renderer_choice.hpp): no GL
  // context, pictures sent to the X server as images.
  bool software = false;
  SoftwareRenderer soft;
  std::uintptr_t next_soft_texture = 2;  // 1 is the font atlas
  RendererChecks checks{soft, *atlas};

  void makeCurrent(GLFWwindow* w) const {
    if (!software) glfwMakeContextCurrent(w);
  }
  static Window* windowOf(GLFWwindow* w) { return static_cast<Window*>(glfwGetWindowUserPointer(w)); }

  // window_input.cpp: each native window forwards its input to its own
  // ImGui context; any input also tells the pacer.
  void attach(Window& win);
  static void deliverKeys(Window& win);

  // shell.cpp
  static void setIcon(GLFWwindow* w, const std::shared_ptr<const RgbaImage>& icon);
  static float unitsPerPixel(GLFWwindow* w);
  static void setSizeLimits(GLFWwindow* w, const WindowSpec& spec, float factor);
  static GLFWwindow* createNativeWindow(const WindowSpec& spec, GLFWwindow* share, float scale,
                                        bool software = false);
  void rebakeFonts();
  void rescale(float factor);
  ImGuiContext* makeContext(Window& win);
  void destroy(Window& win);
  void present(Window& win);
  void uploadFontTexture();
  void beginFrame(Window& win);
  FrameOutcome drawFrame(const std::function<bool()>& frame);
};

}  // namespace quelmira::platform
