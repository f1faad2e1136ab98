// Test helper: the real program, steered after each frame so that a script
// can take screenshots of states a person would reach by clicking.
// Usage:
//   app_with_run run <job-id> <ready-file>    start the job's run; mark ready
//                                             once its progress is on screen
//   app_with_run logs <job-id> <ready-file>   the same on the logs page
//   app_with_run settings-open <ready-file>   open the settings window
//   app_with_run settings-closed <ready-file> open it, close it again, then
//                                             mark ready (the main window
//                                             must still draw its text)
// Runs until killed or closed.
#include <cstdio>
#include <fstream>
#include <string>

#include "app/run.hpp"

int main(int argc, char** argv) {
  using namespace quelmira;
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool runs = mode == "run" || mode == "logs";
  if (!((runs && argc == 4) || ((mode == "settings-open" || mode == "settings-closed") && argc == 3))) {
    std::fprintf(stderr, "usage: app_with_run run|logs <job-id> <ready-file> | settings-open|settings-closed <ready-file>\n");
    return 2;
  }
  const std::string job_id = runs ? argv[2] : "";
  const std::string ready_file = argv[argc - 1];
  int frame = 0;
  int frames_with_progress = 0;
  bool ready = false;
  auto markReady = [&] {
    if (!ready) std::ofstream(ready_file) << "ready\n";
    ready = true;
  };
  return runApplication(processEnvironment(), [&](BackupApp& app, platform::Shell& shell) {
    ++frame;
    if (runs) {
      if (frame == 1) {
        app.runJob(job_id);
        if (mode == "logs") app.currentPage = MainPage::Logs;
      }
      if (app.liveProgress && app.liveProgress->job_id == job_id && app.liveProgress->fraction > 0.0f &&
          ++frames_with_progress == 3)
        markReady();
      return;
    }
    // The settings modes drive a fixed number of frames, asking for more
    // until done.
    if (frame == 1) app.settingsEditor.open = true;
    if (mode == "settings-closed" && frame == 8) app.settingsEditor.open = false;
    if (frame == 16) markReady();
    if (frame < 16) shell.repaintHandle()();
  });
}
