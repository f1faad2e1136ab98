#pragma once
// The jobs page (summary cards, active transfer, search and filters, job
// cards, empty state, the undo notice of a deleted job), with the live
// output panel under it.

#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/jobs_store.hpp"
#include "model/model.hpp"
#include "ui/job_display.hpp"
#include "ui/main_window.hpp"
#include "ui/theme.hpp"

namespace quelmira::ui {

enum class ModeFilter { All, Copy, Sync };

struct JobsPageState {
  std::string search_text;
  ModeFilter mode_filter = ModeFilter::All;
  // measured layout, remembered between frames
  float summary_height = 0.0f;
  // In points, by the rows under the paths: none, the last run or the
  // automatic run's row, both.
  float card_height[3] = {0.0f, 0.0f, 0.0f};
  friend bool operator==(const JobsPageState&, const JobsPageState&) = default;
};

struct JobsPageInput {
  const std::vector<BackupJob>& jobs;
  std::span<const RemoteDisplay> remotes;
  const std::optional<RcloneSummary>& rclone;
  const LiveDisplay* live = nullptr;  // the live panel's run; nullptr: no run reports progress
  const std::deque<std::string>& log;
  bool rclone_checking = false;  // the look-up of rclone has not answered yet
  // Each job's recent runs, oldest first; shown when the pointer rests on
  // the card's status.
  const std::map<std::string, std::vector<RunRecord>>* history = nullptr;
  const JobsFileNotice* notice = nullptr;
  // Sample jobs of a first start that never ran here: their cards say so
  // instead of showing the sample's made-up last run.
  std::span<const std::string> sample_ids = {};
  const DeletedJobNotice* deleted = nullptr;  // shown until undone or timed out
  // Runs other processes (the timer, the command line) report: shown on
  // their cards as this window's own, "Interromper" included.
  std::span<const LiveDisplay> elsewhere = {};
  // The rows of jobs that run automatically, by job id.
  const std::map<std::string, AutomaticRunDisplay>* automatic = nullptr;
  std::span<const DeletedPlace> deleted_places = {};  // oldest first
  // This window's runs, each with its latest progress, shown on their
  // cards (`live` is one of them).
  std::span<const LiveDisplay> live_runs = {};
};

struct JobsPageAction {
  std::optional<std::string> run;
  std::optional<std::string> edit;
  std::optional<std::string> delete_job;
  std::optional<std::string> cancel;
  std::optional<std::string> preview;  // "Simular" on a card
  std::optional<std::string> restore;  // "Restaurar" on a card: its restore panel
  std::optional<std::string> reactivate;  // "Reativar" on a card's automatic-run warning
  bool new_job = false;
  bool cancel_all = false;
  bool dismiss_notice = false;
  bool undo_delete = false;  // "Desfazer" on the deletion notice or the deleted card's row
  float deleted_card_height = 0.0f;  // with delete_job: that card's height in points
  bool deleted_rows_left = false;    // the pointer is off the deleted cards' rows and the cards after them
  friend bool operator==(const JobsPageAction&, const JobsPageAction&) = default;
};

// Lower-cased (model/utf8.hpp), trimmed form of the search text.
std::string prepareQuery(std::string_view search_text);
bool jobMatches(const BackupJob& job, ModeFilter filter, std::string_view prepared_query);

JobsPageAction drawJobsPage(JobsPageState& state, const ThemePalette& palette, const JobsPageInput& input);

}  // namespace quelmira::ui
