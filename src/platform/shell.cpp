// The native shell on GLFW and OpenGL 3: opening, the loop, the windows,
// drawing a frame and rescaling. Its state is declared in shell_impl.hpp.
//
// - One Dear ImGui context per native window, all sharing one font atlas
//   and one font texture (font_texture.hpp).
// - Frames follow FramePacer: input draws at once and until the picture
//   settles, worker repaints are paced, and the loop sleeps without a
//   time-out when nothing is pending. Input is recognised in the window
//   callbacks (window_input.cpp); a worker's repaint request sets a flag and posts an
//   empty event so the sleeping loop wakes up and can tell the two apart.
//   Workers may outlive the shell: their requests are dropped once it is
//   gone, never sent to a terminated GLFW.
// - A frame whose draw data is identical to the one last presented in that
//   window (frame_hash.hpp) is neither rendered nor swapped, unless the
//   window system asked for its contents again (expose, resize). Each
//   window keeps its picture between frames, and a frame renders only the
//   regions whose triangles changed: the window's presenter does that and
//   gets them to the screen (presenter.hpp, gl_presenter.hpp).
// - A window becomes visible only with its first frame rendered: it is
//   created hidden, the frame is rendered by its presenter, then it is
//   mapped, so it is never seen black or empty.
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
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include "platform/display_scale.hpp"
#include "platform/font_texture.hpp"
#include "platform/frame_hash.hpp"
#include "platform/gl_presenter.hpp"
#include "platform/renderer_choice.hpp"
#include "platform/shell_impl.hpp"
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

}  // namespace

void Shell::Impl::setIcon(GLFWwindow* w, const std::shared_ptr<const RgbaImage>& icon) {
  if (!icon || icon->pixels.empty()) return;
  GLFWimage img;
  img.width = icon->width;
  img.height = icon->height;
  img.pixels = const_cast<unsigned char*>(icon->pixels.data());
  glfwSetWindowIcon(w, 1, &img);
}

// Window-system units per pixel: 1 on X11; below 1 where the window
// system counts in logical units and the framebuffer is larger.
float Shell::Impl::unitsPerPixel(GLFWwindow* w) {
  int ww = 0, wh = 0, fw = 0, fh = 0;
  glfwGetWindowSize(w, &ww, &wh);
  glfwGetFramebufferSize(w, &fw, &fh);
  return ww > 0 && fw > 0 ? static_cast<float>(ww) / static_cast<float>(fw) : 1.0f;
}

// The spec's minimum size at `factor`, in window-system units.
void Shell::Impl::setSizeLimits(GLFWwindow* w, const WindowSpec& spec, float factor) {
  if (spec.min_width <= 0 && spec.min_height <= 0) return;
  glfwSetWindowSizeLimits(w, spec.min_width > 0 ? scaledPixels(spec.min_width, factor, 1) : GLFW_DONT_CARE,
                          spec.min_height > 0 ? scaledPixels(spec.min_height, factor, 1) : GLFW_DONT_CARE,
                          GLFW_DONT_CARE, GLFW_DONT_CARE);
}

// A hidden native window, `spec`'s sizes times `scale` in pixels; it is
// shown with its first frame.
GLFWwindow* Shell::Impl::createNativeWindow(const WindowSpec& spec, GLFWwindow* share, float scale,
                                                   bool software) {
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
void Shell::Impl::rebakeFonts() {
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
    if (win.presenter) win.presenter->forget();
  };
  forget(main);
  for (auto& [id, win] : secondary) forget(win);
}

// Before the next frame: the fonts baked for `factor`, the style and
// every window's size and limits made for it.
void Shell::Impl::rescale(float factor) {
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

ImGuiContext* Shell::Impl::makeContext(Window& win) {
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
    if (!win.presenter) win.presenter = X11Presenter::create(win.native, soft, checks);
  } else {
    ImGui_ImplGlfw_InitForOpenGL(win.native, false);
    ImGui_ImplOpenGL3_Init(nullptr);
    win.presenter = std::make_unique<GlPresenter>(win.native, win.spec.title, checks);
  }
  win.context = ctx;
  attach(win);
  return ctx;
}

void Shell::Impl::destroy(Window& win) {
  if (!win.native) return;
  ImGuiContext* previous = ImGui::GetCurrentContext();
  makeCurrent(win.native);
  ImGui::SetCurrentContext(win.context);
  win.presenter.reset();
  if (software) {
    if (&win == &main) font_texture = 0;
  } else {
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

// Ends the current context's frame in `win`: renders and swaps it unless
// the picture on screen is already this one.
void Shell::Impl::present(Window& win) {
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
  const PresentFrame frame{data, fb_w, fb_h, hash != win.presented, win.needs_present};
  if (!win.presenter || !win.presenter->present(frame, win.visible)) return;
  win.presented = hash;
  win.needs_present = false;
  ++presents;
}

// The shared font texture from the atlas's coverage, in the main
// window's GL context (shared with every other window).
void Shell::Impl::uploadFontTexture() {
  if (software) {
    const auto id = reinterpret_cast<ImTextureID>(std::uintptr_t{1});
    soft.setTexture(id, softwareFontTexture(*atlas));
    atlas->SetTexID(id);
    font_texture = 1;
    return;
  }
  font_texture = uploadGlFontTexture(*atlas);
}

void Shell::Impl::beginFrame(Window& win) {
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
FrameOutcome Shell::Impl::drawFrame(const std::function<bool()>& frame) {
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

Shell::Shell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::variant<std::unique_ptr<Shell>, std::string> Shell::open(const WindowSpec& main, FontBaker bake,
                                                              StyleInstaller style,
                                                              std::optional<float> scale_override) {
  auto impl = std::make_unique<Impl>();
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
    if (w) impl->main.presenter = X11Presenter::create(w, impl->soft, impl->checks);
    impl->software = impl->main.presenter != nullptr;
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
      impl->checks.comparison_file = file;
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
  return s.checks.comparison_file.empty() ? id : keep(id);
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

void Shell::checkPartialFrames(bool on) { impl_->checks.partial_frames = on; }
std::pair<unsigned long, unsigned long> Shell::partialFrameChecks() const {
  return {impl_->checks.checked_frames, impl_->checks.mismatched_frames};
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
