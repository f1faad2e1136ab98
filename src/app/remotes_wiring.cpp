// BackupApp's remotes: the listings, connection tests and quota queries,
// the remote events of the worker channel, the remotes window and page,
// and what their requests do.
#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "app/backup_app.hpp"
#include "model/worker_threads.hpp"
#include "platform/open_uri.hpp"
#include "rclone/remotes.hpp"

namespace quelmira {

namespace {

RemoteInfo* findRemote(std::vector<RemoteInfo>& remotes, std::string_view name) {
  const auto it = std::find_if(remotes.begin(), remotes.end(), [&](const RemoteInfo& r) { return r.name == name; });
  return it == remotes.end() ? nullptr : &*it;
}

}  // namespace

void BackupApp::startRemoteChecks(const std::string& name) {
  if (RemoteInfo* r = findRemote(remotes, name)) {
    // The quota is being asked for again: no longer known to be unavailable.
    r->quota_unavailable = false;
    r->quota_query_failed = false;
    // A remote never tested shows the test running; one with a known
    // state keeps showing it until the answer comes.
    if (r->status.kind == RemoteStatus::Kind::Untested) r->status = RemoteStatus::testing();
  }
  testRemote(rclone->path, name, workerSender, host.repaintHandle());
  fetchQuota(rclone->path, name, workerSender, host.repaintHandle());
}

void BackupApp::listRemotesNow() {
  if (!rclone) return;
  remotesWindow.listing = true;
  startRemoteListing(rclone->path, ++remotes_.listing.serial, remotes_.listing.channel.first, host.repaintHandle());
}

void BackupApp::takeRemoteListing() {
  for (RemoteListing& listing : remotes_.listing.channel.second.drain()) {
    if (listing.serial != remotes_.listing.serial) continue;  // an older one
    changed_ = true;
    remotesWindow.listing = false;
    remotes = mergeListing(std::move(listing.remotes), remotes);
    // A banner about a remote no longer configured goes with it.
    if (remotesWindow.feedback_remote && !findRemote(remotes, *remotesWindow.feedback_remote)) {
      remotesWindow.feedback_text.reset();
      remotesWindow.feedback_remote.reset();
    }
    if (rclone) {
      for (const RemoteInfo& r : std::vector<RemoteInfo>(remotes)) {
        if (remotes_.listing.test_all || r.name == remotes_.listing.test_one) startRemoteChecks(r.name);
      }
    }
    remotes_.listing.test_all = false;
    remotes_.listing.test_one.reset();
    refreshRemoteDisplays();
  }
}

void BackupApp::applyRemoteTested(const WorkerEvent::RemoteTested& e) {
  auto& asked = remotes_.listing.asked_tests;
  const auto it = std::find(asked.begin(), asked.end(), e.remote_name);
  const bool user_asked = it != asked.end();
  if (user_asked) asked.erase(it);
  // Tests start only for listed remotes: an answer about one no longer
  // listed was asked before it was deleted, and says nothing now.
  RemoteInfo* r = findRemote(remotes, e.remote_name);
  if (!r) return;
  r->status = e.success ? RemoteStatus::connected() : RemoteStatus::failed(e.message, e.detail);
  ui::RemotesForm& form = remotesWindow;
  if (!e.success || user_asked) {
    form.feedback_ok = e.success;
    form.feedback_text = e.message;
    form.feedback_detail = e.detail;
    form.feedback_remote = e.remote_name;
  } else if (form.feedback_remote == e.remote_name && !form.feedback_ok) {
    // The failure it showed is over.
    form.feedback_text.reset();
    form.feedback_remote.reset();
    form.feedback_detail.clear();
  }
}

bool BackupApp::applyRemoteEvent(const WorkerEvent& event) {
  ui::RemotesForm& form = remotesWindow;
  if (const auto* e = event.get<WorkerEvent::RemoteTested>()) {
    applyRemoteTested(*e);
  } else if (const auto* e = event.get<WorkerEvent::RemoteAuthorizationAddress>()) {
    if (remotes_.creating == e->remote_name) form.authorization_address = e->address;
  } else if (const auto* e = event.get<WorkerEvent::RemoteCreated>()) {
    const std::optional<std::string> created = remotes_.creating;
    form.creating = false;
    form.authorization_address.reset();
    remotes_.creating.reset();
    form.feedback_ok = e->success;
    form.feedback_text = e->message;
    form.feedback_detail = e->detail;
    form.feedback_remote.reset();
    if (e->success && created) {
      // The new remote is listed, then tested at once.
      remotes_.listing.test_one = created;
      form.client_id.clear();
      form.client_secret.clear();
      listRemotesNow();
    }
  } else if (const auto* e = event.get<WorkerEvent::RemoteDeleted>()) {
    if (e->success) {
      std::erase_if(remotes, [&](const RemoteInfo& r) { return r.name == e->remote_name; });
      refreshRemoteDisplays();
    }
    form.feedback_ok = e->success;
    form.feedback_text = e->message;
    form.feedback_detail = e->detail;
    form.feedback_remote.reset();
  } else if (const auto* e = event.get<WorkerEvent::QuotaFetched>()) {
    if (RemoteInfo* r = findRemote(remotes, e->remote_name)) {
      r->used_text = e->used_text;
      r->total_text = e->total_text;
      r->free_text = e->free_text;
      r->quota_unavailable = false;
      r->quota_query_failed = false;
    }
    refreshRemoteDisplays();
  } else if (const auto* e = event.get<WorkerEvent::QuotaUnavailable>()) {
    // Figures an earlier query gave stay; they are the last ones known.
    if (RemoteInfo* r = findRemote(remotes, e->remote_name)) {
      r->quota_unavailable = true;
      r->quota_query_failed = e->query_failed;
    }
    refreshRemoteDisplays();
  } else {
    return false;
  }
  return true;
}

void BackupApp::drawRemotesPage() {
  const ui::RemotesWindowAction action =
      ui::showRemotesWindow(remotesWindow, remotes, rclone, ui::RemotesPlacement::Page);
  applyRemotesWindowAction(action);
}

void BackupApp::showRemotesWindow() {
  if (!remotesWindow.open) return;
  ui::RemotesWindowAction action;
  const bool native_close = showSecondaryWindow(SecondaryWindow::Remotes, false,
                                                [&] { action = ui::showRemotesWindow(remotesWindow, remotes, rclone); });
  if (native_close) action.close = true;
  applyRemotesWindowAction(action);
}

void BackupApp::applyRemotesWindowAction(const ui::RemotesWindowAction& action) {
  if (action.test_remote || action.create_remote || action.delete_remote || action.close || action.refresh ||
      action.cancel_creation || action.open_address)
    changed_ = true;
  if (action.close) {
    remotesWindow.open = false;
    remotesWindow.delete_asked.reset();
    remotesWindow.close_asked = false;
    // Shown anew, the form gives the keyboard to its first empty field.
    remotesWindow.field_focused = false;
    if (currentPage == MainPage::Remotes) currentPage = MainPage::Jobs;
  }
  if (action.refresh) {
    remotes_.listing.test_all = true;
    listRemotesNow();
  }
  if (action.test_remote) {
    if (rclone) {
      remotes_.listing.asked_tests.push_back(*action.test_remote);
      startRemoteChecks(*action.test_remote);
    } else {
      remotesWindow.feedback_ok = true;
      remotesWindow.feedback_text =
          fmt::format("Conexão com '{}' validada com sucesso! (Modo Simulação)", *action.test_remote);
      remotesWindow.feedback_detail.clear();
    }
  }
  if (const auto& create = action.create_remote) {
    if (!rclone) {
      remotesWindow.creating = false;
      remotesWindow.feedback_ok = false;
      remotesWindow.feedback_text = "Binário do rclone não encontrado no sistema para criar o remoto.";
      remotesWindow.feedback_detail.clear();
    } else if (findRemote(remotes, create->name)) {
      // rclone is asked again on the worker; the listing already knows.
      remotesWindow.creating = false;
      remotesWindow.form_error = fmt::format(
          "Já existe um remoto chamado '{}' no rclone.conf. Escolha outro nome; o remoto existente não foi alterado.",
          create->name);
    } else {
      remotes_.creating = create->name;
      remotesWindow.authorization_address.reset();
      createDriveRemote(rclone->path, create->name, create->client_id, create->client_secret, workerSender,
                        host.repaintHandle());
    }
  }
  if (action.cancel_creation) stopRemoteCreation();
  if (const auto& address = action.open_address) {
    // Only what rclone itself asked to open, and only on a worker: the
    // desktop may take its time to answer.
    if (isOpenableAuthorizationAddress(*address)) spawnWorker([uri = *address] { platform::openUri(uri); });
  }
  if (action.delete_remote) {
    // rclone alone edits its configuration; the row goes when it confirms.
    if (rclone) {
      startRemoteDeletion(rclone->path, *action.delete_remote, workerSender, host.repaintHandle());
    } else {
      std::erase_if(remotes, [&](const RemoteInfo& r) { return r.name == *action.delete_remote; });
      refreshRemoteDisplays();
    }
  }
}

void BackupApp::stopRemoteCreation() {
  // The creation's RemoteCreated (a failure) then clears `creating`.
  if (remotes_.creating) cancelRemoteCreation(*remotes_.creating);
}

void BackupApp::endRemoteCreation() {
  if (!remotes_.creating) return;
  stopRemoteCreation();
  // The worker takes the half-made section away before it reports.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::uint64_t ended = endedWorkerThreads();
  while (remotes_.creating && std::chrono::steady_clock::now() < deadline) {
    for (WorkerEvent& event : workerReceiver.drain()) {
      if (event.get<WorkerEvent::RemoteCreated>()) remotes_.creating.reset();
    }
    if (remotes_.creating) ended = waitWorkerThreadEnded(ended, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(100)));
  }
}

}  // namespace quelmira
