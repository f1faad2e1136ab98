#pragma once
// The preview panel: what a run of one job would copy, update and delete,
// as a dry run of its command reports it, while it runs and after. It is a
// modal panel over the main window (no window of its own to open, so a
// preview costs no more than its rclone).

#include <string>

#include "rclone/preview.hpp"
#include "ui/theme.hpp"

namespace quelmira::ui {

struct PreviewPanelState {
  bool open = false;
  PreviewReport report;  // the latest report of the preview shown
  bool show_copy = true;
  bool show_update = true;
  bool show_delete = true;
  // The preview stands before a first run: "Executar agora" beside
  // "Fechar" starts it.
  bool confirm_run = false;
};

struct PreviewPanelAction {
  bool stop = false;   // "Interromper" while the preview runs
  bool close = false;  // "Fechar", the header's close or Escape
  bool run_now = false;  // "Executar agora" (confirm_run only): the panel closes and the run starts
};

// "1.234" style count, as the panel shows it.
std::string countText(std::uint64_t n);

// Draws the panel while `state.open`, centred over the main window (whose
// controls it blocks), at most 640 x 600 points.
PreviewPanelAction showPreviewPanel(PreviewPanelState& state, const ThemePalette& palette);

}  // namespace quelmira::ui
