// Test helper: the real program with the job editor or the remotes window put
// in a given state after the first frame, so that a script can take
// screenshots of what a person reaches by clicking.
// Usage: app_with_editor <state> <ready-file>, state one of
//   editor-new editor-edit editor-error editor-advanced remotes-window
//   remotes-creating editor-rescaled (the editor open, then the scale
//   factor changed to 2 as when the main window moves to a denser screen)
// Marks ready after a few frames in that state; runs until killed or closed.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/launch/run.hpp"

namespace {

// True while a child process of this program runs.
bool childRunning() {
  const std::string self = std::to_string(getpid());
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 > line.size()) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state, parent;
    rest >> state >> parent;
    if (parent == self) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quelmira;
  if (argc != 3) {
    std::fprintf(stderr, "usage: app_with_editor <state> <ready-file>\n");
    return 2;
  }
  const std::string state = argv[1];
  const std::string ready_file = argv[2];
  int frame = 0;
  int set_at = 0;
  int quiet = 0;
  return runApplication(processEnvironment(), [&](BackupApp& app, platform::Shell& shell) {
    ++frame;
    // The start-up look-up, connection tests and quota queries answer
    // first, so that their banner does not replace the one set here: the
    // look-up has answered, every quota is in, no rclone runs any more, and
    // that for five frames (an answer is sent as its rclone ends).
    const bool quotas = std::all_of(app.remotes.begin(), app.remotes.end(),
                                    [](const RemoteInfo& r) { return r.used_text.has_value(); });
    quiet = !app.rcloneChecking() && quotas && !childRunning() ? quiet + 1 : 0;
    const bool answered = quiet >= 5;
    if (set_at == 0 && answered) {
      set_at = frame;
      if (state.rfind("editor", 0) == 0) {
        app.jobEditor = state == "editor-edit" ? ui::editJobForm(app.jobs.front()) : ui::newJobForm();
        app.jobEditor.open = true;
        if (!app.remotes.empty() && state != "editor-edit") app.jobEditor.remote_name = app.remotes.front().name;
        if (state == "editor-error") app.jobEditor.error = "Por favor, preencha todos os campos obrigatórios marcados com *.";
        if (state == "editor-advanced") app.jobEditor.show_advanced = true;
      } else {
        app.remotesWindow.open = true;
        app.remotesWindow.client_id = "123456789012-abc.apps.googleusercontent.com";
        app.remotesWindow.client_secret = "GOCSPX-segredo";
        const bool creating = state == "remotes-creating";
        app.remotesWindow.creating = creating;
        if (creating) app.remotesWindow.authorization_address = "http://127.0.0.1:53682/auth?state=yW-_7sZY-1wqcsNSertGzA";
        app.remotesWindow.feedback_ok = !creating;
        app.remotesWindow.feedback_text =
            creating ? "Falha na autorização OAuth." : "Conexão com 'local' estabelecida com sucesso!";
      }
    }
    if (state == "editor-rescaled" && set_at > 0 && frame == set_at + 5) shell.setScale(2.0f);
    if (set_at > 0 && frame == set_at + 20) std::ofstream(ready_file) << "ready\n";
    // Until the answers are in, look again at a worker's pace; then the
    // state set here is drawn frame after frame (as a changed state is,
    // for as many frames as the shell allows in a row).
    if (set_at == 0 || frame < set_at + 20) shell.repaintHandle()();
    return set_at > 0 && frame < set_at + 20;
  });
}
