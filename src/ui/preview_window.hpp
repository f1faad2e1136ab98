#pragma once
// The preview window's body: what a run of one job would copy, update and
// delete, as a dry run of its command reports it, while it runs and after.

#include <string>

#include "rclone/preview.hpp"
#include "ui/theme.hpp"

namespace quelmira::ui {

struct PreviewWindowState {
  bool open = false;
  PreviewReport report;  // the latest report of the preview shown
  bool show_copy = true;
  bool show_update = true;
  bool show_delete = true;
};

struct PreviewWindowAction {
  bool stop = false;   // "Interromper" while the preview runs
  bool close = false;  // "Fechar" or the header's close
};

// "1.234" style count, as the window shows it.
std::string countText(std::uint64_t n);

PreviewWindowAction showPreviewWindow(PreviewWindowState& state, const ThemePalette& palette);

}  // namespace quelmira::ui
