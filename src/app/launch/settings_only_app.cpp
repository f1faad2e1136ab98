#include "app/launch/settings_only_app.hpp"

#include "model/storage.hpp"
#include "ui/fonts.hpp"

namespace quelmira {

SettingsOnlyApp::SettingsOnlyApp(AppHost& host) {
  if (currentFonts().empty()) setCurrentFonts(buildFonts(host.fontAtlas()));
  host.applyStyle(ResolvedTheme::Dark);
  state.working = loadSettings();
  state.open = true;
}

void SettingsOnlyApp::frame() {
  // Save, check and close are shown but not carried out.
  (void)ui::showSettingsWindow(state);
}

}  // namespace quelmira
