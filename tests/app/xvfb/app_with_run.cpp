// Test helper: the real program, steered after each frame so that a script
// can take screenshots of states a person would reach by clicking.
// Usage:
//   app_with_run run <job-id> <ready-file>    start the job's run; mark ready
//                                             once its progress is on screen
//   app_with_run logs <job-id> <ready-file>   the same on the logs page
//                                             (in both: <ready-file>.prompt
//                                             exists while the question
//                                             asked on closing the window
//                                             is on screen)
//   app_with_run settings-open <ready-file>   open the settings window
//   app_with_run settings-closed <ready-file> open it, close it again, then
//                                             mark ready (the main window
//                                             must still draw its text)
//   app_with_run probe <state-file>           after every frame, write what
//                                             the frame left behind (page,
//                                             filter, theme, job ids, search text), the
//                                             same for the frame before, and
//                                             the centres of the controls
// Every frame that the program renders only in its changed regions is also
// rendered whole and compared; the counts go to the state file (probe) or to
// <ready-file>.checks (run, logs). In the run modes <ready-file>.frames
// holds the number of frames drawn so far.
// Runs until killed or closed.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/launch/run.hpp"
#include "ui/test_hooks.hpp"

namespace {

using namespace quelmira;

std::string stateLine(const BackupApp& app) {
  std::string line = "page=" + std::to_string(static_cast<int>(app.currentPage)) +
                     " filter=" + std::to_string(static_cast<int>(app.jobsPage.mode_filter)) +
                     " theme=" + std::to_string(static_cast<int>(app.settings.theme)) + " jobs=";
  for (const BackupJob& job : app.jobs) line += job.id + ",";
  return line + " search=" + app.jobsPage.search_text;
}

// "checks <frames compared> <frames that differed>" of the partial
// rendering check.
std::string checksLine(const platform::Shell& shell) {
  const auto [checked, differed] = shell.partialFrameChecks();
  return "checks " + std::to_string(checked) + " " + std::to_string(differed);
}

void writeChecks(const platform::Shell& shell, const std::string& file) {
  std::ofstream(file + ".tmp") << checksLine(shell) << "\n";
  std::filesystem::rename(file + ".tmp", file);
}

// The state each frame ended with; when the loop has gone to sleep, the
// last two must be equal, or the last frame drawn showed an older state.
int probe(const std::string& state_file) {
  std::vector<ui::ItemRecord> items;
  ui::setItemRecording(&items);
  std::string previous;
  bool first = true;
  return runApplication(processEnvironment(), [&](BackupApp& app, platform::Shell& shell) {
    if (first) shell.checkPartialFrames(true);
    first = false;
    const std::string now = stateLine(app);
    const std::string tmp = state_file + ".tmp";
    {
      std::ofstream out(tmp);
      out << "frames " << shell.framesDrawn() << "\n";
      out << "state " << now << "\n";
      out << "previous " << previous << "\n";
      out << checksLine(shell) << "\n";
      for (const ui::ItemRecord& item : items) {
        out << "item " << static_cast<int>((item.min_x + item.max_x) / 2) << " "
            << static_cast<int>((item.min_y + item.max_y) / 2) << " " << item.scope << "|" << item.label << "\n";
      }
    }
    std::filesystem::rename(tmp, state_file);
    previous = now;
    items.clear();
    return false;
  });
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "probe" && argc == 3) return probe(argv[2]);
  const bool runs = mode == "run" || mode == "logs";
  if (!((runs && argc == 4) || ((mode == "settings-open" || mode == "settings-closed") && argc == 3))) {
    std::fprintf(stderr,
                 "usage: app_with_run run|logs <job-id> <ready-file> | settings-open|settings-closed <ready-file> | "
                 "probe <state-file>\n");
    return 2;
  }
  const std::string job_id = runs ? argv[2] : "";
  const std::string ready_file = argv[argc - 1];
  int frame = 0;
  int frames_with_progress = 0;
  int frames_with_prompt = 0;
  bool ready = false;
  bool started = false;
  auto markReady = [&] {
    if (!ready) std::ofstream(ready_file) << "ready\n";
    ready = true;
  };
  return runApplication(processEnvironment(), [&](BackupApp& app, platform::Shell& shell) {
    ++frame;
    // Every frame rendered in parts is also checked against the whole.
    if (frame == 1) shell.checkPartialFrames(true);
    if (runs) {
      writeChecks(shell, ready_file + ".checks");
      std::ofstream(ready_file + ".frames.tmp") << frame << "\n";
      std::filesystem::rename(ready_file + ".frames.tmp", ready_file + ".frames");
    }
    if (runs) {
      // The run starts once rclone has been found.
      if (!started && !app.rcloneChecking()) {
        started = true;
        app.runJob(job_id);
        if (mode == "logs") app.currentPage = MainPage::Logs;
        return true;
      }
      if (app.liveProgress() && app.liveProgress()->job_id == job_id && app.liveProgress()->fraction > 0.0f &&
          ++frames_with_progress == 3)
        markReady();
      if (app.quitPrompt.open) {
        if (++frames_with_prompt == 2) std::ofstream(ready_file + ".prompt") << "open\n";
      } else if (frames_with_prompt > 0) {
        frames_with_prompt = 0;
        std::filesystem::remove(ready_file + ".prompt");
      }
      return false;
    }
    // The settings modes drive a fixed number of frames, asking for more
    // until done.
    if (frame == 1) app.settingsEditor.open = true;
    if (mode == "settings-closed" && frame == 8) app.settingsEditor.open = false;
    if (frame == 16) markReady();
    if (frame < 16) shell.repaintHandle()();
    return frame < 16;
  });
}
