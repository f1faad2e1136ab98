#pragma once
// The jobs page (summary cards, active transfer, search and filters, job
// cards, empty state), the live output panel under it and the logs page.

#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/jobs_store.hpp"
#include "model/model.hpp"
#include "ui/main_window.hpp"
#include "ui/theme.hpp"

namespace quelmira::ui {

enum class ModeFilter { All, Copy, Sync };

// One entry of the remotes list as the pages show it.
struct RemoteView {
  std::string name;
  std::optional<std::string> used_text, total_text, free_text;
  bool quota_unavailable = false;  // the query ended without figures
};

// The last progress snapshot of a run, as the pages show it.
struct LiveView {
  std::string job_id;
  std::string job_name;
  std::string transferred_text;
  std::string speed_text;
  std::string eta_text;
  std::string current_file;
  float fraction = 0.0f;
};

struct JobsPageState {
  std::string search_text;
  ModeFilter mode_filter = ModeFilter::All;
  // measured layout, remembered between frames
  float summary_height = 0.0f;
  float card_height[2] = {0.0f, 0.0f};  // in points; without / with the last-run row
  friend bool operator==(const JobsPageState&, const JobsPageState&) = default;
};

// Start-up found jobs.json unreadable and shows the sample jobs instead.
struct JobsFileNotice {
  std::optional<std::string> copy_path;  // where its bytes were kept; none: left as it was
};

struct JobsPageInput {
  const std::vector<BackupJob>& jobs;
  std::span<const RemoteView> remotes;
  const std::optional<RcloneSummary>& rclone;
  const LiveView* live = nullptr;  // nullptr: no run reports progress
  const std::deque<std::string>& log;
  bool rclone_checking = false;  // the look-up of rclone has not answered yet
  // Each job's recent runs, oldest first; shown when the pointer rests on
  // the card's status.
  const std::map<std::string, std::vector<RunRecord>>* history = nullptr;
  const JobsFileNotice* notice = nullptr;
};

// How many of a job's runs the status tooltip lists, newest first.
inline constexpr std::size_t kRunsOnCard = 5;
// One run as the tooltip lists it: "15/12 22:05 - Sucesso - 12.5 MB, 14
// arquivo(s), 1min 05s" or "15/12 22:05 - Falha - <first error line>".
std::string runSummaryLine(const RunRecord& run);

struct JobsPageAction {
  std::optional<std::string> run;
  std::optional<std::string> edit;
  std::optional<std::string> delete_job;
  std::optional<std::string> cancel;
  std::optional<std::string> preview;  // "Simular" on a card
  bool new_job = false;
  bool cancel_all = false;
  bool dismiss_notice = false;
  friend bool operator==(const JobsPageAction&, const JobsPageAction&) = default;
};

// Lower-cased, trimmed form of the search text.
std::string prepareQuery(std::string_view search_text);
// Full Unicode lower case of UTF-8 text.
std::string toLowerUtf8(std::string_view text);
bool jobMatches(const BackupJob& job, ModeFilter filter, std::string_view prepared_query);

// "(43%)" for 0.426: whole percent, halves to even.
std::string percentText(float fraction);

JobsPageAction drawJobsPage(JobsPageState& state, const ThemePalette& palette, const JobsPageInput& input);

// The newest lines first, at most 12, in a collapsible section.
void drawLivePanel(const ThemePalette& palette, const std::deque<std::string>& log);

// The full console.
void drawLogsPage(const ThemePalette& palette, const std::deque<std::string>& log);

// Colour of one activity log line by its tag.
Colour lineColour(std::string_view line, const ThemePalette& palette);

}  // namespace quelmira::ui
