#include "app/run.hpp"

#include <cstdio>
#include <memory>
#include <thread>
#include <variant>

#include "app/shell_host.hpp"
#include "ui/fonts.hpp"

namespace quelmira {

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
  // The single-window modes' own application objects come with their
  // windows; until then every mode shows the main application.
  BackupApp app(host, env);
  shell->run([&] {
    app.frame();
    if (after_frame) after_frame(app, *shell);
  });
  return 0;
}

}  // namespace quelmira
