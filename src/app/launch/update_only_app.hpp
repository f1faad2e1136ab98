#pragma once
// The update-only launch mode: the update window alone, offering the sample
// release, always in the dark look, and for a copy the system manages its
// notice in place of the install button, as the main program shows it. No
// download, ignore or restart is carried out; the window closes only
// through the window manager.

#include "app/app_host.hpp"
#include "ui/update_window.hpp"
#include "updater/updater_config.hpp"

namespace quelmira {

class UpdateOnlyApp {
 public:
  explicit UpdateOnlyApp(AppHost& host, const UpdaterConfig& updater = builtInUpdaterConfig());
  void frame();

  ui::UpdateWindowState state;
  std::optional<std::string> system_managed;  // why the system updates this copy
};

}  // namespace quelmira
