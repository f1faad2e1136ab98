// Program entry: picks the launch mode, opens its window and runs the event
// loop until the window is closed.
#include <cstdio>
#include <memory>
#include <variant>

#include "app/app_host.hpp"
#include "app/backup_app.hpp"
#include "app/launch_mode.hpp"
#include "platform/shell.hpp"

namespace quelmira {
namespace {

class ShellHost final : public AppHost {
 public:
  explicit ShellHost(platform::Shell& shell) : shell_(shell) {}
  ImFontAtlas& fontAtlas() override { return shell_.fontAtlas(); }
  std::optional<ImTextureID> uploadTexture(const platform::RgbaImage& image, bool linear) override {
    return shell_.uploadTexture(image, linear);
  }
  OsTheme osTheme() const override { return shell_.osTheme(); }
  OsTheme waitOsTheme(int milliseconds) override { return shell_.waitOsTheme(milliseconds); }
  void applyStyle(ResolvedTheme theme) override { shell_.setStyle(theme); }
  RepaintHandle repaintHandle() const override { return shell_.repaintHandle(); }
  bool showWindow(const platform::WindowSpec& spec, const std::function<void()>& body) override {
    return shell_.showWindow(spec, body);
  }

 private:
  platform::Shell& shell_;
};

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
