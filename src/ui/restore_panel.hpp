#pragma once
// The restore panel: a modal panel over the main window for one job's
// backup. It browses the job's destination (its latest state) or one of
// its kept versions folder by folder, lets the user tick files and folders
// (the ticks are relative paths, so they survive moving between folders),
// choose where they go (a new folder, or the job's source folder), and
// restore them: a dry run first says what would happen and asks to
// confirm, then the restore's live progress and its result are shown.
//
// The body is a pure function of its state: listings, the dry run and the
// restore itself are carried out by the application from the action
// record it returns (app/restore_wiring.cpp).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/jobs_store.hpp"
#include "rclone/browse.hpp"
#include "rclone/restore.hpp"
#include "ui/job_display.hpp"
#include "ui/theme.hpp"

namespace quelmira::ui {

// One kept version as the "Versões" list shows it.
struct RestoreVersionRow {
  std::string stamp;  // the dated folder's name
  std::string label;  // "16/12/2026 03:44"
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  bool counted = false;
  friend bool operator==(const RestoreVersionRow&, const RestoreVersionRow&) = default;
};

enum class RestoreStage {
  Choosing,    // browsing and ticking
  Planning,    // the dry run is on its way
  Confirming,  // its answer is shown, with "Confirmar" / "Cancelar"
  Running,     // the restore runs
  Finished,    // its result is shown
};

struct RestorePanelState {
  bool open = false;
  std::string job_id;
  std::string job_name;
  std::string destination;  // "remote:path", as the job names it
  std::string source_path;  // the job's source folder
  bool keeps_versions = false;

  // What is browsed: the latest state, or the version `version` (its
  // stamp) once one is chosen from the list "Versões" shows.
  bool versions_tab = false;
  std::optional<std::string> version;
  std::string version_label;
  std::vector<RestoreVersionRow> versions;
  bool versions_listing = false;
  std::string versions_error;

  // The folder shown, relative to what is browsed ("" is its top), and
  // its entries, folders first.
  std::string folder;
  BrowseEntries entries;
  bool listing = false;
  std::string listing_error;         // the catalogue's sentence
  std::string listing_error_detail;  // rclone's own text, on hover
  int cursor = 0;                    // the row the keyboard is on
  bool focus_cursor = false;         // give the keyboard to the cursor row in the next frame

  // Ticked paths relative to what is browsed, each with whether it is a
  // folder; a ticked folder brings everything inside it.
  std::map<std::string, bool> ticked;
  bool select_all = false;  // the whole backup

  // Where the files go.
  bool into_source = false;
  std::string new_folder;
  bool replace_newer = false;

  RestoreStage stage = RestoreStage::Choosing;
  RestorePlan plan;                  // the dry run's answer (Confirming)
  bool confirm_highlighted = false;  // the keyboard's choice in the question
  std::optional<RunRecord> result;   // Finished
  // Measured layout, remembered between frames: the height (pixels) of
  // what is drawn below the list.
  float below_height = 0.0f;
};

struct RestorePanelAction {
  bool close = false;  // "Fechar", the header's close or Escape
  std::optional<std::string> open_folder;  // a folder to list, relative to what is browsed
  bool show_latest = false;                // "Estado mais recente"
  bool show_versions = false;              // "Versões": the list of kept versions
  std::optional<std::string> open_version;  // a version's stamp chosen from that list
  bool choose_folder = false;              // "Escolher..." beside the new folder
  bool plan = false;                       // "Restaurar": the dry run first
  bool confirm = false;                    // "Confirmar" in the question
  bool cancel_confirm = false;             // "Cancelar" in the question (or Escape)
  bool stop = false;                       // "Interromper" while the restore runs
  friend bool operator==(const RestorePanelAction&, const RestorePanelAction&) = default;
};

// A path inside the browsed tree: "" + "a" = "a", "x/y" + "a" = "x/y/a".
std::string joinRelative(const std::string& folder, const std::string& name);
// The folder above `folder` ("" above a top-level folder and above "").
std::string parentFolder(const std::string& folder);
// True when `path` or a folder above it is ticked.
bool tickedOrInside(const std::map<std::string, bool>& ticked, const std::string& path);

// Draws the panel while `state.open`, centred over the main window, at
// most 780 x 680 points. `live` is the restore's latest progress, when it
// reports any.
RestorePanelAction showRestorePanel(RestorePanelState& state, const ThemePalette& palette, const LiveDisplay* live);

}  // namespace quelmira::ui
