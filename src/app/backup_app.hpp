#pragma once
// The main application object: owns the jobs, settings, remotes, the
// located rclone, the activity log, the live progress and the states of the
// secondary windows; drains the worker channel and draws the main window
// once per frame, applying what the pages return.

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "app/activity_log.hpp"
#include "app/app_host.hpp"
#include "app/automatic_runs.hpp"
#include "app/glyph_requests.hpp"
#include "app/launch/launch_mode.hpp"
#include "app/live_runs.hpp"
#include "app/run_recovery.hpp"
#include "model/channel.hpp"
#include "model/config_watch.hpp"
#include "model/jobs_store.hpp"
#include "model/model.hpp"
#include "platform/desktop_notification.hpp"
#include "platform/image.hpp"
#include "rclone/events.hpp"
#include "rclone/process.hpp"
#include "rclone/remotes.hpp"
#include "rclone/restore.hpp"
#include "ui/job_editor.hpp"
#include "ui/jobs_page.hpp"
#include "ui/main_window.hpp"
#include "ui/preview_panel.hpp"
#include "ui/remotes_window.hpp"
#include "ui/restore_panel.hpp"
#include "ui/save_notice.hpp"
#include "ui/quit_prompt.hpp"
#include "ui/settings_window.hpp"
#include "ui/theme.hpp"
#include "ui/update_window.hpp"
#include "updater/program_start.hpp"
#include "updater/update_types.hpp"
#include "updater/updater_config.hpp"

namespace quelmira {

// Secondary windows of the main application.
enum class SecondaryWindow { Remotes, JobEditor, Settings, Update };
// Window id, title, app id and sizes; `editing` picks the job editor's
// "Editar" title.
platform::WindowSpec secondaryWindowSpec(SecondaryWindow window, bool editing = false);

class BackupApp {
 public:
  // Builds the application in its start-up order. `env` is read for the
  // sample switches; `updater` says where updates come from and what an
  // install replaces.
  BackupApp(AppHost& host, const EnvReader& env, UpdaterConfig updater = builtInUpdaterConfig());
  ~BackupApp();
  BackupApp(const BackupApp&) = delete;
  BackupApp& operator=(const BackupApp&) = delete;

  // One frame: worker events, palette, header, sidebar, central page,
  // secondary windows. Returns true when something changed after it was
  // drawn (an action applied), so that another frame shows it.
  bool frame();

  // Applies one worker event (taken at the start of a frame).
  void applyWorkerEvent(WorkerEvent event);
  // Jobs page actions (run, cancel, cancel all, delete; new and edit open
  // the job editor).
  void applyJobsPageAction(const ui::JobsPageAction& action);
  // Deleting a job and putting it back (job_deletion_wiring.cpp). A deleted
  // job can be put back for `deletionUndoTime`: same id, same place in the
  // list, and jobs.json byte for byte as before when nothing else changed
  // it meanwhile. Its run history is never deleted, so it comes back too.
  // `card_height`: the card's height in points, which its row keeps; 0: no row.
  void deleteJob(const std::string& job_id, float card_height = 0.0f);
  void undoJobDeletion();
  std::chrono::milliseconds deletionUndoTime{10000};

  // Runs and restores (run_wiring.cpp). Starts the job's run on a worker;
  // refused, with a log line, while its run lock is held (the job runs
  // here or elsewhere) or the program restarts.
  void runJob(const std::string& job_id);
  // Starts a restore of the request's job on a worker, shown on its card
  // as a run is (progress, "Interromper"). Refused, with a log line, while
  // the job runs or restores, here or in another process. Its end never
  // changes the job's last result: it goes to the job's history and log.
  void startRestore(RestoreRequest request);
  // Whether the job's run in progress is a restore.
  bool restoreRunning(const std::string& job_id) const;
  // The latest progress of the run the live panel shows: the first run
  // that reported progress, until it ends; then the one of the runs left
  // that reported last. None while no run of this window reports progress.
  const BackupProgress* liveProgress() const;
  // Runs other processes report (live_runs_wiring.cpp), as their cards
  // show them.
  const std::vector<ui::LiveDisplay>& runsElsewhere() const { return elsewhere_.displays; }

  // The job list (backup_app.cpp).
  // A sample job of a first start that never ran and was never saved.
  bool isUntouchedSample(const std::string& job_id) const;
  // jobs.json changed outside this window (or by it): shows what it holds
  // now, the runs of this window still shown as running.
  void reloadStoredJobs();
  // Merges one change into jobs.json as it is now and shows the result.
  // `run_result`: the change is a run's result, which a jobs.json that
  // cannot be read does not wait for (the run is in its history).
  void changeStoredJobs(const std::function<void(std::vector<BackupJob>&)>& change, bool run_result = false);
  // A dry run of the job's command in the preview window (one at a time:
  // a new one stops the one before; preview_wiring.cpp).
  void previewJob(const std::string& job_id);
  // Re-installs the base style for `theme` (asks the desktop when System).
  void applyTheme(AppTheme theme);

  // Ending the program (quit_wiring.cpp).
  // The main window's close: allowed at once without runs; with runs the
  // quit prompt opens instead and the window stays.
  bool allowClose();
  // True once the user chose "Interromper e sair" (or the runs the prompt
  // asked about have all ended): the window should close now.
  bool quitRequested() const { return quit_requested_; }
  // Names of the jobs whose runs have not finished, one per job.
  std::vector<std::string> runningJobNames() const;
  // Before the program exits: stops every run as "Interromper Todos" does
  // and every other rclone command, waits up to `grace` for the runs to
  // report their end (then kills what is left and waits a moment more),
  // applies what they reported (saving the jobs), and records any run that
  // never reported as interrupted.
  void shutDown(std::chrono::milliseconds grace = kShutdownGrace);
  // Stops an install in progress and waits up to `limit` for its worker to
  // remove the partial package and its folder (update_wiring.cpp).
  void stopUpdateInstall(std::chrono::milliseconds limit = std::chrono::seconds(3));
  static constexpr std::chrono::milliseconds kShutdownGrace{5000};

  // Settings and update wiring (settings_wiring.cpp, update_wiring.cpp).
  void openSettingsWindow();
  void applySettingsAction(const ui::SettingsWindowAction& action);
  void applyUpdateEvent(UpdateEvent event);
  void applyUpdateAction(const ui::UpdateWindowAction& action);

  // True until the start-up look-up of rclone has answered.
  bool rcloneChecking() const { return rclone_checking_; }

  // Saves (save_wiring.cpp). A save that fails keeps what it was to write
  // in memory, shows saveNotice, and is tried again by retrySaves (the
  // notice's "Tentar novamente") and by the next save of the same file.
  // Writes `settings` to settings.json.
  void storeSettings();
  // Appends a finished run to its job's history file.
  void storeRunRecord(const std::string& job_id, const RunRecord& run);
  // Tries every save that failed again.
  void retrySaves();
  // Something the window shows is not on disk.
  bool hasUnsavedChanges() const { return saveNotice.has_value(); }

  // ---- state (read by the pages; public for inspection) ----
  AppHost& host;
  // The main window: the header's logo, the windows' icon, the page shown,
  // what its widgets keep between frames, the palette and the log.
  std::optional<ImTextureID> logoTexture;
  std::shared_ptr<const platform::RgbaImage> windowIcon;
  MainPage currentPage = MainPage::Jobs;
  ui::JobsPageState jobsPage;  // search text and mode filter
  ui::MainLayoutState layout;
  ThemePalette palette;
  ActivityLog activityLog;
  // Events of the workers (runs, restores, remotes), drained each frame.
  WorkerSender workerSender;
  WorkerReceiver workerReceiver;

  // Settings, jobs and their history.
  AppSettings settings;
  std::vector<BackupJob> jobs;
  // Each job's recent runs, oldest first (the stored history).
  std::map<std::string, std::vector<RunRecord>> runHistory;
  // Shown on the jobs page until dismissed: start-up found jobs.json
  // unreadable.
  std::optional<ui::JobsFileNotice> jobsFileNotice;
  // Shown on every page while a save has failed and not been retried with
  // success.
  std::optional<ui::SaveNotice> saveNotice;

  // rclone and its remotes.
  std::optional<RcloneInfo> rclone;
  std::vector<RemoteInfo> remotes;
  ui::RemotesForm remotesWindow;  // the remotes window's and page's form

  // The job editor, the settings window, the quit prompt and the preview
  // panel.
  ui::JobEditorForm jobEditor;
  ui::SettingsEditorState settingsEditor;
  ui::QuitPromptState quitPrompt;
  ui::PreviewPanelState previewPanel;

  // Updates and the restart (update_wiring.cpp).
  Sender<UpdateEvent> updateSender;
  Receiver<UpdateEvent> updateReceiver;
  UpdaterConfig updaterConfig;
  ui::UpdateWindowState updateWindow;
  ui::QuitPromptState restartPrompt;  // drawn over the update window
  // The install in progress, to cancel it (none when no install runs).
  std::shared_ptr<InstallControl> installControl;
  // After "Reiniciar": starts the program anew, waiting for its first
  // window; runs on a worker (tests replace it).
  std::function<RestartEnded(const RestartRequest&)> restart;
  // Ends this process once the restart has started a program (tests
  // replace it).
  std::function<void()> endProcess;
  // From the restart's start until it has ended: runs and restores are
  // refused, the main window does not close and the update window stays
  // open. The restart starts only when no run or restore of this window
  // is going: "Reiniciar" with runs going asks (restartPrompt); both
  // answers wait for every run to end, those started meanwhile too, with
  // the update window saying so (its "Cancelar" gives the wait up);
  // "Interromper e reiniciar" first stops them as "Interromper Todos" does.
  bool restarting() const;
  bool restartAwaitsRuns() const;

  // The restore panel (restore_wiring.cpp): opened by "Restaurar" on a
  // job's card for that job's backup; it lists folders and kept versions
  // on workers, runs the dry run before asking, then starts the restore.
  ui::RestorePanelState restorePanel;
  void openRestorePanel(const std::string& job_id);

  // Jobs that run automatically (automatic_runs_wiring.cpp): their timers
  // in the systemd user manager, changed with the jobs and read on a worker
  // at start, after each change and when the window regains focus.
  std::unique_ptr<AutomaticRuns> automaticRuns;

 private:
  // The phases of a frame, in their order.
  void startBackgroundWorkOnceShown();
  // Worker and update events, reports and answers that came meanwhile.
  void takeEvents();
  // The palette of the theme and the desktop's preference.
  void refreshPalette();
  // The main window's header, sidebar and central page; the central page's
  // actions are applied as it is drawn, the others after the main window.
  struct MainWindowActions {
    ui::HeaderAction header;
    ui::SidebarAction sidebar;
    bool retry_saves = false;  // the save notice's "Tentar novamente"
  };
  MainWindowActions drawMainWindow();
  // The save notice and the page shown; true on "Tentar novamente".
  bool drawCentralPage();
  // The preview panel, the restore panel and the quit prompt.
  void drawOverMainWindow();
  void applyMainWindowActions(const MainWindowActions& actions);
  // The remotes, job editor, settings and update windows.
  void drawSecondaryWindows();
  // Characters this frame's new texts brought, baked before the next frame.
  void requestGlyphsForNewTexts();
  bool changed_ = false;  // this frame applied an action after drawing
  AppendedLogLineGlyphs log_glyphs_;  // log lines whose characters the fonts know
  PreviewReportGlyphs preview_glyphs_;  // the preview report whose characters they know
  OsTheme applied_os_theme_ = OsTheme::Unknown;
  std::vector<std::string> sample_ids_;  // the untouched samples, as the jobs page shows them
  // Shows one secondary window for this frame; true when its native close
  // was requested.
  bool showSecondaryWindow(SecondaryWindow which, bool editing, const std::function<void()>& body);

  // Start-up work once the window is on screen: the look-up of rclone, the
  // release check, the watchers, the timers and the recovery of runs.
  void startBackgroundWork();
  void drainWorkerEvents();
  // The start-up look-up's answer: the located rclone, its remotes, the
  // samples of a first start, the remote probes.
  void onRcloneProbed(RcloneProbe probe);
  Receiver<RcloneProbe> rclone_probe_;
  bool rclone_checking_ = false;  // the look-up has not answered yet
  std::optional<ui::RcloneSummary> rclone_summary_;
  bool background_started_ = false;
  bool samples_pending_ = false;  // a first start: samples wait for the remotes
  bool job_editor_sample_ = false;  // the job-editor sample switch, applied with the remotes

  // Runs and restores from start to end (run_wiring.cpp). A run's events;
  // false when the event is not one.
  bool applyRunEvent(WorkerEvent& event);
  // The end of a run or restore: history and log, the notification; a
  // backup's result on its job, a restore's job card as it was.
  void applyRunFinished(const WorkerEvent::JobFinished& finished);
  // This window's runs tell other processes how they go.
  void noteOwnProgress(const BackupProgress& progress);
  // Each run's latest progress, kept until its end.
  void keepRunProgress(BackupProgress progress);
  void forgetRunProgress(const std::string& job_id);
  // The latest progress of this window's run of the job, as the pages show
  // it (none before its first report).
  const ui::LiveDisplay* ownLiveDisplay(const std::string& job_id) const;
  // Stops one job's run, or every run and preview: the request's flag
  // first, so that a run whose rclone is not registered yet stops too.
  void stopRun(const std::string& job_id);
  std::size_t stopAllRuns();
  // Runs started and not yet finished (job id and name at the start).
  struct ActiveRun {
    std::string job_id;
    std::string job_name;
    std::shared_ptr<std::atomic<bool>> stop_requested;  // the run's request's
    bool restore = false;
  };
  // The end of a run as a desktop notification, sent by a worker; only
  // the first failure to reach the service is logged.
  void notifyRunEnded(const ActiveRun& run, const WorkerEvent::JobFinished& finished);
  void takeNotificationOutcomes();
  // The runs a killed program left (app/run_recovery.hpp), put right and
  // recorded on a worker at start; their results reach the cards through
  // jobs.json, and the log here.
  void startRunRecovery();
  void takeRecoveredRuns();
  struct Runs {
    std::vector<ActiveRun> active;
    // Each run's latest progress, by job id.
    std::map<std::string, BackupProgress> progress;
    std::vector<ui::LiveDisplay> live_displays;   // the same as the pages show them, the latest reported last
    std::optional<std::string> shown;       // the job whose run the live panel shows
    std::map<std::string, std::unique_ptr<LiveStateWriter>> live_writers;  // by job id
    std::pair<Sender<platform::NotificationOutcome>, Receiver<platform::NotificationOutcome>> notification_outcomes =
        makeChannel<platform::NotificationOutcome>();
    bool notification_failure_logged = false;
    bool shutting_down = false;  // runs ending now were stopped by the quit
    std::pair<Sender<RecoveredRun>, Receiver<RecoveredRun>> recovered = makeChannel<RecoveredRun>();
  } runs_;

  // Runs other processes report (live_runs_wiring.cpp). Follows the
  // live-state files and locks of every job; reads them again when one
  // changes.
  void startLiveRunsWatcher();
  void readRunsElsewhere();
  void takeLiveRunNotices();
  struct RunsElsewhere {
    std::vector<ui::LiveDisplay> displays;
    Receiver<bool> changed;
    std::unique_ptr<ConfigWatcher> watcher;
  } elsewhere_;

  // Ending the program (quit_wiring.cpp).
  void showQuitPrompt();
  // Applies worker events until every run has reported its end or
  // `deadline` passes, stopping runs that start meanwhile.
  void awaitRunsEnded(std::chrono::steady_clock::time_point deadline);
  bool quit_requested_ = false;

  // Settings, releases and the restart (settings_wiring.cpp,
  // update_wiring.cpp).
  void startStartupUpdateCheck();
  void applyUpdateSampleSwitch(const EnvReader& env);
  void drainUpdateEvents();
  void showSettingsWindow();
  void showUpdateWindow();
  void applyRestartEnded(const RestartEnded& ended);
  void beginRestart();
  // Each frame: a restart waiting for runs starts once none is left.
  void continuePendingRestart();
  void applyRestartAnswer(const ui::QuitPromptAction& answer);
  // True, with a log line, when the job's run or restore is refused
  // because the program is restarting.
  bool refusedWhileRestarting(const std::string& job_id);

  // Jobs that run automatically (automatic_runs_wiring.cpp).
  void startAutomaticRuns();
  void takeAutomaticRunsReports();
  // Installs, updates or removes a job's timer after a save or deletion.
  void changeJobTimer(const std::optional<BackupJob>& before, const std::optional<BackupJob>& after);
  void reactivateJobTimer(const std::string& job_id);
  ui::AutomaticRunsSupport automaticRunsSupport() const;
  bool focus_lost_ = false;  // the main window had lost the focus in the last frame

  // job editor (job_editor_wiring.cpp)
  void applyJobEditorSample();
  void openNewJobEditor();
  void openJobEditorFor(const std::string& job_id);
  void takeFolderAnswer();
  void showJobEditorWindow();
  void applyJobEditorAction(const ui::JobEditorAction& action);
  std::optional<ui::SourceFolderCheck> source_check_;  // of the editor's source path

  // remotes (remotes_wiring.cpp)
  void refreshRemoteDisplays();
  void listRemotesNow();
  void startRemoteChecks(const std::string& name);
  bool applyRemoteEvent(const WorkerEvent& event);
  void drawRemotesPage();
  void showRemotesWindow();
  void applyRemotesWindowAction(const ui::RemotesWindowAction& action);
  void stopRemoteCreation();
  // At the end: stops a running creation and waits (briefly) for its worker
  // to take away the section the attempt wrote.
  void endRemoteCreation();
  void takeRemoteListing();
  void applyRemoteTested(const WorkerEvent::RemoteTested& tested);
  struct RemoteWork {
    std::vector<ui::RemoteDisplay> displays;  // as the pages show `remotes`
    std::optional<std::string> creating;  // name of the remote whose creation runs
    // Listings run on a worker; only the latest asked is taken. After it,
    // every listed remote is tested, or only `test_one`.
    struct Listing {
      std::pair<Sender<RemoteListing>, Receiver<RemoteListing>> channel = makeChannel<RemoteListing>();
      std::uint64_t serial = 0;
      bool test_all = false;
      std::optional<std::string> test_one;
      std::vector<std::string> asked_tests;  // tests the user asked for: their success is told
    } listing;
  } remotes_;

  // Deleting a job and putting it back (job_deletion_wiring.cpp).
  // Once the undo time is over, the notice goes.
  void expireJobDeletion();
  struct Deletion {
    // The job last deleted, while it can still be put back.
    struct DeletedJob {
      BackupJob job;
      std::optional<std::string> previous_id;  // of the job before it in the list; none: it was first
      std::vector<BackupJob> stored_before;     // jobs.json's list before the delete
      std::optional<std::string> bytes_before;  // jobs.json's bytes before the delete
      std::optional<std::string> bytes_after;   // and right after it
      std::chrono::steady_clock::time_point until;
    };
    std::optional<DeletedJob> job;
    std::optional<ui::DeletedJobNotice> notice;
    std::vector<ui::DeletedPlace> places;  // the deleted cards' rows, oldest first
    std::shared_ptr<void> repaint;          // one repaint when the undo time ends
  } deletion_;

  // The job list and jobs.json, followed by a watcher.
  // Takes `stored` as the job list, keeping this window's runs running.
  void adoptStoredJobs(std::vector<BackupJob> stored);
  void reloadRunHistory();
  void startJobsWatcher();
  Receiver<bool> jobs_changed_;  // the watcher's notices
  std::unique_ptr<ConfigWatcher> jobs_watcher_;

  // Saves that failed (save_wiring.cpp): each file's error, and what the
  // window holds that its file does not.
  void noteSaveOutcome(const std::filesystem::path& file, std::error_code error);
  void noteJobsSaved(const std::vector<BackupJob>& written, std::error_code error);
  // jobs.json was found unreadable and left as it is: the notice and the
  // log say so; what the window changed since the file was last read waits
  // to be saved, but no run's result (those stay in the history).
  void noteJobsFileKept(const std::vector<BackupJob>& written, const std::optional<std::filesystem::path>& copy,
                        bool run_result);
  // The jobs changed here and not yet saved, laid over a list read from
  // jobs.json: the window keeps showing them.
  void applyUnsavedJobs(std::vector<BackupJob>& stored) const;
  // The runs not yet written, laid over the history read from disk.
  void applyUnsavedRuns();
  // Writes a job's runs that are not on disk yet, oldest first.
  void writeUnsavedRuns(const std::string& job_id);
  void refreshSaveNotice();
  // The notice at the top of the page, when shown; true on "Tentar novamente".
  bool drawSaveNotice();
  struct Saves {
    // The jobs as jobs.json held them when it was last read or written.
    std::vector<BackupJob> readable_jobs;
    std::map<std::string, std::error_code> errors;                  // by file path
    std::map<std::string, std::optional<BackupJob>> unsaved_jobs;   // by id; none: removed
    bool unsaved_settings = false;
    struct UnsavedRuns {
      std::string job_name;
      std::vector<RunRecord> runs;  // oldest first
    };
    std::map<std::string, UnsavedRuns> unsaved_runs;  // by job id
  } saves_;

  // preview (preview_wiring.cpp)
  void takePreviewReports();
  void showPreviewPanel();
  void stopPreview();
  struct PreviewRun {
    std::shared_ptr<std::atomic<bool>> stop;  // the shown preview's request's
    std::pair<PreviewSender, Receiver<PreviewReport>> reports = makeChannel<PreviewReport>();
    std::uint64_t serial = 0;  // of the preview the window shows
  } preview_;

  // restore panel (restore_wiring.cpp)
  void takeRestoreReports();
  void showRestorePanel();
  void applyRestorePanelAction(const ui::RestorePanelAction& action);
  void listRestoreFolder(const std::string& folder);
  void listRestoreVersions();
  void stopRestoreListings();
  const BackupJob* restoreJob() const;
  std::string restoreRclonePath() const;
  RestoreRequest restoreRequestFromPanel() const;
  // Only the answers of the latest listing, versions listing and dry run
  // asked are taken (0: none awaited).
  struct RestoreChannels {
    std::pair<BrowseSender, BrowseReceiver> listings = makeChannel<BrowseBatch>();
    std::pair<KeptVersionsSender, Receiver<KeptVersionsReport>> versions = makeChannel<KeptVersionsReport>();
    std::pair<RestorePlanSender, Receiver<RestorePlanReport>> plans = makeChannel<RestorePlanReport>();
    // Listed entries not yet in the panel: a large folder is merged a few
    // thousand entries a frame, so that no frame stalls while it fills in.
    std::deque<BrowseBatch> listed;
    std::uint64_t serial = 0;  // the last one given out
    std::uint64_t listing_serial = 0;
    std::uint64_t versions_serial = 0;
    std::uint64_t plan_serial = 0;
    bool choosing_folder = false;  // the folder chooser answers the panel
  } restore_;
};

// The notification for the end of a run: the job's name and the result,
// the duration and the amount transferred; a failure is urgent.
platform::DesktopNotification runEndedNotification(std::string_view job_name,
                                                   const WorkerEvent::JobFinished& finished);

// Decodes the embedded logo (nothing when it does not decode).
std::optional<platform::RgbaImage> loadWindowIcon();

}  // namespace quelmira
