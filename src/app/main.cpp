// Program entry: picks the launch mode, opens its window and runs the event
// loop until the window is closed.
#include <cstdio>
#include <memory>
#include <variant>

#include "app/app_host.hpp"
#include "app/backup_app.hpp"
#include "app/launch_mode.hpp"
#include "app/shell_host.hpp"
#include "platform/shell.hpp"

namespace quelmira {
namespace {

int run() {
  const EnvReader env = processEnvironment();
  const LaunchMode mode = selectLaunchMode(env);
  platform::WindowSpec spec = windowSpecFor(mode);
  if (auto icon = loadWindowIcon()) spec.icon = std::make_shared<const platform::RgbaImage>(std::move(*icon));

  auto opened = platform::Shell::open(spec);
  if (auto* error = std::get_if<std::string>(&opened)) {
    std::fprintf(stderr, "Error: %s\n", error->c_str());
    return 1;
  }
  std::unique_ptr<platform::Shell> shell = std::move(std::get<std::unique_ptr<platform::Shell>>(opened));
  ShellHost host(*shell);
  if (mode != LaunchMode::Main) {
    // The single-window modes' application objects come with their
    // windows; until then these modes show the main application.
  }
  BackupApp app(host, env);
  shell->run([&] { app.frame(); });
  return 0;
}

}  // namespace
}  // namespace quelmira

int main() { return quelmira::run(); }
