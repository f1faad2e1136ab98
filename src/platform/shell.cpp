// The native shell on GLFW and OpenGL 3.
//
// - One Dear ImGui context per native window, all sharing one font atlas
//   and one font texture, which the shell makes itself from the atlas's
//   8-bit coverage (a one-channel texture read as white with that alpha),
//   so the atlas is never converted to 32-bit colour: that conversion was a
//   quarter of the time to bake the fonts for a new scale, and its copy as
//   large as the texture. The backend, which would upload the atlas itself
//   on a context's first frame, is handed a tiny placeholder atlas then,
//   whose texture is dropped at once.
// - Frames follow FramePacer: input draws at once and until the picture
//   settles, worker repaints are paced, and the loop sleeps without a
//   time-out when nothing is pending. Input is recognised in the window
//   callbacks below; a worker's repaint request sets a flag and posts an
//   empty event so the sleeping loop wakes up and can tell the two apart.
//   Workers may outlive the shell: their requests are dropped once it is
//   gone, never sent to a terminated GLFW.
// - A frame whose draw data is identical to the one last presented in that
//   window is neither rendered nor swapped, unless the window system asked
//   for its contents again (expose, resize). Each window keeps its picture
//   between frames, and a frame renders only the regions whose triangles
//   changed (see damage.hpp). Where the display can show parts of the back
//   buffer (sub_buffer.hpp), the back buffer is the picture: it is never
//   swapped, and only the changed regions are sent to the screen.
//   Elsewhere the picture is a canvas (a framebuffer object) copied to the
//   window and swapped.
// - A window becomes visible only with its first frame rendered: it is
//   created hidden, the frame is rendered into its back buffer, then it is
//   mapped and the buffer swapped, so it is never seen black or empty.
// - Scale: every window's ImGui context works in framebuffer pixels (where
//   the window system counts in logical units, as Wayland does, positions
//   are turned into pixels), and the scale factor says how many pixels a
//   point takes. Window sizes, the style and the fonts are made for it; the
//   application's measures multiply their points by it (ui/scale.hpp). The
//   one shared atlas can hold one scale: the main window's screen decides
//   it. When that changes (the window moved to another screen), the fonts
//   are baked anew once, before the next frame, into the same atlas, and
//   its texture replaced; every window keeps drawing with it. The same
//   rebake at the same scale follows a request for characters the texts
//   brought (ui/fonts.hpp); such rebakes come at most once per
//   kFontRebakeGap, so that a run whose file names keep bringing new
//   characters does not pay a bake on every progress frame (until the
//   bake, those characters show as the missing-glyph box).
// - Where OpenGL would run on the CPU anyway (renderer_choice.hpp), the
//   windows have no GL context at all: our software renderer draws each
//   frame's changed regions into an image shared with the X server
//   (x11_presenter.hpp), which gets those regions. Everything above holds
//   the same way: the image is the picture kept between frames, a window is
//   mapped once its first picture is drawn, and gets it at once. Windows
//   that cannot take X images (Wayland) keep OpenGL.
// - GTK is not started here; the folder chooser starts it on first use.

#include "platform/shell.hpp"

#define GLFW_INCLUDE_NONE
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <GLFW/glfw3.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/damage.hpp"
#include "platform/display_scale.hpp"
#include "platform/frame_pacer.hpp"
#include "platform/key_input_queue.hpp"
#include "platform/os_theme.hpp"
#include "platform/renderer_choice.hpp"
#include "platform/software_renderer.hpp"
#include "platform/sub_buffer.hpp"
#include "platform/x11_presenter.hpp"

namespace quelmira::platform {
namespace {

std::string g_glfw_error;
std::mutex g_glfw_error_mutex;

void onGlfwError(int code, const char* text) {
  std::lock_guard lock(g_glfw_error_mutex);
  g_glfw_error = std::string(text ? text : "") + " (GLFW error " + std::to_string(code) + ")";
}

std::string lastGlfwError() {
  std::lock_guard lock(g_glfw_error_mutex);
  return g_glfw_error.empty() ? std::string("unknown GLFW error") : g_glfw_error;
}

// A 64-bit hash of everything a frame's draw data would put on screen.
struct DrawHash {
  std::uint64_t h = 0x9E3779B97F4A7C15ull;
  void mix(std::uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  void bytes(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t v;
      std::memcpy(&v, p + i, 8);
      mix(v);
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, p + i, n - i);
    mix(tail ^ n);
  }
};

std::uint64_t hashDrawData(const ImDrawData* data, int fb_w, int fb_h) {
  DrawHash d;
  d.mix(static_cast<std::uint64_t>(fb_w) << 32 | static_cast<std::uint32_t>(fb_h));
  if (!data) return d.h;
  d.bytes(&data->DisplayPos, sizeof data->DisplayPos);
  d.bytes(&data->DisplaySize, sizeof data->DisplaySize);
  for (int i = 0; i < data->CmdListsCount; ++i) {
    const ImDrawList* list = data->CmdLists[i];
    d.bytes(list->VtxBuffer.Data, static_cast<std::size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
    d.bytes(list->IdxBuffer.Data, static_cast<std::size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      d.bytes(&cmd.ClipRect, sizeof cmd.ClipRect);
      d.mix(reinterpret_cast<std::uintptr_t>(cmd.TextureId));
      d.mix(static_cast<std::uint64_t>(cmd.VtxOffset) << 32 | cmd.IdxOffset);
      d.mix(cmd.ElemCount);
      d.mix(reinterpret_cast<std::uintptr_t>(cmd.UserCallback));
    }
  }
  return d.h;
}

// True when the current context still has layout to settle: a window that
// was drawn this frame but stayed hidden to measure itself (popups and
// tooltips on their first frame), is fitting its size, or has a scroll
// request that only the next frame applies.
bool layoutPending() {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  for (const ImGuiWindow* w : g.Windows) {
    if (!w->Active) continue;
    if (w->HiddenFramesCanSkipItems > 0 || w->HiddenFramesCannotSkipItems > 0) return true;
    if (w->AutoFitFramesX > 0 || w->AutoFitFramesY > 0) return true;
    if (w->ScrollTarget.x != FLT_MAX || w->ScrollTarget.y != FLT_MAX) return true;
  }
  return false;
}

// A window's picture, kept between frames so that a frame only renders what
// changed. Lives in the window's own GL context.
struct Canvas {
  GLuint fbo = 0;  // 0: the window's own back buffer
  GLuint texture = 0;
  int width = 0, height = 0;
  bool valid = false;                // holds the last presented frame
  FramePicture picture;              // of that frame
  bool in_back_buffer = false;

  // A canvas of the given size; a new one holds nothing yet.
  void fit(int w, int h) {
    if (in_back_buffer) {
      if (w != width || h != height) valid = false, picture = {};
      width = w;
      height = h;
      return;
    }
    if (fbo != 0 && w == width && h == height) return;
    release();
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    width = w;
    height = h;
  }
  void release() {
    if (fbo != 0) glDeleteFramebuffers(1, &fbo);
    if (texture != 0) glDeleteTextures(1, &texture);
    fbo = texture = 0;
    valid = false;
    picture = {};
  }
};

// Renders the draw data into the bound framebuffer, only inside `region`
// (framebuffer pixels): the region is cleared and every command's clip
// rectangle narrowed to it.
void renderRegion(ImDrawData* data, const PixelRect& region, int fb_h, const ImVec4& clear) {
  const ImVec2 off = data->DisplayPos;
  const ImVec2 scale = data->FramebufferScale;
  std::vector<ImVec4> kept;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    for (ImDrawCmd& cmd : data->CmdLists[l]->CmdBuffer) {
      kept.push_back(cmd.ClipRect);
      const PixelRect own = scissorPixels(cmd.ClipRect, off, scale, fb_h);
      const PixelRect both{std::max(own.x0, region.x0), std::max(own.y0, region.y0), std::min(own.x1, region.x1),
                           std::min(own.y1, region.y1)};
      cmd.ClipRect = clipRectFor(both, off, scale);
    }
  }
  glEnable(GL_SCISSOR_TEST);
  glScissor(region.x0, fb_h - region.y1, region.x1 - region.x0, region.y1 - region.y0);
  glClearColor(clear.x, clear.y, clear.z, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  ImGui_ImplOpenGL3_RenderDrawData(data);
  std::size_t i = 0;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    for (ImDrawCmd& cmd : data->CmdLists[l]->CmdBuffer) cmd.ClipRect = kept[i++];
  }
}

}  // namespace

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
    Canvas canvas;
    Canvas check_canvas;  // tests only
    std::optional<SubBufferCopy> sub_buffer;
    std::unique_ptr<X11Presenter> screen;  // the software renderer's picture
    std::string title;
    WindowSpec spec;  // sizes in points
  };

  std::shared_ptr<ImFontAtlas> atlas;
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
  GLuint font_texture = 0;  // with the software renderer: 1 once registered
  ResolvedTheme style = ResolvedTheme::Dark;
  // The software renderer draws every window (renderer_choice.hpp): no GL
  // context, pictures sent to the X server as images.
  bool software = false;
  SoftwareRenderer soft;
  std::uintptr_t next_soft_texture = 2;  // 1 is the font atlas
  // Diagnostics: with OpenGL, every frame presented is also drawn by the
  // software renderer and the two compared; a line per frame goes here.
  std::string renderer_comparison_file;

  void makeCurrent(GLFWwindow* w) const {
    if (!software) glfwMakeContextCurrent(w);
  }

  static Window* windowOf(GLFWwindow* w) { return static_cast<Window*>(glfwGetWindowUserPointer(w)); }

  // Each native window forwards its input to its own ImGui context; any
  // input also tells the pacer.
  struct InputScope {
    ImGuiContext* previous;
    explicit InputScope(GLFWwindow* w) : previous(ImGui::GetCurrentContext()) {
      Window* win = windowOf(w);
      win->owner->pacer.onInput();
      ImGui::SetCurrentContext(win->context);
    }
    ~InputScope() { ImGui::SetCurrentContext(previous); }
  };

  static void cbFocus(GLFWwindow* w, int focused) {
    InputScope s(w);
    ImGui_ImplGlfw_WindowFocusCallback(w, focused);
  }
  static void cbEnter(GLFWwindow* w, int entered) {
    InputScope s(w);
    ImGui_ImplGlfw_CursorEnterCallback(w, entered);
  }
  static void cbMouse(GLFWwindow* w, int button, int action, int mods) {
    InputScope s(w);
    ImGui_ImplGlfw_MouseButtonCallback(w, button, action, mods);
  }
  static void cbScroll(GLFWwindow* w, double x, double y) {
    InputScope s(w);
    ImGui_ImplGlfw_ScrollCallback(w, x, y);
  }
  // Keys and characters are queued and handed to the toolkit at the start
  // of the frames that can see them (see key_input_queue.hpp).
  static void cbKey(GLFWwindow* w, int key, int scancode, int action, int mods) {
    Window* win = windowOf(w);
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
  static void cbChar(GLFWwindow* w, unsigned int c) {
    Window* win = windowOf(w);
    win->owner->pacer.onInput();
    KeyInput in;
    in.kind = KeyInput::Kind::Character;
    in.codepoint = c;
    win->keys.push(in);
  }
  static void deliverKeys(Window& win) {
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
  // The backend reads the pointer position itself each frame; moving it
  // only has to wake a frame (hover).
  static void cbCursor(GLFWwindow* w, double, double) { windowOf(w)->owner->pacer.onInput(); }
  // The window system lost the contents (expose) or the size changed.
  static void cbRefresh(GLFWwindow* w) {
    Window* win = windowOf(w);
    win->needs_present = true;
    win->owner->pacer.onInput();
  }
  static void cbFramebufferSize(GLFWwindow* w, int, int) { cbRefresh(w); }
  // The window manager's close button: the frame that reads the request
  // (and closes the window, or asks first) is owed at once, not at the
  // next input.
  static void cbClose(GLFWwindow* w) { windowOf(w)->owner->pacer.onInput(); }
  // The main window's screen decides the scale of every window.
  static void cbContentScale(GLFWwindow* w, float x, float) {
    Window* win = windowOf(w);
    Impl* s = win->owner;
    if (win != &s->main || s->scale_override) return;
    s->pending_scale = normalizeScale(x);
    s->pacer.onInput();
  }

  void attach(Window& win) {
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

  static void setIcon(GLFWwindow* w, const std::shared_ptr<const RgbaImage>& icon) {
    if (!icon || icon->pixels.empty()) return;
    GLFWimage img;
    img.width = icon->width;
    img.height = icon->height;
    img.pixels = const_cast<unsigned char*>(icon->pixels.data());
    glfwSetWindowIcon(w, 1, &img);
  }

  // Window-system units per pixel: 1 on X11; below 1 where the window
  // system counts in logical units and the framebuffer is larger.
  static float unitsPerPixel(GLFWwindow* w) {
    int ww = 0, wh = 0, fw = 0, fh = 0;
    glfwGetWindowSize(w, &ww, &wh);
    glfwGetFramebufferSize(w, &fw, &fh);
    return ww > 0 && fw > 0 ? static_cast<float>(ww) / static_cast<float>(fw) : 1.0f;
  }

  // The spec's minimum size at `factor`, in window-system units.
  static void setSizeLimits(GLFWwindow* w, const WindowSpec& spec, float factor) {
    if (spec.min_width <= 0 && spec.min_height <= 0) return;
    glfwSetWindowSizeLimits(w, spec.min_width > 0 ? scaledPixels(spec.min_width, factor, 1) : GLFW_DONT_CARE,
                            spec.min_height > 0 ? scaledPixels(spec.min_height, factor, 1) : GLFW_DONT_CARE,
                            GLFW_DONT_CARE, GLFW_DONT_CARE);
  }

  // A hidden native window, `spec`'s sizes times `scale` in pixels; it is
  // shown with its first frame.
  static GLFWwindow* createNativeWindow(const WindowSpec& spec, GLFWwindow* share, float scale,
                                        bool software = false) {
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    if (software) glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, spec.app_id.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, spec.app_id.c_str());
    GLFWwindow* w = glfwCreateWindow(scaledPixels(spec.width, scale, 1), scaledPixels(spec.height, scale, 1),
                                     spec.title.c_str(), nullptr, share);
    if (!w) return nullptr;
    const float units = unitsPerPixel(w);
    if (units != 1.0f) {
      glfwSetWindowSize(w, scaledPixels(spec.width, scale * units, 1), scaledPixels(spec.height, scale * units, 1));
    }
    setSizeLimits(w, spec, scale * units);
    setIcon(w, spec.icon);
    return w;
  }

  // The fonts baked anew at the current scale into the shared atlas and
  // its texture replaced; every window's picture is drawn afresh, since
  // the glyphs moved in the texture.
  void rebakeFonts() {
    rebake_requested = false;
    rebake_due.reset();
    last_rebake = std::chrono::steady_clock::now();
    makeCurrent(main.native);
    // Until the first frame there is no texture yet.
    const bool uploaded = font_texture != 0;
    if (uploaded && !software) glDeleteTextures(1, &font_texture);
    font_texture = 0;
    bake(*atlas, scale);
    if (uploaded) uploadFontTexture();
    auto forget = [](Window& win) {
      win.needs_present = true;
      win.canvas.valid = false;
      win.canvas.picture = {};
    };
    forget(main);
    for (auto& [id, win] : secondary) forget(win);
  }

  // Before the next frame: the fonts baked for `factor`, the style and
  // every window's size and limits made for it.
  void rescale(float factor) {
    if (factor == scale) return;
    const float ratio = factor / scale;
    scale = factor;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(main.context);
    rebakeFonts();
    auto adjust = [&](Window& win) {
      ImGui::SetCurrentContext(win.context);
      install_style(style, ImGui::GetStyle(), factor);
      const float units = unitsPerPixel(win.native);
      setSizeLimits(win.native, win.spec, factor * units);
      int w = 0, h = 0;
      glfwGetWindowSize(win.native, &w, &h);
      glfwSetWindowSize(win.native, std::max(1, static_cast<int>(std::lround(w * ratio))),
                        std::max(1, static_cast<int>(std::lround(h * ratio))));
    };
    adjust(main);
    for (auto& [id, win] : secondary) adjust(win);
    ImGui::SetCurrentContext(previous);
    makeCurrent(main.native);
  }

  ImGuiContext* makeContext(Window& win) {
    ImGuiContext* ctx = ImGui::CreateContext(atlas.get());
    ImGui::SetCurrentContext(ctx);
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().LogFilename = nullptr;
    // The loop draws nothing while idle, so a blinking caret would stop in
    // whatever phase the last frame had, possibly hidden: keep it steady.
    ImGui::GetIO().ConfigInputTextCursorBlink = false;
    // Every window is usable from the keyboard (arrows, Space; Tab and
    // Enter are completed by the interface, see ui/keyboard_focus.hpp).
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    install_style(style, ImGui::GetStyle(), scale);
    if (software) {
      ImGui_ImplGlfw_InitForOther(win.native, false);
      if (!win.screen) win.screen = X11Presenter::create(win.native);
      // The presenter's image is the picture: it is kept between frames.
      win.canvas.in_back_buffer = true;
    } else {
      ImGui_ImplGlfw_InitForOpenGL(win.native, false);
      ImGui_ImplOpenGL3_Init(nullptr);
      win.sub_buffer = SubBufferCopy::forCurrentContext(win.native);
      win.canvas.in_back_buffer = win.sub_buffer.has_value();
    }
    win.context = ctx;
    attach(win);
    return ctx;
  }

  void destroy(Window& win) {
    if (!win.native) return;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    makeCurrent(win.native);
    ImGui::SetCurrentContext(win.context);
    if (software) {
      win.screen.reset();
      if (&win == &main) font_texture = 0;
    } else {
      win.canvas.release();
      win.check_canvas.release();
      if (&win == &main && font_texture != 0) {
        glDeleteTextures(1, &font_texture);
        font_texture = 0;
      }
      ImGui_ImplOpenGL3_Shutdown();
    }
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext(win.context);
    glfwDestroyWindow(win.native);
    win.native = nullptr;
    ImGui::SetCurrentContext(previous == win.context ? nullptr : previous);
  }

  bool rebake_requested = false;  // fonts baked anew before the next frame
  static constexpr std::chrono::seconds kFontRebakeGap{2};
  std::optional<std::chrono::steady_clock::time_point> last_rebake;
  std::optional<std::chrono::steady_clock::time_point> rebake_due;  // a deferred request
  bool layout_pending = false;  // in the frame being drawn, any window
  bool keys_pending = false;    // typed input still waits for frames
  static constexpr int kMaxRegions = 4;
  bool check_partial_frames = false;
  unsigned long checked_frames = 0;
  unsigned long mismatched_frames = 0;

  // Ends the current context's frame in `win`: renders and swaps it unless
  // the picture on screen is already this one.
  void present(Window& win) {
    ImGui::Render();
    const bool pending = layoutPending();
    if (pending) layout_pending = true;
    // A window is mapped only with a settled first picture (a frame that
    // still measures itself may draw nothing yet).
    if (!win.visible && pending && ++win.unsettled_frames < 4) return;
    int fb_w = 0, fb_h = 0;
    glfwGetFramebufferSize(win.native, &fb_w, &fb_h);
    ImDrawData* data = ImGui::GetDrawData();
    const std::uint64_t hash = hashDrawData(data, fb_w, fb_h);
    if (hash != win.last_drawn) picture_changed = true;
    win.last_drawn = hash;
    if (win.visible && !win.needs_present && hash == win.presented) return;
    if (fb_w <= 0 || fb_h <= 0) return;  // minimised: nothing to show
    const PixelRect whole{0, 0, fb_w, fb_h};
    if (software || win.sub_buffer) {
      // The picture stays where it was drawn (the software renderer's
      // image, or the back buffer); the screen gets what changed.
      if (software) {
        if (!win.screen || !win.screen->fit(fb_w, fb_h)) return;
      } else if (win.visible && (fb_w != win.canvas.width || fb_h != win.canvas.height)) {
        // Mesa takes a new size of the window into its back buffer only at
        // a swap: without one, a window made smaller gets its picture
        // drawn and copied as far down as it shrank. The picture is drawn
        // anew after the swap anyway.
        glfwSwapBuffers(win.native);
      }
      win.canvas.fit(fb_w, fb_h);
      std::vector<PixelRect> changed;
      if (!win.canvas.valid || hash != win.presented) changed = paint(win, data, fb_w, fb_h);
      if (!win.visible) {
        glfwShowWindow(win.native);
        win.visible = true;
      }
      if (win.needs_present) changed.assign(1, whole);
      if (software) {
        win.screen->show(changed);
      } else {
        compareWithSoftware(win, data, fb_w, fb_h, 0);
        for (const PixelRect& r : changed) win.sub_buffer->copy(r.x0, fb_h - r.y1, r.x1 - r.x0, r.y1 - r.y0);
      }
    } else if (!win.visible) {
      // The first picture goes straight to the window, the sooner to be
      // seen; the canvas starts with the next one.
      renderRegion(data, whole, fb_h, ImGui::GetStyle().Colors[ImGuiCol_WindowBg]);
      compareWithSoftware(win, data, fb_w, fb_h, 0);
      glfwShowWindow(win.native);
      win.visible = true;
      glfwSwapBuffers(win.native);
    } else {
      win.canvas.fit(fb_w, fb_h);
      if (!win.canvas.valid || hash != win.presented) paint(win, data, fb_w, fb_h);
      compareWithSoftware(win, data, fb_w, fb_h, win.canvas.fbo);
      glBindFramebuffer(GL_READ_FRAMEBUFFER, win.canvas.fbo);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
      glBlitFramebuffer(0, 0, fb_w, fb_h, 0, 0, fb_w, fb_h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      glfwSwapBuffers(win.native);
    }
    win.presented = hash;
    win.needs_present = false;
    ++presents;
  }

  // Brings the window's canvas up to this frame, rendering only the regions
  // that changed since the picture it holds; returns those regions.
  std::vector<PixelRect> paint(Window& win, ImDrawData* data, int fb_w, int fb_h) {
    Canvas& canvas = win.canvas;
    const PixelRect whole{0, 0, fb_w, fb_h};
    std::optional<FramePicture> picture = framePicture(data, fb_w, fb_h);
    std::vector<PixelRect> regions;
    if (canvas.valid && picture) regions = damagedRegions(canvas.picture, *picture, whole, kMaxRegions);
    long long area = 0;
    for (const PixelRect& r : regions) area += r.area();
    // The same triangles in another order can still look different; and a
    // region covering most of the window costs as much as the whole.
    const bool partial = !regions.empty() && area * 10 < whole.area() * 6;
    if (!partial) regions.assign(1, whole);
    const ImVec4 clear = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    if (software) {
      const PixelTarget target = win.screen->target();
      soft.render(*data, target, regions, clear);
      if (partial && check_partial_frames) compareWithWholeSoftwareFrame(target, data, clear);
    } else {
      glBindFramebuffer(GL_FRAMEBUFFER, canvas.fbo);
      for (const PixelRect& r : regions) renderRegion(data, r, fb_h, clear);
      if (partial && check_partial_frames) compareWithWholeFrame(win, data, fb_w, fb_h, clear);
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    canvas.valid = picture.has_value();
    canvas.picture = picture ? std::move(*picture) : FramePicture{};
    return regions;
  }

  // For tests: renders the whole frame afresh and counts the frames whose
  // regional rendering came out different. The whole frame is rendered into
  // the same kind of buffer (formats may round differently): over the
  // picture itself when that is the back buffer, since it is the picture
  // that frame must show anyway.
  void compareWithWholeFrame(Window& win, ImDrawData* data, int fb_w, int fb_h, const ImVec4& clear) {
    std::vector<unsigned char> partial(static_cast<std::size_t>(fb_w) * fb_h * 4), whole(partial.size());
    glReadPixels(0, 0, fb_w, fb_h, GL_RGBA, GL_UNSIGNED_BYTE, partial.data());
    if (!win.canvas.in_back_buffer) {
      win.check_canvas.fit(fb_w, fb_h);
      glBindFramebuffer(GL_FRAMEBUFFER, win.check_canvas.fbo);
    }
    renderRegion(data, {0, 0, fb_w, fb_h}, fb_h, clear);
    glReadPixels(0, 0, fb_w, fb_h, GL_RGBA, GL_UNSIGNED_BYTE, whole.data());
    glBindFramebuffer(GL_FRAMEBUFFER, win.canvas.fbo);
    if (partial != whole) ++mismatched_frames;
    ++checked_frames;
  }

  // The same check with the software renderer.
  void compareWithWholeSoftwareFrame(const PixelTarget& target, ImDrawData* data, const ImVec4& clear) {
    std::vector<std::uint32_t> whole(static_cast<std::size_t>(target.width) * target.height);
    soft.render(*data, {whole.data(), target.width, target.height, target.width},
                {0, 0, target.width, target.height}, clear);
    bool same = true;
    for (int y = 0; y < target.height && same; ++y) {
      same = std::equal(whole.begin() + static_cast<std::ptrdiff_t>(y) * target.width,
                        whole.begin() + static_cast<std::ptrdiff_t>(y + 1) * target.width,
                        target.pixels + static_cast<std::ptrdiff_t>(y) * target.stride);
    }
    if (!same) ++mismatched_frames;
    ++checked_frames;
  }

  // Diagnostics (renderer_comparison_file): the GL picture in framebuffer
  // `fbo` against the software renderer's picture of the same draw data.
  // Appends "<title> <width>x<height> <largest channel difference> <pixels
  // differing by more than 2 in some channel>".
  void compareWithSoftware(const Window& win, ImDrawData* data, int fb_w, int fb_h, GLuint fbo) {
    if (renderer_comparison_file.empty()) return;
    std::vector<unsigned char> gl(static_cast<std::size_t>(fb_w) * fb_h * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glReadPixels(0, 0, fb_w, fb_h, GL_RGBA, GL_UNSIGNED_BYTE, gl.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    std::vector<std::uint32_t> mine(static_cast<std::size_t>(fb_w) * fb_h);
    SoftwareRenderer& r = softwareMirror();
    r.render(*data, {mine.data(), fb_w, fb_h, fb_w}, {0, 0, fb_w, fb_h}, ImGui::GetStyle().Colors[ImGuiCol_WindowBg]);
    int largest = 0;
    long differing = 0;
    for (int y = 0; y < fb_h; ++y) {
      const unsigned char* g = gl.data() + static_cast<std::size_t>(fb_h - 1 - y) * fb_w * 4;  // GL rows bottom up
      for (int x = 0; x < fb_w; ++x) {
        const std::uint32_t p = mine[static_cast<std::size_t>(y) * fb_w + x];
        const int d = std::max({std::abs(static_cast<int>(p >> 16 & 0xFF) - g[x * 4]),
                                std::abs(static_cast<int>(p >> 8 & 0xFF) - g[x * 4 + 1]),
                                std::abs(static_cast<int>(p & 0xFF) - g[x * 4 + 2])});
        largest = std::max(largest, d);
        if (d > 2) ++differing;
      }
    }
    if (FILE* out = std::fopen(renderer_comparison_file.c_str(), "a")) {
      std::fprintf(out, "%s\t%dx%d\t%d\t%ld\n", win.spec.title.c_str(), fb_w, fb_h, largest, differing);
      std::fclose(out);
    }
  }

  // A software renderer holding the GL textures' contents, for the
  // comparison above: the font atlas and every uploaded image.
  SoftwareRenderer& softwareMirror() {
    soft.setTexture(atlas->TexID, softwareFontTexture());
    return soft;
  }

  // The atlas's coverage as the GL font texture is sampled: linear, white
  // with that alpha; borrowed from the atlas.
  SoftwareTexture softwareFontTexture() {
    SoftwareTexture font;
    unsigned char* pixels = nullptr;
    atlas->GetTexDataAsAlpha8(&pixels, &font.width, &font.height);
    font.format = SoftwareTexture::Format::Alpha8;
    font.linear = true;
    font.borrowed = pixels;
    return font;
  }

  // An atlas with one glyph-less font, for the backends' own uploads.
  static ImFontAtlas& placeholderAtlas() {
    static ImFontAtlas* placeholder = [] {
      auto* a = new ImFontAtlas();
      a->Flags |= ImFontAtlasFlags_NoMouseCursors | ImFontAtlasFlags_NoBakedLines;
      ImFontConfig cfg;
      cfg.SizePixels = 1.0f;
      static constexpr ImWchar none[] = {0x20, 0x20, 0};
      cfg.GlyphRanges = none;
      a->AddFontDefault(&cfg);
      return a;
    }();
    return *placeholder;
  }

  // The shared font texture from the atlas's coverage, in the main
  // window's GL context (shared with every other window).
  void uploadFontTexture() {
    if (software) {
      const auto id = reinterpret_cast<ImTextureID>(std::uintptr_t{1});
      soft.setTexture(id, softwareFontTexture());
      atlas->SetTexID(id);
      font_texture = 1;
      return;
    }
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas->GetTexDataAsAlpha8(&pixels, &w, &h);
    GLint last_texture = 0, last_unpack = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &last_texture);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &last_unpack);
    glGenTextures(1, &font_texture);
    glBindTexture(GL_TEXTURE_2D, font_texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    const GLint white_with_alpha[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, white_with_alpha);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, last_unpack);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(last_texture));
    atlas->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(font_texture)));
  }

  void beginFrame(Window& win) {
    if (software) {
      win.backend_ready = true;
    } else if (!win.backend_ready) {
      // The backend makes its device objects, a font texture among them,
      // from the placeholder; the shared texture takes its place.
      ImGuiIO& io = ImGui::GetIO();
      io.Fonts = &placeholderAtlas();
      ImGui_ImplOpenGL3_NewFrame();
      ImGui_ImplOpenGL3_DestroyFontsTexture();
      io.Fonts = atlas.get();
      win.backend_ready = true;
    } else {
      ImGui_ImplOpenGL3_NewFrame();
    }
    if (font_texture == 0) uploadFontTexture();
    deliverKeys(win);
    ImGui_ImplGlfw_NewFrame();
    // The context works in framebuffer pixels (see the top of this file).
    ImGuiIO& io = ImGui::GetIO();
    const ImVec2 fb_scale = io.DisplayFramebufferScale;
    if (fb_scale.x != 1.0f || fb_scale.y != 1.0f) {
      io.DisplaySize = ImVec2(io.DisplaySize.x * fb_scale.x, io.DisplaySize.y * fb_scale.y);
      if (io.MousePos.x != -FLT_MAX) io.MousePos = ImVec2(io.MousePos.x * fb_scale.x, io.MousePos.y * fb_scale.y);
      io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
    }
    ImGui::NewFrame();
  }

  // Draws one frame of every window; returns what it reported.
  FrameOutcome drawFrame(const std::function<bool()>& frame) {
    if (pending_scale > 0.0f) {
      rescale(pending_scale);
      pending_scale = 0.0f;
    }
    if (rebake_requested) rebakeFonts();
    picture_changed = false;
    layout_pending = false;
    keys_pending = false;
    makeCurrent(main.native);
    ImGui::SetCurrentContext(main.context);
    for (auto& [id, win] : secondary) win.shown = false;
    beginFrame(main);
    const bool app_changed = frame();
    makeCurrent(main.native);
    ImGui::SetCurrentContext(main.context);
    const bool main_was_visible = main.visible;
    present(main);
    ++frames;
    // Secondary windows opened in the main window's first frame were
    // mapped before it; they stay in front of it.
    if (!main_was_visible && main.visible) {
      for (auto& [id, win] : secondary) {
        if (win.visible) glfwFocusWindow(win.native);
      }
    }
    bool closed_any = false;
    for (auto it = secondary.begin(); it != secondary.end();) {
      if (!it->second.shown) {
        destroy(it->second);
        it = secondary.erase(it);
        closed_any = true;
      } else {
        ++it;
      }
    }
    ImGui::SetCurrentContext(main.context);
    makeCurrent(main.native);
    return {app_changed || closed_any, layout_pending, picture_changed};
  }
};

Shell::Shell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::variant<std::unique_ptr<Shell>, std::string> Shell::open(const WindowSpec& main, FontBaker bake,
                                                              StyleInstaller style,
                                                              std::optional<float> scale_override) {
  auto impl = std::make_unique<Impl>();
  impl->atlas = std::make_shared<ImFontAtlas>();
  impl->bake = std::move(bake);
  impl->install_style = std::move(style);
  impl->scale_override = scale_override;
  glfwSetErrorCallback(onGlfwError);
  if (!glfwInit()) return lastGlfwError();
  float desktop = 1.0f;
  if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) glfwGetMonitorContentScale(monitor, &desktop, nullptr);
  impl->scale = effectiveScale(scale_override, desktop);
  // The fonts are baked while the window comes up.
  std::thread baking([&impl] { impl->bake(*impl->atlas, impl->scale); });
  GLFWwindow* w = nullptr;
  if (chooseRenderer(gatherRendererClues()) == RendererKind::Software) {
    // Without a GL context; where the window cannot take our images (not
    // X11: Wayland keeps OpenGL), it is made again with one.
    w = Impl::createNativeWindow(main, nullptr, impl->scale, true);
    if (w) impl->main.screen = X11Presenter::create(w);
    impl->software = impl->main.screen != nullptr;
    if (w && !impl->software) glfwDestroyWindow(w), w = nullptr;
  }
  if (!w) w = Impl::createNativeWindow(main, nullptr, impl->scale);
  if (!w) {
    baking.join();
    std::string error = lastGlfwError();
    glfwTerminate();
    return error;
  }
  if (!impl->software) {
    glfwMakeContextCurrent(w);
    glfwSwapInterval(0);
    if (const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) rememberGlRenderer(name);
    if (const char* file = std::getenv("QUELMIRA_COMPARE_RENDERERS"); file && *file) {
      impl->renderer_comparison_file = file;
    }
  }
  impl->main.native = w;
  impl->main.spec = main;
  baking.join();
  impl->makeContext(impl->main);
  // A window that opened on another screen than the primary one takes
  // that screen's scale before its first frame.
  if (!scale_override) {
    float own = desktop;
    glfwGetWindowContentScale(w, &own, nullptr);
    if (normalizeScale(own) != impl->scale) impl->pending_scale = normalizeScale(own);
  }
  auto shell = std::unique_ptr<Shell>(new Shell(std::move(impl)));
  shell->impl_->os_theme = std::make_unique<OsThemeSource>(shell->repaintHandle());
  return shell;
}

Shell::~Shell() {
  {
    std::lock_guard lock(impl_->repaint->mutex);
    impl_->repaint->shell_alive = false;
  }
  for (auto& [id, win] : impl_->secondary) impl_->destroy(win);
  impl_->secondary.clear();
  impl_->destroy(impl_->main);
  impl_->os_theme.reset();
  glfwTerminate();
}

namespace {

// A handle that raises `flag` of the shared state and wakes the loop.
template <typename State>
RepaintHandle wakingHandle(std::shared_ptr<State> state, std::atomic<bool> State::*flag) {
  return [state = std::move(state), flag] {
    ((*state).*flag).store(true);
    std::lock_guard lock(state->mutex);
    if (state->shell_alive) glfwPostEmptyEvent();
  };
}

}  // namespace

RepaintHandle Shell::repaintHandle() const { return wakingHandle(impl_->repaint, &Impl::RepaintState::requested); }

RepaintHandle Shell::promptRepaintHandle() const { return wakingHandle(impl_->repaint, &Impl::RepaintState::prompt); }

ImFontAtlas& Shell::fontAtlas() { return *impl_->atlas; }

std::optional<ImTextureID> Shell::uploadTexture(const RgbaImage& image, bool linear) {
  if (image.pixels.empty()) return std::nullopt;
  Impl& s = *impl_;
  auto keep = [&](ImTextureID id) {
    SoftwareTexture t;
    t.format = SoftwareTexture::Format::Rgba32;
    t.width = image.width, t.height = image.height, t.linear = linear;
    t.owned = std::make_shared<const std::vector<unsigned char>>(image.pixels);
    s.soft.setTexture(id, std::move(t));
    return id;
  };
  if (s.software) return keep(reinterpret_cast<ImTextureID>(s.next_soft_texture++));
  glfwMakeContextCurrent(s.main.native);
  GLuint tex = 0;
  glGenTextures(1, &tex);
  if (tex == 0) return std::nullopt;
  glBindTexture(GL_TEXTURE_2D, tex);
  const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               image.pixels.data());
  const auto id = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex));
  // The renderers' comparison draws with the same images.
  return s.renderer_comparison_file.empty() ? id : keep(id);
}

OsTheme Shell::osTheme() const { return impl_->os_theme ? impl_->os_theme->current() : OsTheme::Unknown; }

OsTheme Shell::waitOsTheme(int milliseconds) const {
  return impl_->os_theme ? impl_->os_theme->waitFirst(std::chrono::milliseconds(milliseconds)) : OsTheme::Unknown;
}

void Shell::setStyle(ResolvedTheme theme) {
  impl_->style = theme;
  ImGuiContext* previous = ImGui::GetCurrentContext();
  auto apply = [&](ImGuiContext* ctx) {
    if (!ctx) return;
    ImGui::SetCurrentContext(ctx);
    impl_->install_style(theme, ImGui::GetStyle(), impl_->scale);
  };
  apply(impl_->main.context);
  for (auto& [id, win] : impl_->secondary) apply(win.context);
  ImGui::SetCurrentContext(previous);
}

float Shell::scale() const { return impl_->scale; }

void Shell::setScale(float factor) {
  impl_->pending_scale = normalizeScale(factor);
  impl_->pacer.onInput();
}

void Shell::requestFontRebake() {
  Impl& s = *impl_;
  if (s.rebake_requested || s.rebake_due) return;
  const auto now = std::chrono::steady_clock::now();
  if (s.last_rebake && now - *s.last_rebake < Impl::kFontRebakeGap) {
    s.rebake_due = *s.last_rebake + Impl::kFontRebakeGap;
    return;
  }
  s.rebake_requested = true;
  s.pacer.onInput();
}

void Shell::requestClose() {
  impl_->close_forced = true;
  glfwSetWindowShouldClose(impl_->main.native, GLFW_TRUE);
}

void Shell::setCloseFilter(std::function<bool()> allow_close) { impl_->close_filter = std::move(allow_close); }

unsigned long Shell::framesDrawn() const { return impl_->frames; }
unsigned long Shell::framesPresented() const { return impl_->presents; }

void Shell::checkPartialFrames(bool on) { impl_->check_partial_frames = on; }
std::pair<unsigned long, unsigned long> Shell::partialFrameChecks() const {
  return {impl_->checked_frames, impl_->mismatched_frames};
}

void Shell::run(const std::function<bool()>& frame) {
  Impl& s = *impl_;
  using Clock = FramePacer::Clock;
  // A close the filter refuses leaves the window open, with a frame owed.
  auto closing = [&s] {
    if (!glfwWindowShouldClose(s.main.native)) return false;
    if (s.close_forced || !s.close_filter || s.close_filter()) return true;
    glfwSetWindowShouldClose(s.main.native, GLFW_FALSE);
    s.pacer.onInput();
    return false;
  };
  // The first frame is owed as if the user had asked for it.
  s.pacer.onInput();
  while (!closing()) {
    FramePacer::Decision d = s.pacer.next(Clock::now());
    // A deferred rebake wakes the loop when its time comes.
    if (s.rebake_due && (!d.wake_at || *s.rebake_due < *d.wake_at)) d.wake_at = *s.rebake_due;
    if (d.draw_now) {
      glfwPollEvents();
    } else if (d.wake_at) {
      const double seconds = std::chrono::duration<double>(*d.wake_at - Clock::now()).count();
      if (seconds > 0) glfwWaitEventsTimeout(seconds);
    } else {
      glfwWaitEvents();
    }
    if (s.repaint->requested.exchange(false)) s.pacer.onWorkerRepaint();
    if (s.repaint->prompt.exchange(false)) s.pacer.onPromptRepaint();
    if (s.rebake_due && Clock::now() >= *s.rebake_due) {
      s.rebake_due.reset();
      s.rebake_requested = true;
      s.pacer.onInput();
    }
    if (closing()) break;
    const Clock::time_point now = Clock::now();
    if (!s.pacer.next(now).draw_now) continue;
    FrameOutcome outcome = s.drawFrame(frame);
    outcome.cost = Clock::now() - now;
    s.pacer.frameDrawn(now, outcome);
    // Queued keys count as input not yet drawn: each frame takes at least
    // one, so this ends.
    if (s.keys_pending) s.pacer.onInput();
  }
}

bool Shell::showWindow(const WindowSpec& spec, const std::function<void()>& body) {
  Impl& s = *impl_;
  ImGuiContext* previous = ImGui::GetCurrentContext();
  auto it = s.secondary.find(spec.id);
  if (it == s.secondary.end()) {
    GLFWwindow* w = Impl::createNativeWindow(spec, s.software ? nullptr : s.main.native, s.scale, s.software);
    if (!w) return false;
    if (!s.software) {
      glfwMakeContextCurrent(w);
      glfwSwapInterval(0);
    }
    it = s.secondary.emplace(spec.id, Impl::Window{}).first;
    Impl::Window& win = it->second;
    win.native = w;
    win.title = spec.title;
    win.spec = spec;
    s.makeContext(win);
    // A new window is new content: the frame after it settles its layout.
    s.picture_changed = true;
  }
  Impl::Window& win = it->second;
  win.shown = true;
  if (win.title != spec.title) {
    glfwSetWindowTitle(win.native, spec.title.c_str());
    win.title = spec.title;
  }
  s.makeCurrent(win.native);
  ImGui::SetCurrentContext(win.context);
  s.beginFrame(win);
  body();
  s.present(win);
  const bool close = glfwWindowShouldClose(win.native);
  glfwSetWindowShouldClose(win.native, GLFW_FALSE);
  ImGui::SetCurrentContext(previous);
  s.makeCurrent(s.main.native);
  return close;
}

}  // namespace quelmira::platform
