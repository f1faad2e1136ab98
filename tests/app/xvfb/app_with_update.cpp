// Test helper: the real program with its settings or update window put in
// a given state after a few frames, so that a script can take screenshots.
// Usage:
//   app_with_update settings-dark <ready-file>    the settings window open
//   app_with_update settings-light <ready-file>   the Light theme saved from
//                                                 the settings window, which
//                                                 is then opened again
//   app_with_update update-<state> <ready-file>   the update window offering
//                                                 the sample release, in
//                                                 state available,
//                                                 downloading, installed,
//                                                 restarting or failed
// Runs until killed or closed.
#include <cstdio>
#include <fstream>
#include <string>

#include "app/launch/run.hpp"
#include "app/launch/update_sample.hpp"

int main(int argc, char** argv) {
  using namespace quelmira;
  const std::string mode = argc == 3 ? argv[1] : "";
  const bool settings = mode == "settings-dark" || mode == "settings-light";
  const bool update = mode == "update-available" || mode == "update-downloading" || mode == "update-installed" ||
                      mode == "update-restarting" || mode == "update-failed";
  if (!settings && !update) {
    std::fprintf(stderr, "usage: app_with_update settings-dark|settings-light|update-<state> <ready-file>\n");
    return 2;
  }
  const std::string ready_file = argv[2];
  int frame = 0;
  return runApplication(processEnvironment(), [&](BackupApp& app, platform::Shell& shell) {
    ++frame;
    if (settings) {
      if (frame == 1) app.openSettingsWindow();
      if (mode == "settings-light" && frame == 4) {
        ui::SettingsWindowAction save;
        save.new_settings = app.settingsEditor.working;
        save.new_settings->theme = AppTheme::Light;
        save.close = true;
        app.applySettingsAction(save);
      }
      if (mode == "settings-light" && frame == 8) app.openSettingsWindow();
    } else if (frame == 1) {
      const UpdateInfo info = sampleUpdateInfo(app.updaterConfig);
      app.updateWindow.info = info;
      app.updateWindow.open = true;
      if (mode == "update-available") app.updateWindow.status = ui::UpdateStatus::available(info);
      if (mode == "update-downloading")
        app.updateWindow.status = ui::UpdateStatus::downloading("Baixando atualização: 3.2 MB / 10.0 MB (31%)", 0.31f);
      if (mode == "update-installed") app.updateWindow.status = ui::UpdateStatus::installed();
      if (mode == "update-restarting") app.updateWindow.status = ui::UpdateStatus::restarting();
      if (mode == "update-failed")
        app.updateWindow.status = ui::UpdateStatus::failed(
            "Falha na verificação do pacote: a assinatura não confere com o arquivo baixado.");
    }
    if (frame == 16) std::ofstream(ready_file) << "ready\n";
    if (frame < 16) shell.repaintHandle()();
    return frame < 16;
  });
}
