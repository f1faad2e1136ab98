// BackupApp's remotes: the connection tests and quota queries, the remote
// events of the worker channel, the remotes window and page, and what
// their requests do.
#include <algorithm>

#include <fmt/format.h>

#include "app/backup_app.hpp"
#include "rclone/remotes.hpp"

namespace quelmira {

void BackupApp::startRemoteChecks(const std::string& name) {
  // The quota is being asked for again: no longer known to be unavailable.
  for (RemoteInfo& r : remotes) {
    if (r.name == name) r.quota_unavailable = false;
  }
  testRemote(rclone->path, name, workerSender, host.repaintHandle());
  fetchQuota(rclone->path, name, workerSender, host.repaintHandle());
}

bool BackupApp::applyRemoteEvent(const WorkerEvent& event) {
  if (const auto* e = event.get<WorkerEvent::RemoteTested>()) {
    for (RemoteInfo& r : remotes) {
      if (r.name == e->remote_name)
        r.status = e->success ? RemoteStatus::connected() : RemoteStatus::failed(e->message);
    }
    remotesWindow.feedback_ok = e->success;
    remotesWindow.feedback_text = e->message;
  } else if (const auto* e = event.get<WorkerEvent::RemoteCreated>()) {
    remotesWindow.creating = false;
    creating_remote_.reset();
    remotesWindow.feedback_ok = e->success;
    remotesWindow.feedback_text = e->message;
    if (e->success) listRemotesNow();
  } else if (const auto* e = event.get<WorkerEvent::QuotaFetched>()) {
    for (RemoteInfo& r : remotes) {
      if (r.name != e->remote_name) continue;
      r.used_text = e->used_text;
      r.total_text = e->total_text;
      r.free_text = e->free_text;
      r.quota_unavailable = false;
    }
    refreshRemoteViews();
  } else if (const auto* e = event.get<WorkerEvent::QuotaUnavailable>()) {
    // Figures an earlier query gave stay; they are the last ones known.
    for (RemoteInfo& r : remotes) {
      if (r.name == e->remote_name) r.quota_unavailable = true;
    }
    refreshRemoteViews();
  } else {
    return false;
  }
  return true;
}

void BackupApp::drawRemotesPage() {
  const ui::RemotesWindowResult result =
      ui::showRemotesView(remotesWindow, remotes, rclone, ui::RemotesPlacement::Page);
  applyRemotesResult(result);
}

void BackupApp::showRemotesWindow() {
  if (!remotesWindow.open) return;
  ui::RemotesWindowResult result;
  const bool native_close = showSecondaryWindow(SecondaryWindow::Remotes, false,
                                                [&] { result = ui::showRemotesView(remotesWindow, remotes, rclone); });
  if (native_close) result.close = true;
  applyRemotesResult(result);
}

void BackupApp::applyRemotesResult(const ui::RemotesWindowResult& result) {
  if (result.test_remote || result.create_remote || result.delete_remote || result.close || result.refresh ||
      result.cancel_creation)
    changed_ = true;
  if (result.close) {
    remotesWindow.open = false;
    if (currentPage == MainPage::Remotes) currentPage = MainPage::Jobs;
  }
  if (result.refresh) listRemotesNow();
  if (result.test_remote) {
    if (rclone) {
      startRemoteChecks(*result.test_remote);
    } else {
      remotesWindow.feedback_ok = true;
      remotesWindow.feedback_text =
          fmt::format("Conexão com '{}' validada com sucesso! (Modo Simulação)", *result.test_remote);
    }
  }
  if (const auto& create = result.create_remote) {
    if (!rclone) {
      remotesWindow.creating = false;
      remotesWindow.feedback_ok = false;
      remotesWindow.feedback_text = "Binário do rclone não encontrado no sistema para criar o remoto.";
    } else {
      creating_remote_ = create->name;
      createDriveRemote(rclone->path, create->name, create->client_id, create->client_secret, workerSender,
                        host.repaintHandle());
    }
  }
  if (result.cancel_creation) stopRemoteCreation();
  if (result.delete_remote) {
    // rclone alone edits its configuration; whatever it answers, the
    // entry leaves the list (a refresh shows it again if it stayed).
    if (rclone) deleteRemote(rclone->path, *result.delete_remote);
    std::erase_if(remotes, [&](const RemoteInfo& r) { return r.name == *result.delete_remote; });
    refreshRemoteViews();
  }
}

void BackupApp::stopRemoteCreation() {
  // The creation's RemoteCreated (a failure) then clears `creating`.
  if (creating_remote_) cancelRemoteCreation(*creating_remote_);
}

}  // namespace quelmira
