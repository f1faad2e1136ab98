// The restore panel of a job whose destination folder holds 100,000
// entries, opened in the application under a private Xvfb (the program's
// own start-up path: fonts, shell, application, frames presented): while
// the folder is listed and its entries arrive, the frames' wall and CPU
// time (goal: under 16 ms) and the growth of the program's private dirty
// memory, /proc/self/smaps_rollup (goal: at most 64 MB). rclone runs as a
// child process: its memory is not the program's.
//
// Usage: bench_app_restore_listing [entries]
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/backup_app.hpp"
#include "app/launch/launch_mode.hpp"
#include "app/shell_host.hpp"
#include "model/storage.hpp"
#include "ui/fonts.hpp"
#include "xserver.hpp"

namespace {
using namespace quelmira;

// Wall-clock and this thread's CPU time now, milliseconds.
struct Clocks {
  double wall = 0, cpu = 0;
  static Clocks now() {
    timespec wall{}, cpu{};
    clock_gettime(CLOCK_MONOTONIC, &wall);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    const auto ms = [](const timespec& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_nsec / 1e6; };
    return {ms(wall), ms(cpu)};
  }
};

// The program's private dirty memory, KiB.
long privateDirtyKiB() {
  std::ifstream in("/proc/self/smaps_rollup");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("Private_Dirty:")) return std::strtol(line.c_str() + 14, nullptr, 10);
  }
  return -1;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// Empty files named like a backup's, straight in `folder`.
void fillFolder(const std::string& folder, std::size_t entries) {
  mkdir(folder.c_str(), 0700);
  for (std::size_t i = 0; i < entries; ++i) {
    const std::string name = folder + "/arquivo de backup " + std::to_string(i) + ".dat";
    std::fclose(std::fopen(name.c_str(), "w"));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t entries = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
  if (std::system("rclone version > /dev/null 2>&1") != 0) {
    std::printf("bench_app_restore_listing: rclone missing, skipped\n");
    return 0;
  }
  bench::PrivateXServer x;
  if (!x.ok()) {
    std::printf("bench_app_restore_listing: Xvfb not available\n");
    return 0;
  }
  const std::string path = std::getenv("PATH");
  const std::string root = bench::privateEnvironment();
  setenv("PATH", path.c_str(), 1);
  const std::string config = root + "/rclone.conf";
  std::ofstream(config) << "[loc]\ntype = local\n";
  setenv("RCLONE_CONFIG", config.c_str(), 1);
  const std::string source = root + "/src", target = root + "/dst";
  mkdir(source.c_str(), 0700);
  fillFolder(target, entries);
  const BackupJob job = newJob("Bench", source, "loc", target, BackupMode::Copy);
  if (saveJobs({job})) return 1;

  auto opened = platform::Shell::open(windowSpecFor(LaunchMode::Main), prepareFonts, applyBaseStyle);
  if (!std::holds_alternative<std::unique_ptr<platform::Shell>>(opened)) {
    std::printf("bench_app_restore_listing: no window\n");
    return 1;
  }
  auto shell = std::move(std::get<std::unique_ptr<platform::Shell>>(opened));
  ShellHost host(*shell);
  BackupApp app(host, processEnvironment());

  std::vector<double> floor_wall, wall, cpu;
  std::vector<std::size_t> shown;  // entries in the panel after each frame while listing
  long dirty_before = 0, dirty_peak = 0, dirty_after = 0;
  double opened_at = 0, listed_at = 0;
  int frame = 0, settled_at = -1, done_at = -1;
  shell->run([&] {
    const Clocks start = Clocks::now();
    const bool changed = app.frame();
    const Clocks end = Clocks::now();
    const double frame_wall = end.wall - start.wall, frame_cpu = end.cpu - start.cpu;
    ++frame;
    // Start-up probes first (rclone found, its remotes listed), then an
    // ordinary second of frames as the floor.
    if (settled_at < 0 && !app.rcloneChecking() && frame > 30) settled_at = frame;
    if (settled_at > 0 && frame > settled_at && frame <= settled_at + 60) floor_wall.push_back(frame_wall);
    if (settled_at > 0 && frame == settled_at + 60) {
      dirty_before = privateDirtyKiB();
      opened_at = end.wall;
      app.openRestorePanel(job.id);
    } else if (settled_at > 0 && frame > settled_at + 60 && done_at < 0) {
      wall.push_back(frame_wall);
      cpu.push_back(frame_cpu);
      shown.push_back(app.restorePanel.entries.size());
      dirty_peak = std::max(dirty_peak, privateDirtyKiB());
      if (!app.restorePanel.listing) {
        done_at = frame;
        listed_at = end.wall;
      }
    }
    if (done_at > 0 && frame == done_at + 60) dirty_after = privateDirtyKiB();
    if (frame > 20000 || (done_at > 0 && frame >= done_at + 60)) shell->requestClose();
    shell->repaintHandle()();
    return changed;
  });

  std::printf("restore panel listing a destination folder of %zu entries: command: rclone lsjson --no-mimetype %s\n",
              entries, (job.remote_name + ":" + job.remote_path).c_str());
  std::printf("  listed %zu entries in %.2f s over %zu frames%s%s\n", app.restorePanel.entries.size(),
              (listed_at - opened_at) / 1e3, wall.size(), app.restorePanel.listing_error.empty() ? "" : "; error: ",
              app.restorePanel.listing_error.c_str());
  std::printf("  frame wall while listing: median %.2f ms, p95 %.2f ms, worst %.2f ms [goal < 16 ms]; "
              "CPU median %.2f ms, worst %.2f ms\n",
              percentile(wall, 0.5), percentile(wall, 0.95), percentile(wall, 1.0), percentile(cpu, 0.5),
              percentile(cpu, 1.0));
  for (std::size_t i = 0; i < wall.size(); ++i) {
    if (wall[i] >= 16) std::printf("    frame %zu: %.1f ms wall, %.1f ms CPU, %zu entries shown\n", i, wall[i], cpu[i], shown[i]);
  }
  std::printf("  the same window before opening the panel: median %.2f ms, worst %.2f ms wall\n",
              percentile(floor_wall, 0.5), percentile(floor_wall, 1.0));
  std::printf("  private dirty memory: %.1f MB before, peak %.1f MB while listing (+%.1f MB) [goal <= 64 MB], "
              "%.1f MB after (+%.1f MB)\n",
              dirty_before / 1024.0, dirty_peak / 1024.0, (dirty_peak - dirty_before) / 1024.0,
              dirty_after / 1024.0, (dirty_after - dirty_before) / 1024.0);
  const std::string remove = "rm -rf '" + root + "'";
  if (std::system(remove.c_str()) != 0) std::printf("  could not remove %s\n", root.c_str());
  return 0;
}
