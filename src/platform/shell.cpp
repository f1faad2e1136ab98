#include "platform/shell.hpp"

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <gtk/gtk.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "platform/os_theme.hpp"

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

ImGuiContext* contextOf(GLFWwindow* w) { return static_cast<ImGuiContext*>(glfwGetWindowUserPointer(w)); }

// Each native window forwards its input to its own ImGui context.
struct ContextSwitch {
  ImGuiContext* previous;
  explicit ContextSwitch(GLFWwindow* w) : previous(ImGui::GetCurrentContext()) {
    ImGui::SetCurrentContext(contextOf(w));
  }
  ~ContextSwitch() { ImGui::SetCurrentContext(previous); }
};

void cbFocus(GLFWwindow* w, int focused) {
  ContextSwitch s(w);
  ImGui_ImplGlfw_WindowFocusCallback(w, focused);
}
void cbEnter(GLFWwindow* w, int entered) {
  ContextSwitch s(w);
  ImGui_ImplGlfw_CursorEnterCallback(w, entered);
}
void cbMouse(GLFWwindow* w, int button, int action, int mods) {
  ContextSwitch s(w);
  ImGui_ImplGlfw_MouseButtonCallback(w, button, action, mods);
}
void cbScroll(GLFWwindow* w, double x, double y) {
  ContextSwitch s(w);
  ImGui_ImplGlfw_ScrollCallback(w, x, y);
}
void cbKey(GLFWwindow* w, int key, int scancode, int action, int mods) {
  ContextSwitch s(w);
  ImGui_ImplGlfw_KeyCallback(w, key, scancode, action, mods);
}
void cbChar(GLFWwindow* w, unsigned int c) {
  ContextSwitch s(w);
  ImGui_ImplGlfw_CharCallback(w, c);
}

void installCallbacks(GLFWwindow* w) {
  glfwSetWindowFocusCallback(w, cbFocus);
  glfwSetCursorEnterCallback(w, cbEnter);
  glfwSetMouseButtonCallback(w, cbMouse);
  glfwSetScrollCallback(w, cbScroll);
  glfwSetKeyCallback(w, cbKey);
  glfwSetCharCallback(w, cbChar);
}

void setIcon(GLFWwindow* w, const std::shared_ptr<const RgbaImage>& icon) {
  if (!icon || icon->pixels.empty()) return;
  GLFWimage img;
  img.width = icon->width;
  img.height = icon->height;
  img.pixels = const_cast<unsigned char*>(icon->pixels.data());
  glfwSetWindowIcon(w, 1, &img);
}

GLFWwindow* createNativeWindow(const WindowSpec& spec, GLFWwindow* share) {
  glfwDefaultWindowHints();
  glfwWindowHintString(GLFW_X11_CLASS_NAME, spec.app_id.c_str());
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, spec.app_id.c_str());
  GLFWwindow* w = glfwCreateWindow(spec.width, spec.height, spec.title.c_str(), nullptr, share);
  if (!w) return nullptr;
  if (spec.min_width > 0 || spec.min_height > 0) {
    glfwSetWindowSizeLimits(w, spec.min_width > 0 ? spec.min_width : GLFW_DONT_CARE,
                            spec.min_height > 0 ? spec.min_height : GLFW_DONT_CARE, GLFW_DONT_CARE, GLFW_DONT_CARE);
  }
  setIcon(w, spec.icon);
  return w;
}

}  // namespace

struct Shell::Impl {
  struct Window {
    GLFWwindow* native = nullptr;
    ImGuiContext* context = nullptr;
    bool shown = false;
    bool font_shared = false;
    std::string title;
  };

  std::shared_ptr<ImFontAtlas> atlas;
  Window main;
  std::map<std::string, Window> secondary;
  std::unique_ptr<OsThemeSource> os_theme;
  unsigned long frames = 0;
  GLuint font_texture = 0;
  bool gtk_ready = false;
  ResolvedTheme style = ResolvedTheme::Dark;

  ImGuiContext* makeContext(GLFWwindow* w) {
    ImGuiContext* ctx = ImGui::CreateContext(atlas.get());
    ImGui::SetCurrentContext(ctx);
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().LogFilename = nullptr;
    applyBaseStyle(style, ImGui::GetStyle());
    ImGui_ImplGlfw_InitForOpenGL(w, false);
    ImGui_ImplOpenGL3_Init(nullptr);
    glfwSetWindowUserPointer(w, ctx);
    installCallbacks(w);
    return ctx;
  }

  void destroy(Window& win) {
    if (!win.native) return;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    glfwMakeContextCurrent(win.native);
    ImGui::SetCurrentContext(win.context);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext(win.context);
    glfwDestroyWindow(win.native);
    win.native = nullptr;
    ImGui::SetCurrentContext(previous == win.context ? nullptr : previous);
  }

  // Renders the current context's frame into `win` and swaps.
  void present(Window& win) {
    ImGui::Render();
    int fb_w = 0, fb_h = 0;
    glfwGetFramebufferSize(win.native, &fb_w, &fb_h);
    glViewport(0, 0, fb_w, fb_h);
    const ImVec4 clear = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    glClearColor(clear.x, clear.y, clear.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(win.native);
  }

  // The backend uploads a font texture of its own on a context's first
  // frame; only the main window's copy is kept and every context points at
  // it, so closing a secondary window never takes the texture away.
  void beginFrame(Window& win, bool is_main) {
    ImGui_ImplOpenGL3_NewFrame();
    if (is_main && font_texture == 0) {
      font_texture = static_cast<GLuint>(reinterpret_cast<intptr_t>(atlas->TexID));
    } else if (!is_main && !win.font_shared) {
      ImGui_ImplOpenGL3_DestroyFontsTexture();
      win.font_shared = true;
    }
    if (font_texture != 0) atlas->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(font_texture)));
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
  }
};

Shell::Shell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::variant<std::unique_ptr<Shell>, std::string> Shell::open(const WindowSpec& main,
                                                              std::shared_ptr<ImFontAtlas> atlas) {
  auto impl = std::make_unique<Impl>();
  impl->atlas = atlas ? std::move(atlas) : std::make_shared<ImFontAtlas>();
  // Number formatting must stay "C": GTK must not change the locale.
  gtk_disable_setlocale();
  impl->gtk_ready = gtk_init_check(nullptr, nullptr);
  glfwSetErrorCallback(onGlfwError);
  if (!glfwInit()) return lastGlfwError();
  impl->os_theme = std::make_unique<OsThemeSource>([] { glfwPostEmptyEvent(); });
  GLFWwindow* w = createNativeWindow(main, nullptr);
  if (!w) {
    std::string error = lastGlfwError();
    impl->os_theme.reset();
    glfwTerminate();
    return error;
  }
  glfwMakeContextCurrent(w);
  glfwSwapInterval(0);
  impl->main.native = w;
  impl->main.context = impl->makeContext(w);
  return std::unique_ptr<Shell>(new Shell(std::move(impl)));
}

Shell::~Shell() {
  for (auto& [id, win] : impl_->secondary) impl_->destroy(win);
  impl_->secondary.clear();
  impl_->destroy(impl_->main);
  impl_->os_theme.reset();
  glfwTerminate();
}

RepaintHandle Shell::repaintHandle() const {
  return [] { glfwPostEmptyEvent(); };
}

ImFontAtlas& Shell::fontAtlas() { return *impl_->atlas; }

std::optional<ImTextureID> Shell::uploadTexture(const RgbaImage& image, bool linear) {
  if (image.pixels.empty()) return std::nullopt;
  glfwMakeContextCurrent(impl_->main.native);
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
  return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex));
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
    applyBaseStyle(theme, ImGui::GetStyle());
  };
  apply(impl_->main.context);
  for (auto& [id, win] : impl_->secondary) apply(win.context);
  ImGui::SetCurrentContext(previous);
}

void Shell::requestClose() { glfwSetWindowShouldClose(impl_->main.native, GLFW_TRUE); }

unsigned long Shell::framesDrawn() const { return impl_->frames; }

void Shell::run(const std::function<void()>& frame) {
  Impl& s = *impl_;
  bool first = true;
  while (!glfwWindowShouldClose(s.main.native)) {
    if (!first) glfwWaitEvents();
    first = false;
    // Dear ImGui needs a few frames after an input for a click or an
    // opening popup to take effect.
    for (int i = 0; i < 3 && !glfwWindowShouldClose(s.main.native); ++i) {
      if (i > 0) glfwPollEvents();
      glfwMakeContextCurrent(s.main.native);
      ImGui::SetCurrentContext(s.main.context);
      for (auto& [id, win] : s.secondary) win.shown = false;
      s.beginFrame(s.main, true);
      frame();
      glfwMakeContextCurrent(s.main.native);
      ImGui::SetCurrentContext(s.main.context);
      s.present(s.main);
      ++s.frames;
      for (auto it = s.secondary.begin(); it != s.secondary.end();) {
        if (!it->second.shown) {
          s.destroy(it->second);
          it = s.secondary.erase(it);
        } else {
          ++it;
        }
      }
      ImGui::SetCurrentContext(s.main.context);
      glfwMakeContextCurrent(s.main.native);
    }
    // After a native dialog, GTK's pending events must be handled or the
    // dialog stays on screen.
    if (s.gtk_ready) {
      while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    }
  }
}

bool Shell::showWindow(const WindowSpec& spec, const std::function<void()>& body) {
  Impl& s = *impl_;
  ImGuiContext* previous = ImGui::GetCurrentContext();
  auto it = s.secondary.find(spec.id);
  if (it == s.secondary.end()) {
    GLFWwindow* w = createNativeWindow(spec, s.main.native);
    if (!w) return false;
    glfwMakeContextCurrent(w);
    glfwSwapInterval(0);
    Impl::Window win;
    win.native = w;
    win.context = s.makeContext(w);
    win.title = spec.title;
    it = s.secondary.emplace(spec.id, win).first;
  }
  Impl::Window& win = it->second;
  win.shown = true;
  if (win.title != spec.title) {
    glfwSetWindowTitle(win.native, spec.title.c_str());
    win.title = spec.title;
  }
  glfwMakeContextCurrent(win.native);
  ImGui::SetCurrentContext(win.context);
  s.beginFrame(win, false);
  body();
  s.present(win);
  const bool close = glfwWindowShouldClose(win.native);
  glfwSetWindowShouldClose(win.native, GLFW_FALSE);
  ImGui::SetCurrentContext(previous);
  glfwMakeContextCurrent(s.main.native);
  return close;
}

}  // namespace quelmira::platform
