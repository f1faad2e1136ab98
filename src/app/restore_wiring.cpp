// BackupApp's restore panel: opening it for a job, listing the folder it
// shows and the job's kept versions on workers (their batches taken in the
// frames they arrive), the dry run before a restore, starting the restore
// (which runs as a run does, run_wiring.cpp) and showing its end, and the
// folder chooser when the panel asked for it.
#include <algorithm>
#include <tuple>

#include "app/backup_app.hpp"
#include "model/storage.hpp"
#include "model/text_format.hpp"
#include "rclone/process_registry.hpp"
#include "rclone/versions.hpp"
#include "ui/fonts.hpp"

namespace quelmira {

namespace {

// Sorting and merging this many listed entries takes about a millisecond.
constexpr std::size_t kListedEntriesPerFrame = 4000;

// "remote:path" + "a/b": the folder `relative` inside the listed root.
std::string insideRoot(const std::string& root, const std::string& relative) {
  // An empty `relative` means the root itself. Otherwise a root ending in ':' or '/' takes the
  // folder directly and the rest get a slash between: "drive:" with "a/b" gives "drive:a/b", while
  // "drive:backup" gives "drive:backup/a/b".
  if (relative.empty()) return root;
  if (root.empty() || root.back() == ':' || root.back() == '/') return root + relative;
  return root + "/" + relative;
}

}  // namespace

// Looked up by id at each call, because `jobs` can change while the panel is open. Null when the
// job is gone, which callers must check; the pointer holds only until `jobs` is next changed.
const BackupJob* BackupApp::restoreJob() const {
  const auto it =
      std::find_if(jobs.begin(), jobs.end(), [&](const BackupJob& j) { return j.id == restorePanel.job_id; });
  return it == jobs.end() ? nullptr : &*it;
}

// With no rclone found the bare name is passed on, so both listings still have a program to start.
// A restore request keeps an empty path instead.
std::string BackupApp::restoreRclonePath() const { return rclone ? rclone->path : std::string("rclone"); }

void BackupApp::openRestorePanel(const std::string& job_id) {
  const auto it = std::find_if(jobs.begin(), jobs.end(), [&](const BackupJob& j) { return j.id == job_id; });
  if (it == jobs.end()) return;
  // Has to run before the new listing starts, or it would cancel that one. With the serials at
  // zero, late answers for the job shown before match nothing and are dropped.
  stopRestoreListings();
  restorePanel = ui::RestorePanelState{};
  restorePanel.open = true;
  restorePanel.job_id = it->id;
  restorePanel.job_name = it->name;
  restorePanel.destination = it->remote_name + ":" + it->remote_path;
  restorePanel.source_path = it->source_path;
  restorePanel.keeps_versions = it->keep_versions_days > 0;
  restorePanel.new_folder = defaultRestoreFolder(*it, nowLocal());
  noteText(restorePanel.new_folder);
  listRestoreFolder("");
}

// Both the dry run and the restore itself take their request from here, so the same choices in the
// panel give the same request. Without the job it returns an empty request, whose id startRestore
// does not find among the jobs.
RestoreRequest BackupApp::restoreRequestFromPanel() const {
  const BackupJob* job = restoreJob();
  if (!job) return {};
  const ui::RestorePanelState& v = restorePanel;
  std::optional<std::string> path;
  if (rclone) path = rclone->path;
  RestoreRequest request = makeRestoreRequest(*job, settings, v.version.value_or(""),
                                              v.into_source ? job->source_path : v.new_folder, std::move(path),
                                              workerSender, host.repaintHandle());
  // With everything selected the path list stays empty. Otherwise the two lists grow in step, so
  // one index describes one entry: a ticked folder "a" and file "b.txt" give paths "a", "b.txt"
  // and flags true, false.
  if (!v.select_all) {
    for (const auto& [relative, is_dir] : v.ticked) {
      request.paths.push_back(relative);
      request.path_is_dir.push_back(is_dir);
    }
  }
  request.into_source = v.into_source;
  // A choice left set from restoring into the source has no effect once a new folder is the
  // target.
  request.replace_newer = v.into_source && v.replace_newer;
  return request;
}

// Only the folder listing is cancelled by its key; the versions listing and the dry run may go on,
// but with their serials at zero takeRestoreReports ignores what they send. An answer from the
// folder chooser is no longer picked up either.
void BackupApp::stopRestoreListings() {
  if (restore_.listing_serial != 0) cancelJob(browseRegistryKey(restore_.listing_serial));
  restore_.listing_serial = 0;
  restore_.versions_serial = 0;
  restore_.plan_serial = 0;
  restore_.choosing_folder = false;
}

// The root depends on the panel's version, so callers set or reset `version` before calling this.
void BackupApp::listRestoreFolder(const std::string& folder) {
  const BackupJob* job = restoreJob();
  if (!job) return;
  // The registry key is made from the serial, so the former listing is cancelled before its number
  // is overwritten.
  if (restore_.listing_serial != 0) cancelJob(browseRegistryKey(restore_.listing_serial));
  // One counter numbers folder listings, version listings and dry runs. If a folder listing got 1
  // and the user opens another folder as 2, batches still arriving with 1 are dropped.
  restore_.listing_serial = ++restore_.serial;
  ui::RestorePanelState& v = restorePanel;
  v.folder = folder;
  v.entries.clear();
  v.listing = true;
  v.listing_error.clear();
  v.listing_error_detail.clear();
  v.cursor = 0;
  // A request is built only to read its `from`, so the folder browsed has the same root as the one
  // a restore copies from.
  const std::string root =
      makeRestoreRequest(*job, settings, v.version.value_or(""), "", std::nullopt, {}, {}).from;
  startFolderListing(restoreRclonePath(), insideRoot(root, folder), restore_.listing_serial,
                     restore_.listings.first, host.repaintHandle());
}

// An older versions listing is not cancelled; its report merely carries an outdated serial. The
// rows already shown stay until the new report replaces them.
void BackupApp::listRestoreVersions() {
  const BackupJob* job = restoreJob();
  if (!job) return;
  restore_.versions_serial = ++restore_.serial;
  restorePanel.versions_listing = true;
  restorePanel.versions_error.clear();
  startKeptVersionsListing(restoreRclonePath(), versionsRoot(*job), restore_.versions_serial,
                           restore_.versions.first, host.repaintHandle());
}

// Brings the workers' answers into the panel. Each report is checked against the serial last
// handed out for its kind, since workers may answer after the user has moved on.
void BackupApp::takeRestoreReports() {
  ui::RestorePanelState& v = restorePanel;
  for (BrowseBatch& batch : restore_.listings.second.drain()) restore_.listed.push_back(std::move(batch));
  std::size_t merged = 0;
  // The limit is checked between batches, and a batch is merged whole: after 3900 entries a batch
  // of 500 still goes in, and the loop stops at 4400. Dropped batches do not count.
  while (!restore_.listed.empty() && merged < kListedEntriesPerFrame) {
    BrowseBatch batch = std::move(restore_.listed.front());
    restore_.listed.pop_front();
    // Batches of a folder the panel no longer shows are dropped.
    if (!v.open || batch.serial != restore_.listing_serial) continue;
    changed_ = true;
    merged += batch.entries.size();
    // The versions folder beside the backup at a remote's root is not part
    // of it.
    const BackupJob* job = restoreJob();
    if (job && !v.version && v.folder.empty() && destinationAtRemoteRoot(job->remote_path)) {
      std::erase_if(batch.entries, [](const BrowseEntry& e) { return e.is_dir && e.name == kVersionsFolder; });
    }
    for (const BrowseEntry& e : batch.entries) noteText(e.name);
    mergeIntoSorted(v.entries, std::move(batch.entries));
    if (batch.done) {
      v.listing = false;
      v.listing_error = std::move(batch.error);
      v.listing_error_detail = std::move(batch.error_detail);
      // The listing has ended, so a later change of folder has nothing to cancel.
      restore_.listing_serial = 0;
    }
  }
  if (!restore_.listed.empty()) changed_ = true;  // the rest in the next frame
  for (KeptVersionsReport& report : restore_.versions.second.drain()) {
    if (!v.open || report.serial != restore_.versions_serial) continue;
    changed_ = true;
    v.versions_listing = false;
    v.versions_error = std::move(report.error);
    v.versions.clear();
    for (const KeptVersion& kept : report.versions) {
      v.versions.push_back({kept.stamp, dateTimeText(kept.taken), kept.files, kept.bytes, kept.counted});
    }
  }
  for (RestorePlanReport& report : restore_.plans.second.drain()) {
    // Cancelling the confirmation changes the stage but not the serial. Without the stage check, a
    // plan arriving after that would open the confirmation again.
    if (!v.open || report.serial != restore_.plan_serial || v.stage != ui::RestoreStage::Planning) continue;
    changed_ = true;
    for (const std::string& path : report.plan.replace_paths) noteText(path);
    noteText(report.plan.message);
    v.plan = std::move(report.plan);
    v.stage = ui::RestoreStage::Confirming;
  }
  // The folder chooser answers the panel that opened it.
  if (restore_.choosing_folder) {
    if (std::optional<platform::FolderChoice> answer = host.folderChooser().takeAnswer()) {
      changed_ = true;
      restore_.choosing_folder = false;
      // Any other answer ends the wait and leaves the folder as it was.
      if (answer->kind == platform::FolderChoice::Kind::Chosen) {
        v.new_folder = answer->path;
        noteText(v.new_folder);
      }
    }
  }
  // The restore has ended: its record is the job's latest restore.
  if (v.stage == ui::RestoreStage::Running && !restoreRunning(v.job_id)) {
    changed_ = true;
    v.stage = ui::RestoreStage::Finished;
    // applyRunFinished removes the run and stores its record in the same call, so the record is
    // looked up only after that. The search goes backwards past later backups: a history of
    // restore, restore, backup gives the second restore.
    const auto runs = runHistory.find(v.job_id);
    if (runs != runHistory.end()) {
      const auto last = std::find_if(runs->second.rbegin(), runs->second.rend(),
                                     [](const RunRecord& r) { return r.kind == RunKind::Restore; });
      if (last != runs->second.rend()) v.result = *last;
    }
  }
}

void BackupApp::showRestorePanel() {
  if (!restorePanel.open || quitPrompt.open) return;
  // A backup of the same job has a live display too; the check keeps its progress from being shown
  // as the restore's.
  const ui::LiveDisplay* live = restoreRunning(restorePanel.job_id) ? ownLiveDisplay(restorePanel.job_id) : nullptr;
  // What the body may change itself, to know whether the frame changed it.
  const auto snapshot = [&] {
    const ui::RestorePanelState& v = restorePanel;
    // The tuple copies the values, so `before` keeps the old ones while the body edits the panel.
    return std::tuple(v.ticked.size(), v.select_all, v.cursor, v.into_source, v.replace_newer, v.new_folder,
                      v.focus_cursor, v.confirm_highlighted, v.below_height);
  };
  const auto before = snapshot();
  const ui::RestorePanelAction action = ui::showRestorePanel(restorePanel, palette, live);
  if (action != ui::RestorePanelAction{} || snapshot() != before) changed_ = true;
  applyRestorePanelAction(action);
}

void BackupApp::applyRestorePanelAction(const ui::RestorePanelAction& action) {
  ui::RestorePanelState& v = restorePanel;
  // Closing leaves a running restore alone: it stays in `runs_.active` and ends through
  // applyRunFinished as usual.
  if (action.close) {
    stopRestoreListings();
    v.open = false;
    return;
  }
  // Opening a folder is not among these, so ticks made in one folder survive a walk into another.
  if (action.show_latest || action.open_version || action.show_versions) {
    // Ticks belong to what was browsed.
    v.ticked.clear();
    v.select_all = false;
  }
  if (action.show_latest) {
    v.versions_tab = false;
    v.version.reset();
    listRestoreFolder("");
  }
  if (action.show_versions) {
    // No folder listing follows here to replace the old one, so it is cancelled by hand, and the
    // zero serial drops its batches still queued.
    if (restore_.listing_serial != 0) cancelJob(browseRegistryKey(restore_.listing_serial));
    restore_.listing_serial = 0;
    v.versions_tab = true;
    v.version.reset();
    v.entries.clear();
    v.folder.clear();
    listRestoreVersions();
  }
  if (action.open_version) {
    const auto row = std::find_if(v.versions.begin(), v.versions.end(),
                                  [&](const ui::RestoreVersionRow& r) { return r.stamp == *action.open_version; });
    v.version = *action.open_version;
    v.version_label = row != v.versions.end() ? row->label : *action.open_version;
    listRestoreFolder("");
  }
  if (action.open_folder) {
    listRestoreFolder(*action.open_folder);
    v.focus_cursor = true;
  }
  if (action.choose_folder) {
    restore_.choosing_folder = true;
    host.folderChooser().open("Selecionar pasta de destino", host.repaintHandle());
  }
  // The stage and the new serial are both needed for takeRestoreReports to accept the answer. The
  // former result is cleared so that it does not stand beside the new plan.
  if (action.plan) {
    v.stage = ui::RestoreStage::Planning;
    v.result.reset();
    restore_.plan_serial = ++restore_.serial;
    startRestorePlan(restoreRequestFromPanel(), restore_.plan_serial, restore_.plans.first, host.repaintHandle());
  }
  if (action.cancel_confirm) v.stage = ui::RestoreStage::Choosing;
  if (action.confirm) {
    // An accepted restore is entered in `runs_.active` before startRestore returns, so the next
    // line can tell at once whether it was refused.
    startRestore(restoreRequestFromPanel());
    // Refused (the job runs): the log says why, the panel stays as it was.
    v.stage = restoreRunning(v.job_id) ? ui::RestoreStage::Running : ui::RestoreStage::Choosing;
  }
  // This only asks for the stop; the stage changes when the run's end has been reported.
  if (action.stop) stopRun(v.job_id);
}

}  // namespace quelmira
