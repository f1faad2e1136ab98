#include "app/launch/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <type_traits>
#include <variant>

#include "app/launch/job_editor_only_app.hpp"
#include "app/launch/remotes_only_app.hpp"
#include "app/launch/settings_only_app.hpp"
#include "app/shell_host.hpp"
#include "app/launch/update_only_app.hpp"
#include "model/worker_threads.hpp"
#include "platform/display_lost.hpp"
#include "platform/display_scale.hpp"
#include "platform/heap.hpp"
#include "platform/system_fonts.hpp"
#include "platform/termination_signals.hpp"
#include "ui/fonts.hpp"
#include "updater/program_start.hpp"
#include "updater/start_guard.hpp"

namespace quelmira {
namespace {

// A single-window mode: its application object draws its window's body
// every frame until the window manager closes the window.
template <typename App>
int runSingleWindow(platform::Shell& shell, AppHost& host, const platform::TerminationSignals* signals) {
  App app(host);
  shell.run([&] {
    // An application object whose frame reports changes made after drawing
    // gets its follow-up frame for them; otherwise the picture decides.
    bool changed = false;
    if constexpr (std::is_same_v<decltype(app.frame()), bool>) {
      changed = app.frame();
    } else {
      app.frame();
    }
    // A restart after an update waits for the first window on screen.
    if (shell.framesPresented() > 0) confirmStarted();
    if (signals && signals->received()) shell.requestClose();
    return changed;
  });
  return 0;
}

// The shell's font baker: what the atlas no longer needs goes back to the
// system (see platform/heap.hpp).
void bakeFonts(ImFontAtlas& atlas, float scale) {
  prepareFonts(atlas, scale);
  platform::releaseFreeHeap();
}

int runMode(const EnvReader& env, const AfterFrame& after_frame, platform::TerminationSignals* signals) {
  const LaunchMode mode = selectLaunchMode(env);
  platform::WindowSpec spec = windowSpecFor(mode);
  if (auto icon = loadWindowIcon()) spec.icon = std::make_shared<const platform::RgbaImage>(std::move(*icon));

  setCjkFallbackFontReader(platform::readCjkFallbackFont);
  auto opened = platform::Shell::open(spec, bakeFonts, applyBaseStyle, platform::scaleOverride(env));
  if (auto* error = std::get_if<std::string>(&opened)) {
    std::fprintf(stderr, "Error: %s\n", error->c_str());
    return 1;
  }
  std::unique_ptr<platform::Shell> shell = std::move(std::get<std::unique_ptr<platform::Shell>>(opened));
  // A signal wakes the loop; the frame it brings sees it.
  if (signals) signals->onSignal(shell->repaintHandle());
  ShellHost host(*shell);
  switch (mode) {
    case LaunchMode::SettingsOnly: return runSingleWindow<SettingsOnlyApp>(*shell, host, signals);
    case LaunchMode::UpdateOnly: return runSingleWindow<UpdateOnlyApp>(*shell, host, signals);
    case LaunchMode::JobEditorOnly: return runSingleWindow<JobEditorOnlyApp>(*shell, host, signals);
    case LaunchMode::RemotesOnly: return runSingleWindow<RemotesOnlyApp>(*shell, host, signals);
    case LaunchMode::Main: break;
  }
  BackupApp app(host, env);
  // Closing the window while runs are active asks first; a termination
  // signal ends the program as "Interromper e sair" does, without asking.
  shell->setCloseFilter([&] { return app.allowClose(); });
  shell->run([&] {
    bool changed = app.frame();
    if (shell->framesPresented() > 0) confirmStarted();
    if (after_frame && after_frame(app, *shell)) changed = true;
    if (app.quitRequested() || (signals && signals->received())) shell->requestClose();
    return changed;
  });
  app.shutDown();
  return 0;
}

}  // namespace

int runApplication(const EnvReader& env, const AfterFrame& after_frame) {
  // Before any thread starts, so that a signal never meets the default
  // action (which would leave the runs' results unwritten).
  std::unique_ptr<platform::TerminationSignals> signals = platform::TerminationSignals::install();
  platform::keepLargeBlocksInHeap();
  // A session that ends takes the display with it: not the program's
  // failure, so a new version on trial is not put back for it.
  platform::setDisplayLostHook([] { markCleanRun(); });
  const int status = runMode(env, after_frame, signals.get());
  signals.reset();
  // The window was closed: a normal end for the start-up guard.
  markCleanRun();
  // A worker still running (a release check waiting on the network, a run
  // that ignored every stop) must not meet the static objects that exit
  // destroys: the process ends here without destroying them. Its rclone,
  // if any, dies with the process.
  if (liveWorkerThreads() > 0) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}

}  // namespace quelmira
