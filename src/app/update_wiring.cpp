// The update flow in the main application: the release check at start-up,
// the sample switch, the events of checks and installs, and what the
// update window returns (close, ignore, install, restart), the question a
// restart asks while jobs run and its wait for them, and the restart's
// wait for the new program on a worker. A copy the system manages
// (UpdaterConfig::self_update off) is told of new versions but never
// installs one.
#include <fmt/format.h>

#include "app/backup_app.hpp"
#include "app/log_lines.hpp"
#include "app/launch/update_sample.hpp"
#include "model/app_version.hpp"
#include "model/storage.hpp"
#include "model/text_format.hpp"
#include "updater/program_start.hpp"
#include "updater/updater.hpp"

namespace quelmira {

void BackupApp::startStartupUpdateCheck() {
  startUpdateCheck(kAppVersion, settings.ignored_update_version, settings.gitlab_token, updateSender,
                   host.repaintHandle(), updaterConfig);
}

void BackupApp::applyUpdateSampleSwitch(const EnvReader& env) {
  updateWindow = ui::UpdateWindowState{};
  // A release server address that was given and not used.
  if (const std::string notice = ignoredServerNotice(updaterConfig); !notice.empty())
    activityLog.appendLogLine(logline::updateFailed(notice));
  // Started again after a new version did not open its window: the old
  // version is back and says why.
  if (auto notice = env(kRollbackVariable); notice && !notice->empty()) {
    // The loader's own line, when it refused the new version, goes to the log only.
    const auto detail = env(kRollbackDetailVariable);
    activityLog.appendLogLine(
        logline::updateFailed(detail && !detail->empty() ? *notice + " [" + *detail + "]" : *notice));
    UpdateInfo info;
    info.current_version = kAppVersion;
    info.version = kAppVersion;
    info.title = "Atualização desfeita";
    updateWindow.info = std::move(info);
    updateWindow.status = ui::UpdateStatus::failed(std::move(*notice));
    updateWindow.rolled_back = true;
    updateWindow.open = true;
    return;
  }
  if (!isSwitchSet(env, "QUELMIRA_MOCK_UPDATE_MODAL")) return;
  updateWindow.info = sampleUpdateInfo(updaterConfig);
  updateWindow.status = ui::UpdateStatus::available(*updateWindow.info);
  updateWindow.open = true;
}

void BackupApp::applyUpdateEvent(UpdateEvent event) {
  if (auto* e = std::get_if<CheckFailed>(&event)) {
    settingsEditor.update_status = "Erro ao verificar: " + e->message;
    // The network client's own words go to the log only.
    if (!e->detail.empty()) activityLog.appendLogLine(logline::updateCheckFailed(e->message + " [" + e->detail + "]"));
  } else if (std::holds_alternative<UpToDate>(event)) {
    settingsEditor.update_status = "Você já está na versão mais recente!";
  } else if (auto* e = std::get_if<UpdateAvailable>(&event)) {
    activityLog.appendLogLine(logline::updateFound(e->info.version));
    settingsEditor.update_status = "Nova versão disponível: " + e->info.version;
    // The system installs it: the window and the log say so, and offer no install.
    if (!updaterConfig.self_update) {
      activityLog.appendLogLine(logline::updateManagedBySystem(updaterConfig.managed_reason));
      *settingsEditor.update_status += " (atualize pelo gerenciador de pacotes do sistema)";
    }
    // A restart under way, or waiting for runs, keeps the window as it is.
    if (restarting() || restartAwaitsRuns()) return;
    if (updateWindow.rolled_back) {
      // The notice stays; "Tentar Novamente" now has the release to fetch.
      updateWindow.info = std::move(e->info);
      updateWindow.rolled_back = false;
      return;
    }
    updateWindow.status = ui::UpdateStatus::available(e->info);
    updateWindow.info = std::move(e->info);
    updateWindow.open = true;
  } else if (auto* e = std::get_if<DownloadProgress>(&event)) {
    updateWindow.status = ui::UpdateStatus::downloading(std::move(e->message), e->fraction);
  } else if (std::holds_alternative<InstallSucceeded>(event)) {
    installControl.reset();
    activityLog.appendLogLine(logline::updateInstalled());
    updateWindow.status = ui::UpdateStatus::installed();
  } else if (auto* e = std::get_if<InstallFailed>(&event)) {
    installControl.reset();
    // The network client's own words go to the log only.
    activityLog.appendLogLine(
        logline::updateFailed(e->detail.empty() ? e->message : e->message + " [" + e->detail + "]"));
    updateWindow.status = ui::UpdateStatus::failed(std::move(e->message));
  } else if (std::holds_alternative<InstallCancelled>(event)) {
    installControl.reset();
    activityLog.appendLogLine(logline::updateCancelled());
    if (updateWindow.info) updateWindow.status = ui::UpdateStatus::available(*updateWindow.info);
  } else if (auto* e = std::get_if<RestartEnded>(&event)) {
    applyRestartEnded(*e);
  }
}

bool BackupApp::restarting() const { return updateWindow.status.is(ui::UpdateStatus::Kind::Restarting); }

bool BackupApp::restartAwaitsRuns() const { return updateWindow.status.is(ui::UpdateStatus::Kind::AwaitingRuns); }

void BackupApp::beginRestart() {
  // The wait for the new program's first window runs on a worker: this
  // window keeps drawing meanwhile, and its end arrives as RestartEnded.
  updateWindow.status = ui::UpdateStatus::restarting();
  activityLog.appendLogLine(fmt::format("[{}] [ATUALIZAÇÃO] Reiniciando o aplicativo...", logTimestamp()));
  startRestart(restartRequestForThisProcess(), restart, updateSender, host.repaintHandle());
  changed_ = true;
}

namespace {
std::string awaitingRunsText(std::size_t jobs) {
  return fmt::format("Aguardando o término de {} {} para reiniciar...", jobs, jobs == 1 ? "rotina" : "rotinas");
}
}  // namespace

void BackupApp::continuePendingRestart() {
  // A close the user asked for comes first: the program ends, and the
  // installed version starts the next time.
  if (quitPrompt.open) return;
  const bool asking = restartPrompt.open;
  if (!asking && !restartAwaitsRuns()) return;
  if (runs_.active.empty()) {
    // The runs asked about (and any started while waiting) have ended.
    restartPrompt = ui::QuitPromptState{};
    beginRestart();
    return;
  }
  if (!asking) updateWindow.status.message = awaitingRunsText(runningJobNames().size());
}

void BackupApp::applyRestartAnswer(const ui::QuitPromptAction& answer) {
  if (!answer.stop_runs && !answer.keep_running) return;
  if (answer.stop_runs) {
    // As "Interromper Todos": each run ends as interrupted and puts right
    // what it cut, then reports its end, which the restart waits for.
    const std::size_t stopped = stopAllRuns();
    activityLog.appendLogLine(logline::cancelAll(stopped));
  }
  const std::size_t jobs = runningJobNames().size();
  activityLog.appendLogLine(
      fmt::format("[{}] [ATUALIZAÇÃO] O reinício aguarda o término de {} rotina(s).", logTimestamp(), jobs));
  updateWindow.status = ui::UpdateStatus::awaitingRuns(awaitingRunsText(jobs));
}

void BackupApp::applyRestartEnded(const RestartEnded& ended) {
  if (!restarting()) return;
  if (ended.started) {
    // The new program is up (or the old one is back): this one ends now.
    if (endProcess) endProcess();
    return;
  }
  // Nothing was started: this program goes on, and says why.
  activityLog.appendLogLine(logline::updateFailed("Não foi possível reiniciar o aplicativo: " + ended.reason +
                                                  (ended.detail.empty() ? "" : " [" + ended.detail + "]")));
  updateWindow.status = ui::UpdateStatus::installed(ended.reason);
  updateWindow.open = true;
}

bool BackupApp::refusedWhileRestarting(const std::string& job_id) {
  if (!restarting()) return false;
  activityLog.appendLogLine(fmt::format("[{}] [RECUSADO] O aplicativo está reiniciando; a rotina '{}' não foi iniciada.",
                                        logTimestamp(), job_id));
  changed_ = true;
  return true;
}

void BackupApp::stopUpdateInstall(std::chrono::milliseconds limit) {
  if (!installControl) return;
  installControl->requestCancel();
  // The worker removes the partial package and its folder as it stops.
  installControl->waitEnded(limit);
  installControl.reset();
}

void BackupApp::drainUpdateEvents() {
  for (UpdateEvent& event : updateReceiver.drain()) applyUpdateEvent(std::move(event));
}

void BackupApp::showUpdateWindow() {
  if (!updateWindow.open) return;
  ui::UpdateWindowAction action;
  ui::QuitPromptAction answer;
  if (showSecondaryWindow(SecondaryWindow::Update, false, [&] {
        action = ui::showUpdateWindow(updateWindow.info, updateWindow.status, systemManagedReason(updaterConfig));
        // A restart's question, over the window it was asked from.
        if (restartPrompt.open) answer = ui::showQuitPrompt(restartPrompt, darkPalette(), runningJobNames());
      }))
    action.close = true;
  if (action != ui::UpdateWindowAction{} || answer != ui::QuitPromptAction{}) changed_ = true;
  applyRestartAnswer(answer);
  applyUpdateAction(action);
}

void BackupApp::applyUpdateAction(const ui::UpdateWindowAction& action) {
  // While the restart waits, the window stays and only shows that it waits;
  // a wait for runs can be given up.
  if (restarting()) return;
  if (restartAwaitsRuns()) {
    if (!action.cancel_restart) return;
    updateWindow.status = ui::UpdateStatus::installed();
    activityLog.appendLogLine(fmt::format("[{}] [ATUALIZAÇÃO] Reinício cancelado pelo usuário.", logTimestamp()));
    return;
  }
  if (action.close) {
    // A question left unanswered changes nothing.
    updateWindow.open = false;
    restartPrompt = ui::QuitPromptState{};
  }
  if (action.ignore_version) {
    settings.ignored_update_version = *action.ignore_version;
    storeSettings();
    // An open settings window saves its working copy whole: it must not
    // bring the ignored version back.
    settingsEditor.working.ignored_update_version = settings.ignored_update_version;
    updateWindow.open = false;
    activityLog.appendLogLine(logline::versionIgnored(*action.ignore_version));
  }
  // A copy the system manages is never downloaded, whatever asked for it.
  if (action.start_install && !updaterConfig.self_update) {
    activityLog.appendLogLine(logline::updateManagedBySystem(updaterConfig.managed_reason));
  } else if (action.start_install && updateWindow.info && !installControl) {
    updateWindow.status = ui::UpdateStatus::downloading("Conectando ao servidor...", 0.05f);
    installControl = std::make_shared<InstallControl>();
    startUpdateInstall(*updateWindow.info, settings.gitlab_token, updateSender, host.repaintHandle(), updaterConfig,
                       installControl);
  }
  if (action.cancel_download && installControl) {
    // The worker stops within about a second, removes its work folder and
    // sends InstallCancelled, which brings the offer back.
    installControl->requestCancel();
    updateWindow.status = ui::UpdateStatus::downloading("Cancelando o download...", updateWindow.status.fraction);
  }
  if (action.restart && restart && updateWindow.status.is(ui::UpdateStatus::Kind::Installed)) {
    // The restart never cuts a run: with runs going, it asks first (unless
    // the question of a close is open, which comes first).
    if (runs_.active.empty()) {
      beginRestart();
    } else if (!quitPrompt.open) {
      restartPrompt = ui::QuitPromptState{.open = true, .purpose = ui::QuitPromptPurpose::Restart};
    }
  }
}

}  // namespace quelmira
