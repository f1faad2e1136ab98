// The settings window in the main application: opening it with a fresh
// working copy, showing it, and carrying out what it returns (update
// check, save with the new look in every window, close).
#include "app/backup_app.hpp"
#include "model/app_version.hpp"
#include "model/storage.hpp"
#include "updater/updater.hpp"

namespace quelmira {

void BackupApp::openSettingsWindow() {
  settingsEditor.working = settings;
  settingsEditor.saved = false;
  settingsEditor.open = true;
}

void BackupApp::showSettingsWindow() {
  if (!settingsEditor.open) return;
  ui::SettingsWindowAction action;
  if (showSecondaryWindow(SecondaryWindow::Settings, false, [&] { action = ui::showSettingsWindow(settingsEditor); }))
    action.close = true;
  applySettingsAction(action);
}

void BackupApp::applySettingsAction(const ui::SettingsWindowAction& action) {
  if (action.check_for_updates) {
    // A manual check offers an ignored version too, and uses the saved
    // token, not one typed but not saved.
    settingsEditor.update_status = "Verificando atualizações no GitLab...";
    startUpdateCheck(kAppVersion, std::nullopt, settings.gitlab_token, updateSender, host.repaintHandle(),
                     updaterConfig);
  }
  if (action.new_settings) {
    const AppTheme previous = settings.theme;
    settings = *action.new_settings;
    storeSettings();
    // Not written: the window must not say it was.
    if (saves_.unsaved_settings) settingsEditor.saved = false;
    if (settings.theme != previous) applyTheme(settings.theme);
  }
  if (action.close) settingsEditor.open = false;
}

}  // namespace quelmira
