// The update flow in the main application: the release check at start-up,
// the sample switch, the events of checks and installs, and what the
// update window returns (close, ignore, install, restart).
#include "app/backup_app.hpp"
#include "app/log_lines.hpp"
#include "app/update_sample.hpp"
#include "model/app_version.hpp"
#include "model/storage.hpp"
#include "updater/updater.hpp"

namespace quelmira {

void BackupApp::startStartupUpdateCheck() {
  startUpdateCheck(kAppVersion, settings.ignored_update_version, settings.gitlab_token, updateSender,
                   host.repaintHandle(), updaterConfig);
}

void BackupApp::applyUpdateSampleSwitch(const EnvReader& env) {
  updateWindow = ui::UpdateWindowState{};
  if (!isSwitchSet(env, "QUELMIRA_MOCK_UPDATE_MODAL")) return;
  updateWindow.info = sampleUpdateInfo(updaterConfig);
  updateWindow.status = ui::UpdateStatus::available(*updateWindow.info);
  updateWindow.open = true;
}

void BackupApp::applyUpdateEvent(UpdateEvent event) {
  if (auto* e = std::get_if<CheckFailed>(&event)) {
    settingsEditor.update_status = "Erro ao verificar: " + e->message;
  } else if (std::holds_alternative<UpToDate>(event)) {
    settingsEditor.update_status = "Você já está na versão mais recente!";
  } else if (auto* e = std::get_if<UpdateAvailable>(&event)) {
    activityLog.appendLogLine(logline::updateFound(e->info.version));
    settingsEditor.update_status = "Nova versão disponível: " + e->info.version;
    updateWindow.status = ui::UpdateStatus::available(e->info);
    updateWindow.info = std::move(e->info);
    updateWindow.open = true;
  } else if (auto* e = std::get_if<DownloadProgress>(&event)) {
    updateWindow.status = ui::UpdateStatus::downloading(std::move(e->message), e->fraction);
  } else if (std::holds_alternative<InstallSucceeded>(event)) {
    activityLog.appendLogLine(logline::updateInstalled());
    updateWindow.status = ui::UpdateStatus::installed();
  } else if (auto* e = std::get_if<InstallFailed>(&event)) {
    activityLog.appendLogLine(logline::updateFailed(e->message));
    updateWindow.status = ui::UpdateStatus::failed(std::move(e->message));
  }
}

void BackupApp::drainUpdateEvents() {
  for (UpdateEvent& event : updateReceiver.drain()) applyUpdateEvent(std::move(event));
}

void BackupApp::drawUpdateWindow() {
  if (!updateWindow.open) return;
  ui::UpdateWindowAction action;
  if (showSecondaryWindow(SecondaryWindow::Update, false,
                          [&] { action = ui::showUpdateWindow(updateWindow.info, updateWindow.status); }))
    action.close = true;
  applyUpdateAction(action);
}

void BackupApp::applyUpdateAction(const ui::UpdateWindowAction& action) {
  if (action.close) updateWindow.open = false;
  if (action.ignore_version) {
    settings.ignored_update_version = *action.ignore_version;
    storeSettings();
    // An open settings window saves its working copy whole: it must not
    // bring the ignored version back.
    settingsEditor.working.ignored_update_version = settings.ignored_update_version;
    updateWindow.open = false;
    activityLog.appendLogLine(logline::versionIgnored(*action.ignore_version));
  }
  if (action.start_install && updateWindow.info) {
    updateWindow.status = ui::UpdateStatus::downloading("Conectando ao servidor...", 0.05f);
    startUpdateInstall(*updateWindow.info, settings.gitlab_token, updateSender, host.repaintHandle(), updaterConfig);
  }
  if (action.restart && restart) restart();
}

}  // namespace quelmira
