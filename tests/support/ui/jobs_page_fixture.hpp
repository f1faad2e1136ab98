#pragma once
// The jobs page in the headless driver, with two jobs, for the tests of
// the page and of the parts it draws.

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/jobs_page.hpp"
#include "ui/main_window.hpp"
#include "ui_driver.hpp"

namespace quelmira::ui {

class JobsPageTest : public ::testing::Test {
 protected:
  // A job from ~/Documentos to gdrive.
  static BackupJob job(std::string id, std::string name, BackupMode mode,
                       std::string remote_path = "Backups/Documentos") {
    BackupJob j;
    j.id = std::move(id);
    j.name = std::move(name);
    j.source_path = "~/Documentos";
    j.remote_name = "gdrive";
    j.remote_path = std::move(remote_path);
    j.mode = mode;
    return j;
  }

  void SetUp() override {
    jobs = {job("job-1", "Documentos", BackupMode::Copy), job("job-2", "Projetos", BackupMode::Sync, "Backups/Codigo")};
    driver.setBody([this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(840, 720));
      ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
      JobsPageInput input{jobs,    remotes, rclone, live ? &*live : nullptr, log, false, &history, nullptr,
                          samples, deleted ? &*deleted : nullptr};
      input.live_runs = live_runs;
      const JobsPageAction a = drawJobsPage(state, palette, input);
      if (!(a == JobsPageAction{})) action = a;
      if (a.delete_job && apply_deletions) {
        std::erase_if(jobs, [&](const BackupJob& j) { return j.id == *a.delete_job; });
        ++deletions;
      }
      ImGui::End();
    });
    driver.frames(2);
  }

  testing::UiDriver driver;
  JobsPageState state;
  ThemePalette palette = darkPalette();
  std::vector<BackupJob> jobs;
  std::vector<RemoteDisplay> remotes;
  std::optional<RcloneSummary> rclone = RcloneSummary{"rclone v1.68.2", false};
  std::optional<LiveDisplay> live;
  std::vector<LiveDisplay> live_runs;  // this window's runs (`live` among them)
  std::deque<std::string> log;
  JobsPageAction action;
  std::map<std::string, std::vector<RunRecord>> history;
  std::vector<std::string> samples;
  std::optional<DeletedJobNotice> deleted;
  bool apply_deletions = false;  // a delete takes the card away at once, as the window does
  int deletions = 0;
};

}  // namespace quelmira::ui
