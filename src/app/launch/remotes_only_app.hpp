#pragma once
// The remotes-only launch mode: the remotes window alone with the sample
// remote, always in the dark look. Refresh, test, delete, connect and close
// are shown but not carried out: rclone never runs and the window closes
// only through the window manager.

#include <vector>

#include "app/app_host.hpp"
#include "rclone/remotes.hpp"
#include "ui/remotes_window.hpp"

namespace quelmira {

class RemotesOnlyApp {
 public:
  explicit RemotesOnlyApp(AppHost& host);
  void frame();

  ui::RemotesForm form;
  std::vector<RemoteInfo> remotes;
};

}  // namespace quelmira
