#pragma once
// The settings-only launch mode: the settings window alone, filled from the
// stored settings, always in the dark look. Nothing it does is saved and no
// release check runs; the window closes only through the window manager.

#include "app/app_host.hpp"
#include "ui/settings_window.hpp"

namespace quelmira {

class SettingsOnlyApp {
 public:
  explicit SettingsOnlyApp(AppHost& host);
  void frame();

  ui::SettingsEditorState state;
};

}  // namespace quelmira
