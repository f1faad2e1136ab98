// Opening a secondary window as a user meets it: from a click until the new
// native window is mapped and shows drawn content, in the real program under
// a private Xvfb, with rclone installed and three local remotes configured.
//  - the job editor, by the sidebar's "Nova Tarefa";
//  - the remotes window, by the editor's "+ Configurar".
// Measured side by side in one run with the platform's floor: a GLFW
// program of this same file whose click creates an empty window sharing its
// GL context, cleared and swapped once. Each click is sent with XTest once
// the program sleeps, and the new window is closed the way a window manager
// does before the next one. Goal: each window within 100 ms of the floor
// (medians).
//
// Usage: bench_app_window_open [clicks]   (default 9 of each)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "xserver.hpp"

namespace {

constexpr const char* kMainTitle = "Quelmira Backup Utility";
constexpr const char* kEditorTitle = "Nova Tarefa de Backup - Quelmira Backup Utility";
constexpr const char* kRemotesTitle = "Configurações de Remotos - Quelmira Backup Utility";
constexpr const char* kFloorMain = "floor-main";
constexpr const char* kFloorWindow = "floor-window";
// Where the buttons are, in their window (the fixed layout of the main
// window's sidebar and of the editor's remote column at their start sizes).
constexpr int kNewJobX = 100, kNewJobY = 96;
constexpr int kConfigureX = 281, kConfigureY = 210;

long long nowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void sleepMs(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

// The floor: a main window; a click opens an empty window that shares its
// GL context, cleared and swapped once; the window manager's close removes
// it again.
int floorProgram() {
  if (!glfwInit()) return 1;
  GLFWwindow* main = glfwCreateWindow(1040, 720, kFloorMain, nullptr, nullptr);
  if (!main) return 1;
  glfwMakeContextCurrent(main);
  glfwSwapInterval(0);
  // Painted at start and whenever the window system lost its contents (a
  // closed window uncovers it).
  auto paint = [](GLFWwindow* w) {
    glfwMakeContextCurrent(w);
    glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glfwSwapBuffers(w);
  };
  paint(main);
  glfwSetWindowRefreshCallback(main, paint);
  static bool clicked = false;
  glfwSetMouseButtonCallback(main, [](GLFWwindow*, int, int action, int) { clicked |= action == GLFW_RELEASE; });
  GLFWwindow* second = nullptr;
  while (!glfwWindowShouldClose(main)) {
    glfwWaitEvents();
    if (clicked && !second) {
      clicked = false;
      glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
      second = glfwCreateWindow(650, 580, kFloorWindow, nullptr, main);
      glfwMakeContextCurrent(second);
      glfwSwapInterval(0);
      glClearColor(0.2f, 0.3f, 0.4f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
      glfwShowWindow(second);
      glfwSwapBuffers(second);
      glfwMakeContextCurrent(main);
    }
    if (second && glfwWindowShouldClose(second)) {
      glfwDestroyWindow(second);
      second = nullptr;
    }
  }
  glfwTerminate();
  return 0;
}

// A window's title as UTF-8 (_NET_WM_NAME; WM_NAME holds it in the
// locale's encoding).
std::string titleOf(Display* d, Window w) {
  static const Atom net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
  static const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(d, w, net_wm_name, 0, 1024, False, utf8, &type, &format, &items, &after, &data) ==
          Success &&
      data) {
    title.assign(reinterpret_cast<const char*>(data), items);
    XFree(data);
  }
  return title;
}

Window findWindow(Display* d, Window parent, const char* title, bool viewable_only) {
  Window root_ret, parent_ret, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, parent, &root_ret, &parent_ret, &children, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) {
    if (titleOf(d, children[i]) != title) continue;
    XWindowAttributes a{};
    if (XGetWindowAttributes(d, children[i], &a) && (!viewable_only || a.map_state == IsViewable)) found = children[i];
  }
  if (children) XFree(children);
  return found;
}

// The top-left strip of a window (or of the screen), as pixels.
std::vector<unsigned long> strip(Display* d, Window w) {
  std::vector<unsigned long> pixels;
  XImage* img = XGetImage(d, w, 0, 0, 400, 60, AllPlanes, ZPixmap);
  if (!img) return pixels;
  for (int y = 0; y < 60; y += 2)
    for (int x = 0; x < 400; x += 2) pixels.push_back(XGetPixel(img, x, y) & 0xFFFFFF);
  XDestroyImage(img);
  return pixels;
}

// Drawn content in a new window: its strip differs from what the screen
// showed there before (a window is mapped over the old pixels until its
// first picture is swapped in) and is not black; for the program it also
// has more than one colour.
bool painted(Display* d, Window w, const std::vector<unsigned long>& before, bool need_detail) {
  const std::vector<unsigned long> now = strip(d, w);
  if (now.empty() || now == before) return false;
  const bool any_colour = std::any_of(now.begin(), now.end(), [](unsigned long p) { return p != 0; });
  const bool varied = std::any_of(now.begin(), now.end(), [&](unsigned long p) { return p != now.front(); });
  return need_detail ? varied : any_colour;
}

// Waits until `done` holds, up to `ms`.
bool waitFor(const std::function<bool()>& done, int ms) {
  const long long end = nowNs() + static_cast<long long>(ms) * 1000000LL;
  while (nowNs() < end) {
    if (done()) return true;
    usleep(1000);
  }
  return done();
}

// The program's main thread waits for window events (not for a child, not
// drawing), seen three times 50 ms apart.
bool sleeping(pid_t pid) {
  const std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid);
  for (int i = 0; i < 3; ++i) {
    if (i > 0) sleepMs(50);
    std::ifstream stat_file(task + "/stat");
    std::string stat((std::istreambuf_iterator<char>(stat_file)), {});
    const auto close = stat.rfind(')');
    if (close == std::string::npos || stat.size() < close + 3 || stat[close + 2] != 'S') return false;
    std::ifstream wchan_file(task + "/wchan");
    std::string wchan;
    wchan_file >> wchan;
    if (wchan.find("poll") == std::string::npos && wchan.find("select") == std::string::npos) return false;
  }
  return true;
}

void closeLikeAWindowManager(Display* d, Window w) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = w;
  event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &event);
  XFlush(d);
}

struct Program {
  pid_t pid = -1;
  explicit Program(const std::vector<std::string>& argv) {
    pid = fork();
    if (pid == 0) {
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
  }
  ~Program() {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
};

class Clicker {
 public:
  Clicker(Display* d, pid_t pid) : d_(d), pid_(pid) {}

  // Points at (x, y) of window `in` and, once the program sleeps, clicks;
  // the time the press was sent, or 0 when the program never slept.
  // `before_press` runs just before it.
  long long click(Window in, int x, int y, const std::function<void()>& before_press = {}) {
    int rx = 0, ry = 0;
    Window child = 0;
    XTranslateCoordinates(d_, in, DefaultRootWindow(d_), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(d_, -1, rx, ry, CurrentTime);
    XFlush(d_);
    if (!waitFor([&] { return sleeping(pid_); }, 10000)) return 0;
    if (before_press) before_press();
    const long long pressed = nowNs();
    XTestFakeButtonEvent(d_, 1, True, CurrentTime);
    XTestFakeButtonEvent(d_, 1, False, CurrentTime);
    XFlush(d_);
    return pressed;
  }

  // Clicks at (x, y) of window `in`; milliseconds from the click until the
  // window titled `title` is mapped with drawn content, which is then
  // closed; negative when it never came.
  double open(Window in, int x, int y, const char* title, bool need_detail) {
    // New windows come up at the screen's top-left corner (no window
    // manager places them), over what the screen shows there now.
    std::vector<unsigned long> before;
    const long long t0 = click(in, x, y, [&] { before = strip(d_, DefaultRootWindow(d_)); });
    if (t0 == 0) return -1;
    Window w = 0;
    const bool shown = waitFor(
        [&] {
          w = findWindow(d_, DefaultRootWindow(d_), title, true);
          return w && painted(d_, w, before, need_detail);
        },
        20000);
    const double ms = static_cast<double>(nowNs() - t0) / 1e6;
    if (!shown) return -1;
    // Away from the buttons, so that hovering does not draw.
    XTestFakeMotionEvent(d_, -1, 1200, 780, CurrentTime);
    closeLikeAWindowManager(d_, w);
    waitFor([&] { return findWindow(d_, DefaultRootWindow(d_), title, false) == 0; }, 10000);
    return ms;
  }

 private:
  Display* d_;
  pid_t pid_;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

bool anyFailed(const std::vector<double>& v) { return std::count(v.begin(), v.end(), -1.0) > 0; }

std::string list(const std::vector<double>& v) {
  std::ostringstream out;
  for (double x : v) out << " " << (x < 0 ? std::string("never") : std::to_string(static_cast<int>(x + 0.5)));
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--floor") return floorProgram();
  const int clicks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  quelmira::bench::PrivateXServer x;
  if (!x.ok()) {
    std::printf("bench_app_window_open: Xvfb not available\n");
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
  // Windows come and go while the tree is walked: a window gone between
  // two requests is not an error here.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(d, &event_base, &error_base, &major, &minor)) {
    std::printf("bench_app_window_open: no XTest on the display\n");
    return 1;
  }
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 1;

  std::vector<double> floor, editor, remotes;
  // Half the floor's clicks before the program's and half after, so that a
  // drift of the machine's load touches both alike.
  auto floorClicks = [&](int n) {
    Program floor_program({self, "--floor"});
    Window main = 0;
    waitFor([&] { return (main = findWindow(d, DefaultRootWindow(d), kFloorMain, true)) != 0; }, 20000);
    Clicker clicker(d, floor_program.pid);
    for (int i = 0; i < n && main; ++i) floor.push_back(clicker.open(main, 100, 100, kFloorWindow, false));
  };
  floorClicks(clicks / 2 + 1);
  {
    Program app({QUELMIRA_EXE});
    Window main = 0;
    waitFor(
        [&] {
          main = findWindow(d, DefaultRootWindow(d), kMainTitle, true);
          return main && painted(d, main, {}, true);
        },
        20000);
    // The start-up look-up and the remotes' tests answer first.
    sleepMs(1500);
    Clicker clicker(d, app.pid);
    for (int i = 0; i < clicks && main; ++i) {
      editor.push_back(clicker.open(main, kNewJobX, kNewJobY, kEditorTitle, true));
      if (editor.back() < 0) break;
    }
    // The remotes window opens from an open editor, and closes back to it.
    Window ed = 0;
    if (main) clicker.click(main, kNewJobX, kNewJobY);
    waitFor([&] { return (ed = findWindow(d, DefaultRootWindow(d), kEditorTitle, true)) != 0; }, 20000);
    for (int i = 0; i < clicks && ed; ++i) {
      remotes.push_back(clicker.open(ed, kConfigureX, kConfigureY, kRemotesTitle, true));
      if (remotes.back() < 0) break;
    }
  }
  floorClicks(clicks - clicks / 2 - 1);
  XCloseDisplay(d);
  if (anyFailed(floor) || anyFailed(editor) || anyFailed(remotes) || editor.empty() || remotes.empty()) {
    std::printf("bench_app_window_open: a window never showed drawn content (floor%s; editor%s; remotes%s)\n",
                list(floor).c_str(), list(editor).c_str(), list(remotes).c_str());
    return 1;
  }
  const double f = median(floor), e = median(editor), r = median(remotes);
  std::printf("click to first drawn frame of a new window, rclone with 3 local remotes (%d clicks each):\n", clicks);
  std::printf("  empty GLFW window (floor): median %.1f ms  [ms:%s]\n", f, list(floor).c_str());
  std::printf("  job editor:                median %.1f ms  [ms:%s]\n", e, list(editor).c_str());
  std::printf("  remotes window:            median %.1f ms  [ms:%s]\n", r, list(remotes).c_str());
  std::printf("  editor - floor: %.1f ms (x%.2f); remotes - floor: %.1f ms (x%.2f) (goal at most 100 ms each)\n",
              e - f, f > 0 ? e / f : 0, r - f, f > 0 ? r / f : 0);
  return 0;
}
