// First paint of the real program as a user meets it: from exec until its
// main window is mapped and shows drawn content, with rclone installed and
// three local remotes configured, with each renderer (QUELMIRA_RENDERER=
// software and gl). Measured side by side in one run with the platform's
// floors: an empty GLFW window cleared to a colour by this same program,
// with a GL context, and without one (its colour sent as an X image, as
// the software renderer sends its pictures). Goal: the program within
// 100 ms of the floor (medians). Also the private dirty memory of the
// program two seconds after its first paint (smaps_rollup), per renderer;
// both printed beside the figures stated for RcloneBrowser on such a
// machine (first paint 330 ms, 16.7 MB).
// A second floor shows what the toolkit itself costs on this display: the
// same window with a Dear ImGui frame of one line of text (its shaders
// compiled, its font texture uploaded, its first draw rendered), so the
// program's own share is the distance to that one.
//
// Usage: bench_app_first_frame [runs]   (default 5 each, alternating)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define GLFW_INCLUDE_NONE
#define GLFW_EXPOSE_NATIVE_X11
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "xserver.hpp"

namespace {

long long nowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// The floor: GLFW, a GL context and one cleared, swapped frame.
int floorWindow() {
  if (!glfwInit()) return 1;
  GLFWwindow* w = glfwCreateWindow(1040, 720, "floor-window", nullptr, nullptr);
  if (!w) return 1;
  glfwMakeContextCurrent(w);
  glClearColor(0.2f, 0.3f, 0.4f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glfwSwapBuffers(w);
  while (!glfwWindowShouldClose(w)) glfwWaitEvents();
  return 0;
}

// The floor without GL: the window's colour sent as an X image.
int imageFloorWindow() {
  if (!glfwInit()) return 1;
  glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
  GLFWwindow* w = glfwCreateWindow(1040, 720, "image-floor-window", nullptr, nullptr);
  if (!w) return 1;
  Display* d = glfwGetX11Display();
  const Window xw = glfwGetX11Window(w);
  std::vector<std::uint32_t> pixels(1040 * 720, 0x334C66);
  XImage* img = XCreateImage(d, DefaultVisual(d, DefaultScreen(d)), 24, ZPixmap, 0,
                             reinterpret_cast<char*>(pixels.data()), 1040, 720, 32, 1040 * 4);
  GC gc = XCreateGC(d, xw, 0, nullptr);
  XPutImage(d, xw, gc, img, 0, 0, 0, 0, 1040, 720);
  XSync(d, False);
  while (!glfwWindowShouldClose(w)) {
    glfwWaitEvents();
    XPutImage(d, xw, gc, img, 0, 0, 0, 0, 1040, 720);  // exposed again
  }
  img->data = nullptr;
  XDestroyImage(img);
  return 0;
}

// The toolkit floor: one Dear ImGui frame with a line of text, shown when
// drawn, as the program shows its windows.
int toolkitFloorWindow() {
  if (!glfwInit()) return 1;
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  GLFWwindow* w = glfwCreateWindow(1040, 720, "toolkit-floor-window", nullptr, nullptr);
  if (!w) return 1;
  glfwMakeContextCurrent(w);
  ImGui::CreateContext();
  ImGui_ImplGlfw_InitForOpenGL(w, true);
  ImGui_ImplOpenGL3_Init(nullptr);
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(1040, 720));
  ImGui::Begin("floor", nullptr, ImGuiWindowFlags_NoDecoration);
  ImGui::TextUnformatted("Quelmira Backup Utility: toolkit floor");
  ImGui::End();
  ImGui::Render();
  glClearColor(0.2f, 0.3f, 0.4f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  glfwShowWindow(w);
  glfwSwapBuffers(w);
  while (!glfwWindowShouldClose(w)) glfwWaitEvents();
  return 0;
}

Window findViewable(Display* d, Window parent, const char* title) {
  Window root_ret, parent_ret, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, parent, &root_ret, &parent_ret, &children, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(d, children[i], &name) && name) {
      if (std::strcmp(name, title) == 0) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) found = children[i];
      }
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

// Drawn content: for the floor its clear colour (anything but black); for
// the program more than one colour in the header's strip.
bool painted(Display* d, Window w, bool need_detail) {
  XImage* img = XGetImage(d, w, 0, 0, 400, 60, AllPlanes, ZPixmap);
  if (!img) return false;
  const unsigned long first = XGetPixel(img, 0, 0);
  bool any_colour = false, varied = false;
  for (int y = 0; y < 60 && !varied; y += 2) {
    for (int x = 0; x < 400; x += 2) {
      const unsigned long p = XGetPixel(img, x, y);
      any_colour |= (p & 0xFFFFFF) != 0;
      if (p != first) {
        varied = true;
        break;
      }
    }
  }
  XDestroyImage(img);
  return need_detail ? varied : any_colour;
}

// Private_Dirty of a process in MB (smaps_rollup), or a negative value.
double privateDirtyMb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long long kb = -1;
  while (in >> key) {
    if (key == "Private_Dirty:") {
      in >> kb;
      break;
    }
  }
  return kb < 0 ? -1 : static_cast<double>(kb) / 1024.0;
}

// Milliseconds from exec to drawn content, or a negative value; with
// `dirty_mb`, also the private dirty memory two seconds after.
double measure(Display* d, const std::vector<std::string>& argv, const char* title, bool need_detail,
               double* dirty_mb = nullptr) {
  const long long t0 = nowNs();
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  double ms = -1;
  const Window root = DefaultRootWindow(d);
  while (nowNs() - t0 < 20'000'000'000LL) {
    const Window w = findViewable(d, root, title);
    if (w && painted(d, w, need_detail)) {
      ms = static_cast<double>(nowNs() - t0) / 1e6;
      break;
    }
    usleep(1000);
  }
  if (dirty_mb && ms >= 0) {
    sleep(2);
    *dirty_mb = privateDirtyMb(pid);
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return ms;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--floor") return floorWindow();
  if (argc == 2 && std::string(argv[1]) == "--toolkit-floor") return toolkitFloorWindow();
  if (argc == 2 && std::string(argv[1]) == "--image-floor") return imageFloorWindow();
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  quelmira::bench::PrivateXServer x;
  if (!x.ok()) {
    std::printf("bench_app_first_frame: Xvfb not available\n");
    return 0;
  }
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  const std::string root = quelmira::bench::privateEnvironment();
  setenv("PATH", path.c_str(), 1);  // rclone stays reachable
  const std::string conf = root + "/rclone.conf";
  std::ofstream(conf) << "[alpha]\ntype = local\n[beta]\ntype = local\n[gamma]\ntype = local\n";
  setenv("RCLONE_CONFIG", conf.c_str(), 1);
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 1;

  // The program's very first start also writes the samples and the desktop
  // files; it is reported apart.
  setenv("QUELMIRA_RENDERER", "software", 1);
  const double first = measure(d, {QUELMIRA_EXE}, "Quelmira Backup Utility", true);
  std::vector<double> soft, gl, floor, image_floor, toolkit, soft_mb, gl_mb;
  for (int i = 0; i < runs; ++i) {
    floor.push_back(measure(d, {self, "--floor"}, "floor-window", false));
    image_floor.push_back(measure(d, {self, "--image-floor"}, "image-floor-window", false));
    toolkit.push_back(measure(d, {self, "--toolkit-floor"}, "toolkit-floor-window", true));
    double mb = -1;
    setenv("QUELMIRA_RENDERER", "software", 1);
    soft.push_back(measure(d, {QUELMIRA_EXE}, "Quelmira Backup Utility", true, &mb));
    soft_mb.push_back(mb);
    setenv("QUELMIRA_RENDERER", "gl", 1);
    gl.push_back(measure(d, {QUELMIRA_EXE}, "Quelmira Backup Utility", true, &mb));
    gl_mb.push_back(mb);
  }
  XCloseDisplay(d);
  for (const auto* v : {&soft, &gl, &floor, &image_floor, &toolkit}) {
    if (std::count(v->begin(), v->end(), -1.0)) {
      std::printf("bench_app_first_frame: a window never showed drawn content\n");
      return 1;
    }
  }
  const double s_ms = median(soft), g_ms = median(gl), f = median(floor), fi = median(image_floor);
  const double t = median(toolkit);
  std::printf("first paint (exec to drawn window), rclone with 3 local remotes, medians of %d alternating runs:\n", runs);
  std::printf("  software renderer %.1f ms (first start %.1f ms) | OpenGL %.1f ms | software / OpenGL %.2f\n", s_ms,
              first, g_ms, s_ms / g_ms);
  std::printf("  floors: empty GLFW window with GL %.1f ms, without GL (an X image) %.1f ms; "
              "one Dear ImGui frame with GL %.1f ms\n", f, fi, t);
  std::printf("  software - floor without GL: %.1f ms (ratio %.2f); OpenGL - floor with GL: %.1f ms (ratio %.2f) "
              "[goal: within 100 ms of the floor]\n", s_ms - fi, s_ms / fi, g_ms - f, g_ms / f);
  std::printf("  stated for RcloneBrowser: 330 ms; ours with the software renderer %.1f ms (%.2f of it)\n", s_ms,
              s_ms / 330.0);
  const double s_mb = median(soft_mb), g_mb = median(gl_mb);
  std::printf("private dirty memory 2 s after the first paint (smaps_rollup Private_Dirty), medians:\n");
  std::printf("  software renderer %.1f MB | OpenGL %.1f MB | software / OpenGL %.2f\n", s_mb, g_mb, s_mb / g_mb);
  std::printf("  stated for RcloneBrowser: 16.7 MB; ours with the software renderer %.1f MB (%.2f of it)\n", s_mb,
              s_mb / 16.7);
  return 0;
}
