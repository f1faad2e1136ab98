#include "app/backup_app.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/desktop.hpp"
#include "app/log_lines.hpp"
#include "model/storage.hpp"
#include "model/text_format.hpp"
#include "rclone/run_journal.hpp"
#include "ui/assets.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/logs_page.hpp"
#include "ui/widgets.hpp"
#include "updater/updater.hpp"

namespace quelmira {

std::optional<platform::RgbaImage> loadWindowIcon() {
  // Decoded once: the main window's icon, the header and the secondary
  // windows all start from it.
  static const std::optional<platform::RgbaImage> icon = platform::decodePng(assets::logoPng());
  return icon;
}

platform::WindowSpec secondaryWindowSpec(SecondaryWindow window, bool editing) {
  switch (window) {
    case SecondaryWindow::Remotes:
      return {"quelmira_remotes_window", "Configurações de Remotos - Quelmira Backup Utility", "quelmira-backup", 680,
              560, 520, 440, nullptr};
    case SecondaryWindow::JobEditor:
      return {"quelmira_job_window",
              editing ? "Editar Tarefa de Backup - Quelmira Backup Utility"
                      : "Nova Tarefa de Backup - Quelmira Backup Utility",
              "quelmira-backup", 650, 580, 560, 480, nullptr};
    case SecondaryWindow::Settings:
      return {"quelmira_settings_window", "Configurações - Quelmira Backup Utility", "quelmira-settings", 740, 730, 620,
              520, nullptr};
    case SecondaryWindow::Update:
      break;
  }
  return {"quelmira_update_window", "Atualização Disponível - Quelmira Backup Utility", "quelmira-updater-window", 580,
          520, 480, 420, nullptr};
}

BackupApp::BackupApp(AppHost& h, const EnvReader& env, UpdaterConfig updater)
    : host(h), updaterConfig(std::move(updater)), restart(restartProgram),
      endProcess([] { endProcessAfterRestart(); }) {
  // 1. desktop entry and icon
  installDesktopIntegration();
  // 2. fonts
  if (currentFonts().empty()) setCurrentFonts(buildFonts(host.fontAtlas()));
  // 3. header logo, 4. icon of the secondary windows
  if (auto logo = loadWindowIcon()) {
    logoTexture = host.uploadTexture(*logo, true);
    windowIcon = std::make_shared<const platform::RgbaImage>(std::move(*logo));
  }
  // 5. rclone and its remotes: looked up on a worker, so the window paints
  // at once; the answer arrives in a frame (onRcloneProbed). The worker
  // starts once the window is on screen (see startBackgroundWork).
  rclone_checking_ = true;
  // 6. job editor state (fresh, closed)
  jobEditor = ui::newJobForm();
  // 7. the job-editor sample switch: it may add a sample remote, so it is
  // applied with the listing (onRcloneProbed).
  job_editor_sample_ = isSwitchSet(env, "QUELMIRA_MOCK_JOB_MODAL");
  // 8. jobs. The samples of a first start name the first listed remote, so
  // they wait for the listing.
  if (auto loaded = loadJobs()) {
    saves_.readable_jobs = *loaded;
    jobs = std::move(*loaded);
  } else {
    samples_pending_ = true;
  }
  requestGlyphsForJobs(jobs);
  reloadRunHistory();
  // 9. channels
  auto [sender, receiver] = makeChannel<WorkerEvent>();
  workerSender = std::move(sender);
  workerReceiver = std::move(receiver);
  auto [update_sender, update_receiver] = makeChannel<UpdateEvent>();
  updateSender = std::move(update_sender);
  updateReceiver = std::move(update_receiver);
  // 10. settings and theme
  settings = loadSettings();
  applyTheme(settings.theme);
  // 11. connection tests and quotas start when the remotes are listed.
  // 12. release check: with the look-up, once the window is on screen.
  // 13. update-window sample switch
  applyUpdateSampleSwitch(env);
  // 14. settings editor (closed)
  settingsEditor = ui::SettingsEditorState{};
  settingsEditor.working = settings;
  if (std::string notice = ignoredServerNotice(updaterConfig); !notice.empty()) settingsEditor.server_notice = notice;
  // 15. start-up lines
  activityLog.appendLogLine(logline::started());
  activityLog.appendLogLine(logline::engineReady());
  activityLog.appendLogLine(logline::presetActive(settings));

  refreshRemoteDisplays();
}

void BackupApp::onRcloneProbed(RcloneProbe probe) {
  rclone_checking_ = false;
  // 5. the located rclone and its remotes
  rclone = std::move(probe.rclone);
  remotes = std::move(probe.remotes);
  if (rclone) rclone_summary_ = ui::RcloneSummary{rclone->version, rclone->packaged};
  // 7. the job-editor sample switch
  if (job_editor_sample_) applyJobEditorSample();
  // 8. the sample jobs of a first start
  if (samples_pending_) {
    samples_pending_ = false;
    std::optional<std::string_view> first_remote;
    if (!remotes.empty()) first_remote = remotes.front().name;
    StartupJobs loaded = loadStartupJobs(first_remote);
    jobs = std::move(loaded.jobs);
    if (!loaded.save_error && !loaded.unreadable) saves_.readable_jobs = jobs;
    requestGlyphsForJobs(jobs);
    if (loaded.save_error) noteJobsSaved(jobs, loaded.save_error);
    if (loaded.unreadable) {
      ui::JobsFileNotice notice;
      if (loaded.unreadable->copy) notice.copy_path = loaded.unreadable->copy->string();
      activityLog.appendLogLine(logline::unreadableJobsFile(notice.copy_path.value_or("")));
      jobsFileNotice = std::move(notice);
    }
    reloadRunHistory();
  }
  // 11. connection test and quota of every remote
  if (rclone) {
    for (const RemoteInfo& r : remotes) startRemoteChecks(r.name);
  }
  refreshRemoteDisplays();
}

// A Google Drive authorisation still waiting in the browser ends with the
// program: its rclone would otherwise keep the local port.
BackupApp::~BackupApp() { endRemoteCreation(); }

void BackupApp::applyTheme(AppTheme theme) {
  const OsTheme os = theme == AppTheme::System ? host.waitOsTheme(500) : host.osTheme();
  applied_os_theme_ = os;
  host.applyStyle(resolveTheme(theme, os));
}

void BackupApp::refreshRemoteDisplays() {
  remotes_.displays.clear();
  remotes_.displays.reserve(remotes.size());
  for (const RemoteInfo& r : remotes)
    remotes_.displays.push_back({r.name, r.used_text, r.total_text, r.free_text, r.quota_unavailable});
  for (const RemoteInfo& r : remotes) noteText(r.name);
}

void BackupApp::applyWorkerEvent(WorkerEvent event) {
  if (!applyRunEvent(event)) applyRemoteEvent(event);
}

void BackupApp::adoptStoredJobs(std::vector<BackupJob> stored) {
  for (BackupJob& job : stored) {
    const bool running_here = std::any_of(runs_.active.begin(), runs_.active.end(),
                                          [&](const ActiveRun& r) { return r.job_id == job.id; });
    if (running_here) job.last_status = JobStatus::running(job.last_status);
  }
  jobs = std::move(stored);
  requestGlyphsForJobs(jobs);
}

void BackupApp::changeStoredJobs(const std::function<void(std::vector<BackupJob>&)>& change, bool run_result) {
  // The window's own list stands in when the file is missing or cannot be
  // read.
  std::vector<BackupJob> fallback = jobs;
  for (BackupJob& job : fallback) job.last_status = job.last_status.stored();
  // Earlier changes that could not be saved go along with this one.
  std::error_code error;
  std::optional<std::filesystem::path> kept_copy;
  std::vector<BackupJob> written = modifyJobsFile(
      fallback,
      [&](std::vector<BackupJob>& stored) {
        applyUnsavedJobs(stored);
        change(stored);
      },
      &error, &kept_copy);
  if (error == unreadableJobsFileError()) {
    noteJobsFileKept(written, kept_copy, run_result);
  } else {
    if (!error) saves_.readable_jobs = written;
    noteJobsSaved(written, error);
  }
  adoptStoredJobs(std::move(written));
}

void BackupApp::reloadStoredJobs() {
  // A first start's samples are not there yet: nothing to follow.
  if (samples_pending_) return;
  if (auto stored = loadJobs()) {
    saves_.readable_jobs = *stored;
    // Readable again after it was kept as it was: results are stored
    // again, and the notices of it go once nothing waits to be saved.
    if (jobsFileNotice && jobsFileNotice->kept_as_is) jobsFileNotice.reset();
    const auto kept = saves_.errors.find(jobsFilePath().string());
    if (kept != saves_.errors.end() && kept->second == unreadableJobsFileError() && saves_.unsaved_jobs.empty()) {
      saves_.errors.erase(kept);
      refreshSaveNotice();
    }
    applyUnsavedJobs(*stored);
    adoptStoredJobs(std::move(*stored));
  }
  reloadRunHistory();
}

void BackupApp::reloadRunHistory() {
  runHistory.clear();
  for (const BackupJob& job : jobs) {
    std::vector<RunRecord> runs = loadRunHistory(job.id);
    if (!runs.empty()) runHistory[job.id] = std::move(runs);
  }
  applyUnsavedRuns();
}

void BackupApp::startJobsWatcher() {
  auto [sender, receiver] = makeChannel<bool>();
  jobs_changed_ = std::move(receiver);
  jobs_watcher_ = ConfigWatcher::start(configDir(), "jobs.json",
                                       [sender = std::move(sender), repaint = host.repaintHandle()] {
                                         sender.post(true, repaint);
                                       });
}

void BackupApp::drainWorkerEvents() {
  if (!jobs_changed_.drain().empty()) {
    changed_ = true;
    reloadStoredJobs();
  }
  if (rclone_checking_) {
    if (auto probe = rclone_probe_.tryReceive()) onRcloneProbed(std::move(*probe));
  }
  takeRemoteListing();
  for (WorkerEvent& event : workerReceiver.drain()) applyWorkerEvent(std::move(event));
  takeLiveRunNotices();
  takeRecoveredRuns();
  takeNotificationOutcomes();
  takePreviewReports();
}

bool BackupApp::isUntouchedSample(const std::string& job_id) const {
  const auto it = std::find_if(jobs.begin(), jobs.end(), [&](const BackupJob& j) { return j.id == job_id; });
  return it != jobs.end() && quelmira::isUntouchedSample(*it, runHistory);
}

void BackupApp::applyJobsPageAction(const ui::JobsPageAction& action) {
  if (action != ui::JobsPageAction{}) changed_ = true;
  if (action.new_job) openNewJobEditor();
  if (action.dismiss_notice) jobsFileNotice.reset();
  if (action.run) {
    // A sample's first run is shown as a preview first; only its
    // "Executar agora" starts it.
    if (isUntouchedSample(*action.run)) {
      previewJob(*action.run);
      previewPanel.confirm_run = true;
    } else {
      runJob(*action.run);
    }
  }
  if (action.preview) previewJob(*action.preview);
  if (action.restore) openRestorePanel(*action.restore);
  if (action.cancel) {
    stopRun(*action.cancel);
    stopRunElsewhere(*action.cancel);
    activityLog.appendLogLine(logline::cancelRequested(*action.cancel));
  }
  if (action.cancel_all) {
    std::size_t n = stopAllRuns();
    for (const ui::LiveDisplay& other : elsewhere_.displays) n += stopRunElsewhere(other.job_id) ? 1 : 0;
    activityLog.appendLogLine(logline::cancelAll(n));
  }
  if (action.edit) openJobEditorFor(*action.edit);
  if (action.delete_job) deleteJob(*action.delete_job, action.deleted_card_height);
  // The cards close up on the next frame.
  if (action.deleted_rows_left) deletion_.places.clear();
  if (action.undo_delete) undoJobDeletion();
  if (action.reactivate) reactivateJobTimer(*action.reactivate);
}

bool BackupApp::showSecondaryWindow(SecondaryWindow which, bool editing, const std::function<void()>& body) {
  platform::WindowSpec spec = secondaryWindowSpec(which, editing);
  spec.icon = windowIcon;
  return host.showWindow(spec, body);
}

void BackupApp::drawSecondaryWindows() {
  const bool remotes_open = remotesWindow.open;
  showRemotesWindow();
  showJobEditorWindow();
  // The editor's "+ Configurar" opened the remotes window: it comes up in
  // this frame rather than in the next one.
  if (!remotes_open && remotesWindow.open) showRemotesWindow();
  showSettingsWindow();
  showUpdateWindow();
}

void BackupApp::startBackgroundWork() {
  auto [probe_sender, probe_receiver] = makeChannel<RcloneProbe>();
  rclone_probe_ = std::move(probe_receiver);
  startRcloneProbe(std::move(probe_sender), host.repaintHandle());
  startStartupUpdateCheck();
  startJobsWatcher();
  startAutomaticRuns();
  startLiveRunsWatcher();
  startRunRecovery();
  background_started_ = true;
}

void BackupApp::startRunRecovery() {
  // Without a jobs file yet (a first start's samples wait for the remotes)
  // there is no job whose result could be recorded.
  if (samples_pending_ || journaledJobs().empty()) return;
  std::vector<BackupJob> fallback = jobs;
  for (BackupJob& job : fallback) job.last_status = job.last_status.stored();
  spawnWorker([fallback = std::move(fallback), out = runs_.recovered.first, repaint = host.repaintHandle()] {
    for (RecoveredRun& run : recoverAbandonedRuns(findRcloneProgram(), fallback)) out.post(std::move(run), repaint);
  });
}

void BackupApp::takeRecoveredRuns() {
  for (RecoveredRun& run : runs_.recovered.second.drain()) {
    changed_ = true;
    activityLog.appendLogLine(fmt::format("[{}] [INTERROMPIDO] Rotina '{}': {}", logTimestamp(), run.job_id,
                                          run.record.message));
  }
}

void BackupApp::startBackgroundWorkOnceShown() {
  // Start-up work that runs processes waits until the first frame is on
  // screen: on a machine with few cores it would slow that frame down.
  if (background_started_) return;
  if (host.windowOnScreen()) startBackgroundWork();
  changed_ = true;  // the frame after the first shown one starts it
}

void BackupApp::takeEvents() {
  drainWorkerEvents();
  drainUpdateEvents();
  continuePendingRestart();
  expireJobDeletion();
  takeRestoreReports();
  takeAutomaticRunsReports();
  takeFolderAnswer();
}

void BackupApp::refreshPalette() {
  // When the style was applied before the desktop had answered at all,
  // its first answer is part of that application; later changes of the
  // preference reach only the palette.
  const OsTheme os = host.osTheme();
  if (settings.theme == AppTheme::System && applied_os_theme_ == OsTheme::Unknown && os != OsTheme::Unknown) {
    applied_os_theme_ = os;
    host.applyStyle(resolveTheme(settings.theme, os));
  }
  palette = buildPalette(settings.theme, os);
}

BackupApp::MainWindowActions BackupApp::drawMainWindow() {
  MainWindowActions actions;
  ui::beginMainWindow(palette);
  ui::HeaderInput header{logoTexture, rclone_summary_, settings.theme, rclone_checking_};
  actions.header = ui::drawHeader(layout, palette, header);
  ui::SidebarInput side{currentPage, std::nullopt};
  if (const BackupProgress* shown = liveProgress()) side.speed_text = shown->speed_text;
  actions.sidebar = ui::drawSidebar(layout, palette, side);
  actions.retry_saves = drawCentralPage();
  ui::endMainWindow();
  return actions;
}

bool BackupApp::drawCentralPage() {
  const bool own_scroll = currentPage == MainPage::Logs;
  ui::beginCentralArea(layout, palette, !own_scroll);
  const bool retry_saves = drawSaveNotice();
  switch (currentPage) {
    case MainPage::Jobs: {
      sample_ids_.clear();
      for (const BackupJob& job : jobs) {
        if (quelmira::isUntouchedSample(job, runHistory)) sample_ids_.push_back(job.id);
      }
      ui::JobsPageInput input{jobs,
                                    remotes_.displays,
                                    rclone_summary_,
                                    runs_.shown ? ownLiveDisplay(*runs_.shown) : nullptr,
                                    activityLog.lines(),
                                    rclone_checking_,
                                    &runHistory,
                                    jobsFileNotice ? &*jobsFileNotice : nullptr,
                                    sample_ids_,
                                    deletion_.notice ? &*deletion_.notice : nullptr,
                                    elsewhere_.displays};
      if (automaticRuns) input.automatic = &automaticRuns->displays();
      input.deleted_places = deletion_.places;
      input.live_runs = runs_.live_displays;
      const ui::JobsPageAction action = ui::drawJobsPage(jobsPage, palette, input);
      ui::endCentralArea(true);
      applyJobsPageAction(action);
      break;
    }
    case MainPage::Remotes:
      drawRemotesPage();
      ui::endCentralArea(true);
      break;
    case MainPage::Logs:
      ui::drawLogsPage(palette, activityLog.lines());
      ui::endCentralArea(false);
      break;
  }
  return retry_saves;
}

void BackupApp::drawOverMainWindow() {
  showPreviewPanel();
  showRestorePanel();
  showQuitPrompt();
}

void BackupApp::applyMainWindowActions(const MainWindowActions& actions) {
  const ui::HeaderAction& h = actions.header;
  const ui::SidebarAction& s = actions.sidebar;
  if (h.toggle_theme || h.open_settings || s.new_job || s.navigate) changed_ = true;
  if (h.toggle_theme) {
    settings.theme = nextTheme(settings.theme);
    storeSettings();
    applyTheme(settings.theme);
  }
  if (h.open_settings) openSettingsWindow();
  if (actions.retry_saves) {
    changed_ = true;
    retrySaves();
  }
  if (s.new_job) openNewJobEditor();
  if (s.navigate) {
    if (*s.navigate == MainPage::Remotes) listRemotesNow();
    currentPage = *s.navigate;
  }
}

void BackupApp::requestGlyphsForNewTexts() {
  // Characters this frame's new texts brought are baked before the next.
  log_glyphs_.requestForAppended(activityLog.lines());
  if (jobEditor.open) requestGlyphsForEditorForm(jobEditor);
  if (previewPanel.open) preview_glyphs_.requestForChanged(previewPanel.report);
  noteText(remotesWindow.new_remote_name);
  if (requestFontRebakeIfWanted(host)) changed_ = true;
}

bool BackupApp::frame() {
  changed_ = false;
  startBackgroundWorkOnceShown();
  // Page state the widgets change while the page is drawn (filter, search
  // text, measured heights) is only shown by the next frame.
  const ui::JobsPageState page_before = jobsPage;
  const ui::MainLayoutState layout_before = layout;
  takeEvents();
  refreshPalette();
  const MainWindowActions actions = drawMainWindow();
  drawOverMainWindow();
  // Header and sidebar actions, in the frame they were clicked.
  applyMainWindowActions(actions);
  drawSecondaryWindows();
  if (jobsPage != page_before || layout != layout_before) changed_ = true;
  requestGlyphsForNewTexts();
  return changed_;
}

}  // namespace quelmira
