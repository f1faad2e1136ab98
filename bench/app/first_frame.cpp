// First paint of the real program as a user meets it: from exec until its
// main window is mapped and shows drawn content, with rclone installed and
// three local remotes configured. Measured side by side in one run with the
// platform's floor: an empty GLFW window cleared to a colour by this same
// program. Goal: the program within 100 ms of the floor (medians).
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
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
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

// Milliseconds from exec to drawn content, or a negative value.
double measure(Display* d, const std::vector<std::string>& argv, const char* title, bool need_detail) {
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
  const double first = measure(d, {QUELMIRA_EXE}, "Quelmira Backup Utility", true);
  std::vector<double> app, floor, toolkit;
  for (int i = 0; i < runs; ++i) {
    floor.push_back(measure(d, {self, "--floor"}, "floor-window", false));
    toolkit.push_back(measure(d, {self, "--toolkit-floor"}, "toolkit-floor-window", true));
    app.push_back(measure(d, {QUELMIRA_EXE}, "Quelmira Backup Utility", true));
  }
  XCloseDisplay(d);
  if (std::count(app.begin(), app.end(), -1.0) || std::count(floor.begin(), floor.end(), -1.0) ||
      std::count(toolkit.begin(), toolkit.end(), -1.0)) {
    std::printf("bench_app_first_frame: a window never showed drawn content\n");
    return 1;
  }
  const double a = median(app), f = median(floor);
  std::printf("first paint (exec to drawn window), rclone with 3 local remotes: median %.1f ms (first start %.1f ms)\n",
              a, first);
  std::printf("empty GLFW window on the same display: median %.1f ms\n", f);
  const double t = median(toolkit);
  std::printf("one Dear ImGui frame in the same window: median %.1f ms (toolkit - floor %.1f ms)\n", t, t - f);
  std::printf("program - floor: %.1f ms (goal at most 100 ms); program - toolkit floor: %.1f ms\n", a - f, a - t);
  return 0;
}
