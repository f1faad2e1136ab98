// The settings-only and update-only modes in the headless driver: fixed
// dark look, stored or sample data, and nothing carried out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/launch/settings_only_app.hpp"
#include "app/launch/update_only_app.hpp"
#include "headless_host.hpp"
#include "model/storage.hpp"
#include "temp_env.hpp"
#include "ui_driver.hpp"

namespace quelmira {
namespace {
namespace fs = std::filesystem;

class SingleWindowModes : public ::testing::Test {
 protected:
  // Declared first, so the temporary environment is in place before the driver and the host are
  // built and outlasts both.
  testing::TempEnv env;
  testing::UiDriver driver;
  testing::HeadlessHost host;
};

std::string fileText(const fs::path& path) {
  // Binary mode, so the comparison of settings.json before and after is byte for byte.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(SingleWindowModes, SettingsOnlyModeIsDarkAndSavesNothing) {
  AppSettings stored;
  // A light theme is stored on purpose: the window has to come up dark in spite of it.
  stored.theme = AppTheme::Light;
  stored.tpslimit = 3;
  stored.gitlab_token = "glpat-x";
  // Saved before the mode is constructed, because its constructor already loads the working copy
  // compared below.
  saveSettings(stored);
  const std::string before = fileText(env.configDir() / "settings.json");
  SettingsOnlyApp mode(host);
  EXPECT_EQ(host.styles_applied, std::vector<ResolvedTheme>{ResolvedTheme::Dark});
  EXPECT_EQ(mode.state.working, stored);
  EXPECT_TRUE(mode.state.open);
  driver.setBody([&] { mode.frame(); });
  driver.frames(2);
  EXPECT_TRUE(driver.has("3 req/s"));
  ASSERT_TRUE(driver.click("theme_select_0"));
  ASSERT_TRUE(driver.click("Salvar e Aplicar"));
  driver.frames(1);
  // The window reports success although the file is unchanged, so the message alone proves nothing
  // about the disk.
  EXPECT_TRUE(driver.has("✓ Configurações salvas e aplicadas!"));
  EXPECT_EQ(fileText(env.configDir() / "settings.json"), before);
  // Still the one style from construction: neither picking a theme nor saving applied another.
  EXPECT_EQ(host.styles_applied.size(), 1u);
}

TEST_F(SingleWindowModes, UpdateOnlyModeOffersTheSampleAndStartsNothing) {
  // Temporary folders now land in the test's own root, where the loop at the end would find one
  // left by an install.
  env.set("TMPDIR", env.root().string());
  UpdateOnlyApp mode(host);
  EXPECT_EQ(host.styles_applied, std::vector<ResolvedTheme>{ResolvedTheme::Dark});
  driver.setBody([&] { mode.frame(); });
  driver.frames(2);
  EXPECT_TRUE(driver.has("v0.2.0"));
  ASSERT_TRUE(driver.click("Atualizar Agora"));
  driver.frames(5);
  // Several frames after the click the status is still Available, so no download began.
  EXPECT_TRUE(mode.state.status.is(ui::UpdateStatus::Kind::Available));
  EXPECT_TRUE(driver.has("Atualizar Agora"));
  // rfind with position 0 matches only at the start of the name, so npos means that the entry does
  // not begin with the prefix.
  for (const auto& entry : fs::directory_iterator(env.root()))
    EXPECT_EQ(entry.path().filename().string().rfind("quelmira_update", 0), std::string::npos);
}

// The mode shows what the main program would: for a copy the system
// manages, the notice in place of the install button.
TEST_F(SingleWindowModes, UpdateOnlyModeOfACopyTheSystemManagesShowsTheNotice) {
  UpdaterConfig managed = builtInUpdaterConfig();
  // The policy turns the built-in configuration into a managed one and fills managed_reason, which
  // the window quotes.
  applySelfUpdatePolicy(managed, false);
  UpdateOnlyApp mode(host, managed);
  driver.setBody([&] { mode.frame(); });
  driver.frames(2);
  EXPECT_TRUE(driver.has("Esta cópia do programa é gerenciada pelo sistema."));
  EXPECT_TRUE(driver.has("Motivo: " + managed.managed_reason + "."));
  EXPECT_FALSE(driver.has("Atualizar Agora"));
  EXPECT_TRUE(driver.has("Lembrar Novamente"));
}

}  // namespace
}  // namespace quelmira
