#pragma once
// Pieces shared by the benchmarks that time the real program against the
// bare rclone command: clocks, CPU of a process and its children, the bare
// command, medians, the common set-up and the rounds' figures.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "app/backup_app.hpp"
#include "headless_host.hpp"
#include "model/storage.hpp"
#include "test_env.hpp"
#include "ui_driver.hpp"
#include "xserver.hpp"
#include "xtest_click.hpp"

namespace quelmira::bench {

namespace fs = std::filesystem;

inline double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// utime+stime of the process itself and of its reaped children, seconds.
struct ProcCpu {
  double self = 0, children = 0;
};
// A child process of any of the program's threads (rclone is started by a
// worker thread, and listed under that thread).
// One of the program's child processes, or -1 when it has none.
inline pid_t firstChild(pid_t pid) {
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "children");
    pid_t first = -1;
    if (in >> first) return first;
  }
  return -1;
}

inline bool hasChild(pid_t pid) { return firstChild(pid) > 0; }

// Blocks until process `child` (not ours: the program's) has ended, up to
// `limit` seconds, without polling: a watcher waking every few
// milliseconds would take CPU from the rclone it measures. False when it
// was already gone.
inline bool awaitExit(pid_t child, double limit) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
  if (fd < 0) return false;
  pollfd ended{fd, POLLIN, 0};
  while (::poll(&ended, 1, static_cast<int>(limit * 1000)) < 0 && errno == EINTR) {
  }
  ::close(fd);
  return true;
}

// Waits until the program has had no child process for 300 ms (its
// start-up look-ups, a listing or a dry run all ended), up to `limit`
// seconds; false when it never was quiet that long.
inline bool awaitNoChildren(pid_t pid, double limit) {
  const auto start = std::chrono::steady_clock::now();
  auto quiet_since = start;
  while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(limit)) {
    const auto t = std::chrono::steady_clock::now();
    if (hasChild(pid)) quiet_since = t;
    if (t - quiet_since >= std::chrono::milliseconds(300)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

inline ProcCpu procCpu(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  ProcCpu cpu;
  if (close == std::string::npos) return cpu;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  long long v[18] = {};
  rest >> field;  // 3: the state letter
  for (int i = 4; i <= 17 && rest >> field; ++i) v[i] = std::stoll(field);
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  cpu.self = static_cast<double>(v[14] + v[15]) / tick;
  cpu.children = static_cast<double>(v[16] + v[17]) / tick;
  return cpu;
}

inline std::size_t countFiles(const fs::path& root) {
  std::size_t n = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) n += it->is_regular_file();
  return n;
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Sample {
  double wall = 0, rclone_cpu = 0, ours_cpu = 0;
  // Beside the two sides, over the same span: the X server's CPU (the
  // program's frames cost it too) and this benchmark's own (its polling).
  double x_cpu = 0, watcher_cpu = 0;
};

// The benchmark's X server, once started.
inline pid_t& xServerPid() {
  static pid_t pid = -1;
  return pid;
}

// The CPU the X server and this process have used so far.
struct SideCpu {
  double x = 0, watcher = 0;
  static SideCpu now() {
    SideCpu c;
    if (xServerPid() > 0) c.x = procCpu(xServerPid()).self;
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    c.watcher = static_cast<double>(self.ru_utime.tv_sec + self.ru_stime.tv_sec) +
                static_cast<double>(self.ru_utime.tv_usec + self.ru_stime.tv_usec) / 1e6;
    return c;
  }
  void addSince(const SideCpu& before, Sample& s) const {
    s.x_cpu = x - before.x;
    s.watcher_cpu = watcher - before.watcher;
  }
};

// Every timed span starts with nothing left to write back to the disk: the
// files the previous run wrote or removed would otherwise be flushed
// during this one, and the first run of a bench would be the only clean one.
inline void settleDisk() { ::sync(); }

// `settle` false: the command follows another as one timed span (as the
// program's check follows its copy), with what that one wrote still being
// written back.
inline Sample runBare(const std::vector<std::string>& args, bool settle = true) {
  if (settle) settleDisk();
  const SideCpu side = SideCpu::now();
  const double t0 = now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    dup2(null, 0), dup2(null, 1), dup2(null, 2);
    std::vector<char*> argv{const_cast<char*>("rclone")};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp("rclone", argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Sample s;
  s.wall = now() - t0;
  auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  s.rclone_cpu = sec(usage.ru_utime) + sec(usage.ru_stime);
  SideCpu::now().addSince(side, s);
  return s;
}


// `files` files of 512 bytes in folders of 200 under `source`, a private
// rclone configuration with the local remote "loc", and one copy job from
// `source` to `target`, saved as the only job.
inline quelmira::BackupJob prepareJob(const fs::path& root, const fs::path& source, const fs::path& target,
                                      std::size_t files) {
  for (std::size_t i = 0; i < files; ++i) {
    const fs::path folder = source / ("d" + std::to_string(i / 200));
    if (i % 200 == 0) fs::create_directories(folder);
    quelmira::testing::writeFile(folder / ("f" + std::to_string(i) + ".bin"), std::string(512, 'q'));
  }
  quelmira::testing::writeFile(root / "rclone.conf", "[loc]\ntype = local\n");
  setenv("RCLONE_CONFIG", (root / "rclone.conf").c_str(), 1);
  const quelmira::BackupJob job =
      quelmira::newJob("Bench", source.string(), "loc", target.string(), quelmira::BackupMode::Copy);
  quelmira::saveJobs({job});
  return job;
}

// Draws the application's frames in the driver until it is as after its
// start (rclone found, quota shown), then three more.
inline void drawUntilStarted(quelmira::BackupApp& app, quelmira::testing::UiDriver& driver) {
  driver.setBody([&] { app.frame(); });
  const auto settled = [&] { return !app.rcloneChecking() && !app.remotes.empty() && app.remotes[0].total_text; };
  for (int i = 0; i < 500 && !settled(); ++i) {
    driver.frames(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  driver.frames(3);
}

// Where control `label` of `scope` is in the main window, from the same
// layout drawn headless at the window's size once the program is as after
// its start (rclone found, quota shown).
inline std::optional<std::pair<int, int>> controlCentre(std::string_view label, std::string_view scope) {
  quelmira::testing::HeadlessHost host;
  quelmira::testing::UiDriver driver;
  quelmira::BackupApp app(host, quelmira::processEnvironment());
  drawUntilStarted(app, driver);
  const quelmira::ui::ItemRecord* item = driver.find(label, scope);
  if (!item) return std::nullopt;
  return std::pair{static_cast<int>((item->min_x + item->max_x) / 2), static_cast<int>((item->min_y + item->max_y) / 2)};
}

// Starts `exe`, waits until its window is on screen and its start-up
// probes are done, clicks at (x, y) in the main window and measures until
// `done` (given the program's pid and its CPU before the click) holds.
inline Sample runProgram(const char* exe, int click_x, int click_y,
                         const std::function<bool(pid_t, const ProcCpu&)>& done) {
  const pid_t pid = fork();
  if (pid == 0) {
    execl(exe, exe, static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string find = "xdotool search --sync --onlyvisible --name '^Quelmira Backup Utility$' > /dev/null";
  if (std::system(find.c_str()) != 0) std::fprintf(stderr, "window not found\n");
  // The pointer rests on the control before the clock starts, as a
  // user's hand would; the click itself is sent from here, so no tool's
  // start-up or window search is timed.
  const std::string move = "xdotool search --onlyvisible --name '^Quelmira Backup Utility$' mousemove --window %1 " +
                           std::to_string(click_x) + " " + std::to_string(click_y);
  if (std::system(move.c_str()) != 0) std::fprintf(stderr, "pointer move failed\n");
  std::this_thread::sleep_for(std::chrono::seconds(3));  // start-up probes done, hover drawn
  XTestClicker clicker;
  if (!clicker.ok()) std::fprintf(stderr, "no display for the click\n");
  // BENCH_PERF_OUT=<file>: profile the program (all its threads) over the
  // measured span with perf, to see where its share goes.
  pid_t perf = -1;
  if (const char* out = std::getenv("BENCH_PERF_OUT")) {
    const std::string target = std::to_string(pid);
    perf = fork();
    if (perf == 0) {
      execlp("perf", "perf", "record", "-q", "--call-graph", "dwarf", "-F", "999", "-p", target.c_str(), "-o", out,
             static_cast<char*>(nullptr));
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  settleDisk();
  const ProcCpu before = procCpu(pid);
  const SideCpu side = SideCpu::now();
  const double t0 = now();
  clicker.click();
  while (!done(pid, before) && now() - t0 < 300) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  Sample s;
  s.wall = now() - t0;
  SideCpu::now().addSince(side, s);
  const ProcCpu after = procCpu(pid);
  s.ours_cpu = after.self - before.self;
  s.rclone_cpu = after.children - before.children;
  if (perf > 0) kill(perf, SIGINT), waitpid(perf, nullptr, 0);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return s;
}

// What a program benchmark works on: its private X server and environment,
// `files` files under `source` and the one saved job copying them to
// `target`, the rclone arguments the program will use, and where the
// clicked control of the job's card is.
struct ProgramBench {
  explicit ProgramBench(const char* screen) : x(screen) {}
  PrivateXServer x;
  fs::path root, source, target;
  quelmira::BackupJob job;
  std::vector<std::string> args;
  int click_x = 0, click_y = 0;
};

// The arguments the program gives rclone for the request, the source
// already expanded (backupArguments, previewArguments).
using ArgumentsFor =
    std::vector<std::string> (*)(const quelmira::BackupRequest& request, const std::string& expanded_source);

// Sets up benchmark `name` for `rounds` rounds clicking `control` on the
// job's card, and prints its heading under `title`. Nothing when it cannot
// run: the reason is printed and `exit_code` is what main returns (0 when
// a tool is missing, 1 on a failure).
inline std::unique_ptr<ProgramBench> setUpProgramBench(const char* name, const char* title, std::size_t files,
                                                       int rounds, std::string_view control, ArgumentsFor arguments,
                                                       int& exit_code, const char* screen = "1280x800x24") {
  exit_code = 0;
  if (std::system("rclone version > /dev/null 2>&1") != 0 || std::system("command -v xdotool > /dev/null") != 0) {
    std::printf("%s: rclone or xdotool missing, skipped\n", name);
    return nullptr;
  }
  auto bench = std::make_unique<ProgramBench>(screen);
  xServerPid() = bench->x.pid();
  if (!bench->x.ok()) {
    std::printf("%s: Xvfb not available\n", name);
    return nullptr;
  }
  const std::string path = std::getenv("PATH");
  bench->root = privateEnvironment();
  setenv("PATH", path.c_str(), 1);
  bench->source = bench->root / "src";
  bench->target = bench->root / "dst";
  bench->job = prepareJob(bench->root, bench->source, bench->target, files);
  bench->args = arguments(makeBackupRequest(bench->job, quelmira::loadSettings(), "rclone", {}, {}),
                          bench->source.string());
  // Where the job card's button is, from the same layout drawn headless.
  const auto centre = controlCentre(control, bench->job.id);
  exit_code = 1;
  if (!centre) {
    std::printf("%s: no '%.*s' control on the job's card\n", name, static_cast<int>(control.size()), control.data());
    return nullptr;
  }
  std::tie(bench->click_x, bench->click_y) = *centre;
  if (quelmira::saveJobs({bench->job})) return nullptr;
  exit_code = 0;
  std::printf("%s: %zu files x 512 bytes, %d rounds, command: rclone", title, files, rounds);
  for (const auto& a : bench->args) std::printf(" %s", a.c_str());
  std::printf("\n");
  return bench;
}

// The rounds' figures: each round printed as it is added, the medians at
// the end.
struct Rounds {
  std::vector<double> bare_wall, app_wall, cpu_share;

  void add(const Sample& bare, std::size_t bare_files, const Sample& prog, std::size_t prog_files) {
    bare_wall.push_back(bare.wall);
    app_wall.push_back(prog.wall);
    cpu_share.push_back(prog.ours_cpu / std::max(prog.rclone_cpu, 1e-3));
    std::printf("  round %zu: bare %.2f s (rclone cpu %.2f s, %zu files) | program %.2f s (rclone cpu %.2f s, "
                "program cpu %.3f s, %zu files) | X server cpu %.3f / %.3f s, watcher cpu %.3f / %.3f s\n",
                bare_wall.size(), bare.wall, bare.rclone_cpu, bare_files, prog.wall, prog.rclone_cpu, prog.ours_cpu,
                prog_files, bare.x_cpu, prog.x_cpu, bare.watcher_cpu, prog.watcher_cpu);
  }

  // The wall ratio against its goal of 1.05; the program's CPU share
  // against `cpu_goal_percent` when the benchmark has such a goal.
  void report(const char* title, std::optional<double> cpu_goal_percent) const {
    std::printf("%s: wall median bare %.2f s, program %.2f s, ratio %.3f [goal <= 1.05]\n", title, median(bare_wall),
                median(app_wall), median(app_wall) / median(bare_wall));
    // Each round's pair ran within seconds of each other, so its ratio is
    // less moved by the machine's slower and faster minutes.
    std::vector<double> paired;
    for (std::size_t i = 0; i < bare_wall.size(); ++i) paired.push_back(app_wall[i] / bare_wall[i]);
    std::printf("%s: median of the rounds' own ratios %.3f\n", title, median(paired));
    std::printf("%s: program CPU / rclone CPU = %.1f %%", title, median(cpu_share) * 100);
    if (cpu_goal_percent) std::printf(" [goal <= %.0f %%]", *cpu_goal_percent);
    std::printf("\n");
  }
};

}  // namespace quelmira::bench
