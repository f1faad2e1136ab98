#include "app/launch/update_only_app.hpp"

#include "app/launch/update_sample.hpp"
#include "ui/fonts.hpp"

namespace quelmira {

UpdateOnlyApp::UpdateOnlyApp(AppHost& host, const UpdaterConfig& updater)
    : system_managed(systemManagedReason(updater)) {
  if (currentFonts().empty()) setCurrentFonts(buildFonts(host.fontAtlas()));
  host.applyStyle(ResolvedTheme::Dark);
  state.info = sampleUpdateInfo(updater);
  state.status = ui::UpdateStatus::available(*state.info);
  state.open = true;
}

void UpdateOnlyApp::frame() {
  // Install, ignore, postpone and restart are shown but not carried out.
  (void)ui::showUpdateWindow(state.info, state.status, system_managed);
}

}  // namespace quelmira
