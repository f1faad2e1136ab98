#include "app/launch/remotes_only_app.hpp"

#include "app/launch/remote_sample.hpp"
#include "ui/fonts.hpp"

namespace quelmira {

RemotesOnlyApp::RemotesOnlyApp(AppHost& host) {
  if (currentFonts().empty()) setCurrentFonts(buildFonts(host.fontAtlas()));
  host.applyStyle(ResolvedTheme::Dark);
  form.open = true;
  remotes = {sampleRemote()};
}

void RemotesOnlyApp::frame() {
  // Nothing runs here, so a connect request stays "in progress" until its
  // own cancel button is pressed.
  const ui::RemotesWindowAction action = ui::showRemotesWindow(form, remotes, std::nullopt);
  if (action.cancel_creation) form.creating = false;
}

}  // namespace quelmira
