// Test helper: the real main window (real shell, real BackupApp) that starts
// the run of one job right after its first frame and writes a marker file
// once that run's progress is on screen, so a script can take a screenshot
// of a run in progress. Runs until killed or closed.
// Usage: app_with_run <job-id> <ready-file>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <variant>

#include "app/backup_app.hpp"
#include "app/shell_host.hpp"
#include "platform/shell.hpp"

int main(int argc, char** argv) {
  using namespace quelmira;
  if (argc != 3) {
    std::fprintf(stderr, "usage: app_with_run <job-id> <ready-file>\n");
    return 2;
  }
  const std::string job_id = argv[1];
  const std::string ready_file = argv[2];
  platform::WindowSpec spec = windowSpecFor(LaunchMode::Main);
  if (auto icon = loadWindowIcon()) spec.icon = std::make_shared<const platform::RgbaImage>(std::move(*icon));
  auto opened = platform::Shell::open(spec);
  if (auto* error = std::get_if<std::string>(&opened)) {
    std::fprintf(stderr, "Error: %s\n", error->c_str());
    return 1;
  }
  auto shell = std::move(std::get<std::unique_ptr<platform::Shell>>(opened));
  ShellHost host(*shell);
  BackupApp app(host, processEnvironment());
  bool started = false;
  int frames_with_progress = 0;
  shell->run([&] {
    app.frame();
    if (!started) {
      started = true;
      app.runJob(job_id);
    }
    if (app.liveProgress && app.liveProgress->job_id == job_id && app.liveProgress->fraction > 0.0f &&
        ++frames_with_progress == 3) {
      std::ofstream(ready_file) << "ready\n";
    }
  });
  return 0;
}
