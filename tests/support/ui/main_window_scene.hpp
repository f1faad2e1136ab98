/*
 * Keeps everything the main window needs in one struct and redraws the whole window from it, so a
 * test changes fields between frames and reads back what the window returned. `crowded()` fills
 * the struct, `showScene()` hands its `draw()` to a driver, and each frame then leaves its actions
 * and scroll position in the fields. `draw()` stores the actions but carries none of them out: a
 * test that wants a click to take effect changes the fields itself.
 */
#pragma once
// The whole main window (header, sidebar, central page) drawn from the
// interface's functions as the application draws it, filled as people
// really fill it: 300 jobs, one with a long name and long paths, a run in
// progress, a remote, the notice of an unreadable jobs file and a log with
// long lines.

#include <imgui.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "ui/jobs_page.hpp"
#include "ui/logs_page.hpp"
#include "ui/main_window.hpp"
#include "ui_driver.hpp"

namespace quelmira::testing {

inline const std::string kLongName =
    "Backup completo dos documentos fiscais, contratos assinados e comprovantes do escritório central (2019 a 2025)";
// Also begins the longest log line in `crowded()`, so a change here alters both the first card and
// the log.
inline const std::string kLongSource =
    "/home/usuario/Documentos/Empresa/Departamento Financeiro/Contabilidade/Relatórios Anuais/2024/Fechamento do "
    "Exercício";
inline const std::string kLongRemotePath = "Backups/Empresa/Financeiro/Contabilidade/Relatorios-Anuais/2024/Fechamento";

struct MainWindowScene {
  ThemePalette palette = darkPalette();
  AppTheme theme = AppTheme::Dark;
  ui::MainLayoutState layout;
  ui::JobsPageState page;
  std::vector<BackupJob> jobs;
  std::vector<ui::RemoteDisplay> remotes;
  std::optional<ui::RcloneSummary> rclone = ui::RcloneSummary{"rclone v1.60.1-DEV", false};
  std::optional<ui::LiveDisplay> live;
  std::deque<std::string> log;
  std::optional<ui::JobsFileNotice> notice;
  std::vector<std::string> samples;  // sample jobs that never ran
  MainPage current = MainPage::Jobs;
  // What the last frame that returned anything returned, and where the
  // page was scrolled.
  ui::JobsPageAction action;
  ui::HeaderAction header;
  ui::SidebarAction sidebar;
  // Overwritten in every frame, unlike the actions above, which keep their last non-empty value
  // until a test clears them.
  float scroll_y = 0, scroll_max = 0;

  // The begin and end calls nest as ImGui windows do, so each end must stay in the reverse order
  // of its begin.
  void draw() {
    ui::beginMainWindow(palette);
    const ui::HeaderAction h = ui::drawHeader(layout, palette, ui::HeaderInput{std::nullopt, rclone, theme, false});
    // A frame without a click returns an empty action. Storing only the others lets a click's
    // result outlive the frames drawn after it.
    if (h.toggle_theme || h.open_settings) header = h;
    const ui::SidebarAction s = ui::drawSidebar(
        layout, palette, ui::SidebarInput{current, live ? std::optional(live->speed_text) : std::nullopt});
    if (s.new_job || s.navigate) sidebar = s;
    // The log page scrolls in a child window of its own, so the central area must not scroll too.
    // Begin and end have to get the same value.
    const bool scroll = current != MainPage::Logs;
    ui::beginCentralArea(layout, palette, scroll);
    if (current == MainPage::Logs) {
      ui::drawLogsPage(palette, log);
      ImGui::BeginChild("logs_scroll");  // reopened to read its scroll
    } else {
      // Built anew for each frame because it takes the addresses of the values inside `live` and
      // `notice`, which change when a test sets or resets them.
      const ui::JobsPageInput input{jobs, remotes, rclone, live ? &*live : nullptr, log, false, nullptr,
                                    notice ? &*notice : nullptr, samples};
      const ui::JobsPageAction a = ui::drawJobsPage(page, palette, input);
      if (a != ui::JobsPageAction{}) action = a;
    }
    // Both calls read ImGui's current window: the reopened child on the log page, the central area
    // otherwise. They must therefore come before that window is ended.
    scroll_y = ImGui::GetScrollY();
    scroll_max = ImGui::GetScrollMaxY();
    if (current == MainPage::Logs) ImGui::EndChild();
    ui::endCentralArea(scroll);
    ui::endMainWindow();
  }

  // Changes the palette and the header's theme together. The ImGui style stays as the UiDriver
  // constructor set it, so give the driver the same theme.
  void setTheme(ResolvedTheme t) {
    palette = t == ResolvedTheme::Dark ? darkPalette() : lightPalette();
    theme = t == ResolvedTheme::Dark ? AppTheme::Dark : AppTheme::Light;
  }

  // All texts derive from `n`: 7 gives the id "job-7", the name "Rotina 7", the source "~/pasta-7"
  // and the remote path "destino/7".
  static BackupJob job(int n, BackupMode mode) {
    BackupJob j;
    j.id = "job-" + std::to_string(n);
    j.name = "Rotina " + std::to_string(n);
    j.source_path = "~/pasta-" + std::to_string(n);
    j.remote_name = "gdrive";
    j.remote_path = "destino/" + std::to_string(n);
    j.mode = mode;
    return j;
  }

  static MainWindowScene crowded(ResolvedTheme t = ResolvedTheme::Dark) {
    MainWindowScene s;
    s.setTheme(t);
    BackupJob first = job(1, BackupMode::Sync);
    // The run in `s.live` carries the same id; change both together.
    first.id = "job-long";
    first.name = kLongName;
    first.source_path = kLongSource;
    first.remote_name = "nuvem-empresa-principal";
    first.remote_path = kLongRemotePath;
    first.last_run = nowLocal();
    first.last_transferred = "840 MB (320 arquivos)";
    first.last_status = JobStatus::failed("Backup de 'x' finalizado com código de erro 3");
    s.jobs.push_back(first);
    for (int i = 2; i <= 300; ++i) {
      // Even numbers sync and odd ones copy. Every third job (3, 6, up to 300) has succeeded; the
      // others keep the default status unless set below.
      BackupJob j = job(i, i % 2 ? BackupMode::Copy : BackupMode::Sync);
      if (i % 3 == 0) j.last_status = JobStatus::success(), j.last_run = nowLocal();
      s.jobs.push_back(j);
    }
    // Every result the cards can show, the widest counts included.
    s.jobs[3].last_status = JobStatus::completedWithErrors("Backup concluído com erros", 12345);
    // An index is one less than the job's number: `jobs[4]` is "job-5", which is no multiple of
    // three and so had no result yet.
    s.jobs[4].last_status = JobStatus::interrupted("Backup interrompido");
    s.jobs[1].last_run = nowLocal();
    s.jobs[1].last_transferred = "120 MB (14 arquivos)";
    s.samples = {s.jobs[1].id};
    s.remotes = {{"nuvem-empresa-principal", "142.8 GB", "200.0 GB", "57.2 GB", false}};
    s.live = ui::LiveDisplay{"job-long", kLongName, "12.5 MB / 1.2 GB", "1.0 MB/s", "00:20:31",
                          "Fechamento do Exercício/balanco.pdf", 0.42f, 150 * 60};
    s.notice = ui::JobsFileNotice{"/home/usuario/.config/quelmira-backup/jobs.unreadable-20261214-092301.json"};
    // Starting the seconds at 10 keeps them at two digits, from 10 to 39.
    for (int i = 0; i < 30; ++i) s.log.push_back("[08:40:" + std::to_string(10 + i) + "] arquivo-" + std::to_string(i) +
                                                 ".txt: Copied (new)");
    s.log.push_back("[08:41:00] " + kLongSource + "/balanco-patrimonial-consolidado-versao-final.pdf: Copied (new)");
    // A single log entry with a line break inside, which the entries above don't have.
    s.log.push_back("[08:41:01] Transferred: 1 MiB / 4 MiB, 25%\nChecks: 7 / 7, 100%");
    return s;
  }
};

// Draws `scene` every frame of `driver`, at `size`.
inline void showScene(UiDriver& driver, MainWindowScene& scene, ImVec2 size) {
  // Set in pixels as given: the driver's scale factor is not applied. It replaces the size from
  // the driver's constructor.
  driver.io().DisplaySize = size;
  // Holds the scene by reference, so the scene must live as long as the driver draws frames.
  driver.setBody([&scene] { scene.draw(); });
  // ImGui works out content sizes and scroll ranges from the frame before, so the first frame
  // alone would leave `scroll_max` out of date.
  driver.frames(3);
}

}  // namespace quelmira::testing
