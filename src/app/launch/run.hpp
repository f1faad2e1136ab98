#pragma once
// Start-up of the program: launch mode, window description and icon, the
// shell with its fonts, the application object and the event loop.

#include <functional>

#include "app/backup_app.hpp"
#include "app/launch/launch_mode.hpp"
#include "platform/shell.hpp"

namespace quelmira {

// Called after every frame of the main window (measurements and test
// tools use it; the program passes nothing). Returns true when it changed
// the application's state, so that another frame follows at once.
using AfterFrame = std::function<bool(BackupApp&, platform::Shell&)>;

// Returns the process exit status: 0 when the window was closed, 1 (after
// writing "Error: ..." to standard error) when no window could be opened.
// SIGTERM, SIGINT and SIGHUP close the window as the program's own quit
// does. Before returning, every run is stopped and its result written
// (BackupApp::shutDown); when worker threads are still running then, the
// process ends here instead of returning.
int runApplication(const EnvReader& env, const AfterFrame& after_frame = {});

}  // namespace quelmira
