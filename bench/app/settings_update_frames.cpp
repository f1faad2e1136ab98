// Frame costs of the real application under a private Xvfb while the
// settings and update windows work:
//  - theme switch: with all four secondary windows open, the frames in
//    which "Salvar e Aplicar" switches the theme, against ordinary frames.
//    Goal: at most 20 ms of CPU beyond an ordinary frame, fonts never
//    rebaked.
//  - download: a 256 MiB package streamed from a loopback server while the
//    update window shows the progress. Goal: no frame longer than 50 ms,
//    memory flat.
// Each frame is the application's own frame (pages and every secondary
// window drawn and presented), timed in wall-clock and thread CPU time.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app/backup_app.hpp"
#include "app/launch/launch_mode.hpp"
#include "app/shell_host.hpp"
#include "app/launch/update_sample.hpp"
#include "ui/fonts.hpp"
#include "updater/updater_test_support.hpp"
#include "xserver.hpp"

namespace {
using namespace quelmira;

double nowMs(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

long peakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct FrameCost {
  double wall_ms = 0, cpu_ms = 0;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The program's start-up path (fonts, shell, application) with a frame
// callback that may steer the application; stops when it returns false.
template <typename Step>
bool runApp(const UpdaterConfig& updater, Step step) {
  auto opened = platform::Shell::open(windowSpecFor(LaunchMode::Main), prepareFonts, applyBaseStyle);
  if (!std::holds_alternative<std::unique_ptr<platform::Shell>>(opened)) return false;
  auto shell = std::move(std::get<std::unique_ptr<platform::Shell>>(opened));
  ShellHost host(*shell);
  BackupApp app(host, processEnvironment(), updater);
  shell->run([&] {
    const double wall = nowMs(CLOCK_MONOTONIC), cpu = nowMs(CLOCK_THREAD_CPUTIME_ID);
    const bool changed = app.frame();
    const FrameCost cost{nowMs(CLOCK_MONOTONIC) - wall, nowMs(CLOCK_THREAD_CPUTIME_ID) - cpu};
    if (!step(app, *shell, cost)) shell->requestClose();
    shell->repaintHandle()();
    return changed;
  });
  return true;
}

void openAllWindows(BackupApp& app) {
  app.remotesWindow.open = true;
  app.jobEditor.open = true;
  app.openSettingsWindow();
  app.updateWindow.info = sampleUpdateInfo(app.updaterConfig);
  app.updateWindow.status = ui::UpdateStatus::available(*app.updateWindow.info);
  app.updateWindow.open = true;
}

void themeSwitch(const UpdaterConfig& updater) {
  std::vector<double> ordinary_cpu, ordinary_wall, switch_cpu, switch_wall;
  ImTextureID texture = nullptr;
  bool texture_kept = true;
  int frame = 0;
  bool light = false;
  runApp(updater, [&](BackupApp& app, platform::Shell& shell, const FrameCost& cost) {
    ++frame;
    if (frame == 1) openAllWindows(app);
    if (frame == 30) texture = shell.fontAtlas().TexID;
    if (frame > 30) {
      if (shell.fontAtlas().TexID != texture || !shell.fontAtlas().IsBuilt()) texture_kept = false;
      // Every tenth frame saves the other theme; the frame of the save and
      // the one after it draw the new look.
      const int phase = frame % 10;
      if (phase == 1 || phase == 2) {
        switch_cpu.push_back(cost.cpu_ms);
        switch_wall.push_back(cost.wall_ms);
      } else if (phase > 3) {
        ordinary_cpu.push_back(cost.cpu_ms);
        ordinary_wall.push_back(cost.wall_ms);
      }
      if (phase == 0) {
        light = !light;
        ui::SettingsWindowAction save;
        save.new_settings = app.settings;
        save.new_settings->theme = light ? AppTheme::Light : AppTheme::Dark;
        app.applySettingsAction(save);  // the window stays open: all four keep being drawn
      }
    }
    return frame < 30 + 10 * 20;
  });
  const double base_cpu = median(ordinary_cpu);
  const double worst_cpu = switch_cpu.empty() ? 0 : *std::max_element(switch_cpu.begin(), switch_cpu.end());
  std::printf("theme switch, four secondary windows open (%zu switch frames, %zu ordinary):\n", switch_cpu.size() / 2,
              ordinary_cpu.size());
  std::printf("  ordinary frame: median %.2f ms CPU, %.2f ms wall\n", base_cpu, median(ordinary_wall));
  std::printf("  switch frames:  median %.2f ms CPU, worst %.2f ms CPU (%.2f ms wall)\n", median(switch_cpu),
              worst_cpu, switch_wall.empty() ? 0 : *std::max_element(switch_wall.begin(), switch_wall.end()));
  std::printf("  worst extra CPU over an ordinary frame: %.2f ms (goal at most 20 ms); font texture %s\n",
              worst_cpu - base_cpu, texture_kept ? "kept (never rebaked)" : "REBAKED");
}

void download(UpdaterConfig updater) {
  constexpr std::size_t kPackageBytes = 256u * 1024 * 1024;
  testing::TempDir root;
  testing::TestServer server;
  server.route("/dl/package.tar.gz", [](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(kPackageBytes, "application/octet-stream",
                                  [](std::size_t, std::size_t length, httplib::DataSink& sink) {
                                    static const std::vector<char> block(65536, 'q');
                                    return sink.write(block.data(), std::min(length, block.size()));
                                  });
  });
  testing::writeFile(root / "quelmira-backup", "old");
  const UpdaterConfig test = testing::testConfig(server, root / "quelmira-backup", root.path(), "");
  std::vector<double> wall, cpu, floor_wall;
  long rss_before = 0, rss_after = 0;
  double started = 0, ended = 0;
  int frame = 0, download_statuses = 0;
  std::string end_message;
  runApp(updater, [&](BackupApp& app, platform::Shell&, const FrameCost& cost) {
    ++frame;
    if (frame == 10) {
      app.updaterConfig = test;
      UpdateInfo info = sampleUpdateInfo(test);
      info.download_url = server.url("/dl/package.tar.gz");
      info.asset_name = "quelmira-backup-utility-v9.9.9-linux-x86_64.tar.gz";
      app.updateWindow.info = info;
      app.updateWindow.status = ui::UpdateStatus::available(info);
      app.updateWindow.open = true;
    }
    if (frame == 60) {
      rss_before = peakRssKiB();
      started = nowMs(CLOCK_MONOTONIC);
      ui::UpdateWindowAction install;
      install.start_install = true;
      app.applyUpdateAction(install);
      return true;
    }
    if (frame > 20 && frame < 60) floor_wall.push_back(cost.wall_ms);
    if (frame <= 60) return true;
    wall.push_back(cost.wall_ms);
    cpu.push_back(cost.cpu_ms);
    if (app.updateWindow.status.message.starts_with("Baixando atualização: ")) ++download_statuses;
    if (app.updateWindow.status.is(ui::UpdateStatus::Kind::Failed)) {
      ended = nowMs(CLOCK_MONOTONIC);
      rss_after = peakRssKiB();
      end_message = app.updateWindow.status.message;
      return false;
    }
    return true;
  });
  std::printf("256 MiB download with the update window open: %.1f s, %zu frames drawn, %d showing a download message\n",
              (ended - started) / 1e3, wall.size(), download_statuses);
  std::printf("  frame wall time: median %.2f ms, worst %.2f ms (goal: none above 50 ms); CPU median %.2f ms\n",
              median(wall), wall.empty() ? 0 : *std::max_element(wall.begin(), wall.end()), median(cpu));
  for (std::size_t i = 0; i < wall.size(); ++i)
    if (wall[i] > 50) std::printf("  frame %zu: %.1f ms wall, %.1f ms CPU\n", i, wall[i], cpu[i]);
  std::printf("  the same window before the download: median %.2f ms, worst %.2f ms wall\n", median(floor_wall),
              floor_wall.empty() ? 0 : *std::max_element(floor_wall.begin(), floor_wall.end()));
  std::printf("  peak memory growth of the program during the download: %ld KiB\n", rss_after - rss_before);
  std::printf("  ended (unsigned package, after the whole download): %s\n", end_message.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // Each measurement runs in a process of its own (one GUI start-up each).
  if (argc == 2) {
    testing::CleanEnv env;
    UpdaterConfig offline = builtInUpdaterConfig();
    useReleaseServer(offline, "https://127.0.0.1:9");
    if (std::string(argv[1]) == "--theme") themeSwitch(offline);
    if (std::string(argv[1]) == "--download") download(offline);
    return 0;
  }
  bench::PrivateXServer x;
  if (!x.ok()) {
    std::printf("bench_app_settings_update_frames: Xvfb not available\n");
    return 0;
  }
  bench::privateEnvironment();
  for (const char* mode : {"--theme", "--download"}) {
    const pid_t pid = fork();
    if (pid == 0) {
      execl("/proc/self/exe", argv[0], mode, static_cast<char*>(nullptr));
      _exit(127);
    }
    waitpid(pid, nullptr, 0);
  }
  return 0;
}
