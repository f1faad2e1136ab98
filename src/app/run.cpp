#include "app/run.hpp"

#include <cstdio>
#include <memory>
#include <thread>
#include <type_traits>
#include <variant>

#include "app/job_editor_only_app.hpp"
#include "app/remotes_only_app.hpp"
#include "app/settings_only_app.hpp"
#include "app/shell_host.hpp"
#include "app/update_only_app.hpp"
#include "ui/fonts.hpp"

namespace quelmira {
namespace {

// A single-window mode: its application object draws its window's body
// every frame until the window manager closes the window.
template <typename App>
int runSingleWindow(platform::Shell& shell, AppHost& host) {
  App app(host);
  shell.run([&] {
    // An application object whose frame reports changes made after drawing
    // gets its follow-up frame for them; otherwise the picture decides.
    if constexpr (std::is_same_v<decltype(app.frame()), bool>) {
      return app.frame();
    } else {
      app.frame();
      return false;
    }
  });
  return 0;
}

}  // namespace

int runApplication(const EnvReader& env, const AfterFrame& after_frame) {
  const LaunchMode mode = selectLaunchMode(env);
  platform::WindowSpec spec = windowSpecFor(mode);
  if (auto icon = loadWindowIcon()) spec.icon = std::make_shared<const platform::RgbaImage>(std::move(*icon));

  // The font atlas is baked while the display and the window come up.
  auto atlas = std::make_shared<ImFontAtlas>();
  std::thread bake([atlas] { prepareFonts(*atlas); });
  auto opened = platform::Shell::open(spec, atlas);
  bake.join();
  if (auto* error = std::get_if<std::string>(&opened)) {
    std::fprintf(stderr, "Error: %s\n", error->c_str());
    return 1;
  }
  std::unique_ptr<platform::Shell> shell = std::move(std::get<std::unique_ptr<platform::Shell>>(opened));
  ShellHost host(*shell);
  switch (mode) {
    case LaunchMode::SettingsOnly: return runSingleWindow<SettingsOnlyApp>(*shell, host);
    case LaunchMode::UpdateOnly: return runSingleWindow<UpdateOnlyApp>(*shell, host);
    case LaunchMode::JobEditorOnly: return runSingleWindow<JobEditorOnlyApp>(*shell, host);
    case LaunchMode::RemotesOnly: return runSingleWindow<RemotesOnlyApp>(*shell, host);
    case LaunchMode::Main: break;
  }
  BackupApp app(host, env);
  shell->run([&] {
    const bool changed = app.frame();
    if (after_frame) after_frame(app, *shell);
    return changed;
  });
  return 0;
}

}  // namespace quelmira
