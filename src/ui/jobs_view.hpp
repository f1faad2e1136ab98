#pragma once
// The jobs page (summary cards, active transfer, search and filters, job
// cards, empty state, the undo notice of a deleted job), the live output
// panel under it and the logs page.

#include <cstdint>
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
  std::uint64_t stalled_seconds = 0;  // how long nothing has moved
  bool restore = false;               // a restore from the job's backup, not a run
  friend bool operator==(const LiveView&, const LiveView&) = default;
};

// The row of a job that runs automatically: when its timer runs next, or
// what is wrong with the timer (missing, disabled, failed, pointing at a
// program that moved), with "Reativar" when rewriting it can help.
struct AutomaticRunView {
  std::optional<DateTime> next_run;    // local time
  std::optional<std::string> problem;  // a sentence; shown as a warning
  bool can_reactivate = false;
  friend bool operator==(const AutomaticRunView&, const AutomaticRunView&) = default;
};
// "Próxima execução: 17/12 02:00".
std::string nextRunText(const DateTime& when);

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

// Start-up found jobs.json unreadable and shows the sample jobs instead;
// or, with `kept_as_is`, a change found it unreadable later (the user saved
// it with a mistake): it is left as it is, and until it can be read again a
// run's result goes to the history only.
struct JobsFileNotice {
  std::optional<std::string> copy_path;  // where its bytes were kept; none: left as it was
  bool kept_as_is = false;
  friend bool operator==(const JobsFileNotice&, const JobsFileNotice&) = default;
};

// A job just deleted, which "Desfazer" can still put back.
struct DeletedJobNotice {
  std::string job_name;
};
// The place of a card just deleted, kept as a row "Rotina '<nome>' excluída
// —" (with "Desfazer" on the latest deletion's row) `card_height` points
// high, before the card of `next_id` (at the end of the list when absent or
// not listed). The rows stay while the pointer is on them or on the cards
// after them, so that nothing moves under the pointer: a second click meant
// for a trash icon lands on nothing. The page asks for `deleted_rows_left`
// once the pointer is elsewhere.
struct DeletedPlace {
  std::string job_name;
  std::optional<std::string> next_id;
  float card_height = 0.0f;
  bool undoable = false;
  friend bool operator==(const DeletedPlace&, const DeletedPlace&) = default;
};
// "Rotina '<nome>' excluída —", followed on the notice by its "Desfazer"
// button.
std::string deletedJobText(std::string_view job_name);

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
  // Sample jobs of a first start that never ran here: their cards say so
  // instead of showing the sample's made-up last run.
  std::span<const std::string> sample_ids = {};
  const DeletedJobNotice* deleted = nullptr;  // shown until undone or timed out
  // Runs other processes (the timer, the command line) report: shown on
  // their cards as this window's own, "Interromper" included.
  std::span<const LiveView> elsewhere = {};
  // The rows of jobs that run automatically, by job id.
  const std::map<std::string, AutomaticRunView>* automatic = nullptr;
  std::span<const DeletedPlace> deleted_places = {};  // oldest first
};

// How many of a job's runs the status tooltip lists, newest first.
inline constexpr std::size_t kRunsOnCard = 5;
// One run as the tooltip lists it: "15/12 22:05 - Sucesso - 12.5 MB, 14
// arquivo(s), 1min 05s, verificado em 2s" (", verificado (conteúdo) em
// 2s" ... after what the check compared), "15/12 22:05 - Concluído com 2
// erro(s) - 12.5 MB, 14 arquivo(s), 1min 05s", "15/12 22:05 - Interrompido"
// or "15/12 22:05 - Falha - <first error line>".
std::string runSummaryLine(const RunRecord& run);
// The colour of a run's result: success green, errors amber, failure red,
// an interruption neutral.
Colour resultColour(RunResult result, const ThemePalette& palette);

// What a card's status shows: "Concluído com Sucesso" (when `verified`,
// verifiedStatusText of what was `compared`), "Concluído com N erro(s)",
// "Falha", "Interrompido",
// "Aguardando disparo", "Em Execução"; a card whose run is live shows
// "Executando..." or, once it has stalled, the stalled notice.
struct StatusLook {
  const char* glyph = nullptr;
  std::string text;
  Colour colour;
};
// A verified success: "Concluído com Sucesso · Verificado", "Verificado
// (tamanho e data)", "Verificado (conteúdo)".
std::string verifiedStatusText(RunVerification::Compared compared);
StatusLook statusLook(const JobStatus& status, bool verified, const LiveView* live, const ThemePalette& palette,
                      RunVerification::Compared compared = RunVerification::Compared::Hashes);
inline constexpr std::string_view kSampleCardText = "Exemplo — edite antes de executar";

// A run counts as stalled once nothing has moved for this long.
inline constexpr std::uint64_t kStalledNoticeSeconds = 120;
// "Sem progresso há N min" for a run stalled that long, else nothing.
std::optional<std::string> stalledNotice(std::uint64_t stalled_seconds);

struct JobsPageAction {
  std::optional<std::string> run;
  std::optional<std::string> edit;
  std::optional<std::string> delete_job;
  std::optional<std::string> cancel;
  std::optional<std::string> preview;  // "Simular" on a card
  std::optional<std::string> restore;  // "Restaurar" on a card: its restore view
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
