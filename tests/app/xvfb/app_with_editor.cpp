// Test helper: the real program with the job editor or the remotes view put
// in a given state after the first frame, so that a script can take
// screenshots of what a person reaches by clicking.
// Usage: app_with_editor <state> <ready-file>, state one of
//   editor-new editor-edit editor-error editor-advanced remotes-window
//   remotes-creating remotes-page
// Marks ready after a few frames in that state; runs until killed or closed.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "app/run.hpp"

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
  return runApplication(processEnvironment(), [&](BackupApp& app, platform::Shell& shell) {
    ++frame;
    // The start-up tests and quota queries answer first, so that their
    // banner does not replace the one set here.
    const bool answered = std::all_of(app.remotes.begin(), app.remotes.end(),
                                      [](const RemoteInfo& r) { return r.used_text.has_value(); });
    if (set_at == 0 && (answered || frame > 2000)) {
      set_at = frame;
      if (state.rfind("editor", 0) == 0) {
        app.jobEditor = state == "editor-edit" ? ui::editJobForm(app.jobs.front()) : ui::newJobForm();
        app.jobEditor.open = true;
        if (!app.remotes.empty() && state != "editor-edit") app.jobEditor.remote_name = app.remotes.front().name;
        if (state == "editor-error") app.jobEditor.error = "Por favor, preencha todos os campos obrigatórios marcados com *.";
        if (state == "editor-advanced") app.jobEditor.show_advanced = true;
      } else if (state == "remotes-page") {
        app.currentPage = MainPage::Remotes;
        app.remotesWindow.feedback_ok = true;
        app.remotesWindow.feedback_text = "Conexão com 'local' estabelecida com sucesso!";
      } else {
        app.remotesWindow.open = true;
        app.remotesWindow.client_id = "123456789012-abc.apps.googleusercontent.com";
        app.remotesWindow.client_secret = "GOCSPX-segredo";
        if (state == "remotes-creating") {
          app.remotesWindow.creating = true;
          app.remotesWindow.feedback_ok = false;
          app.remotesWindow.feedback_text = "Falha na autorização OAuth.";
        }
      }
    }
    if (set_at > 0 && frame == set_at + 20) std::ofstream(ready_file) << "ready\n";
    if (set_at == 0 || frame < set_at + 20) shell.repaintHandle()();
  });
}
