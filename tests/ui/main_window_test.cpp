/*
 * Draws the header and the sidebar inside the main window's frame, clicks their buttons and checks
 * the actions they return, along with the texts shown with and without rclone data.
 */
#include <gtest/gtest.h>

#include <optional>

#include "ui/main_window.hpp"
#include "ui_driver.hpp"

namespace quelmira::ui {
namespace {

TEST(MainFrame, HeaderAndSidebarReportTheirButtons) {
  testing::UiDriver driver;
  const ThemePalette palette = darkPalette();
  MainLayoutState layout;
  HeaderInput header{std::nullopt, std::nullopt, AppTheme::System};
  SidebarInput side{MainPage::Jobs, std::nullopt};
  HeaderAction h;
  SidebarAction s;
  driver.setBody([&] {
    beginMainWindow(palette);
    const HeaderAction ha = drawHeader(layout, palette, header);
    const SidebarAction sa = drawSidebar(layout, palette, side);
    endMainWindow();
    // A frame without a click returns empty actions, so only a set one is copied; otherwise a
    // later frame would wipe the result before the check.
    if (ha.toggle_theme || ha.open_settings) h = ha;
    if (sa.new_job || sa.navigate) s = sa;
  });
  driver.frames(2);
  EXPECT_TRUE(driver.has("☀️"));  // no logo texture
  EXPECT_TRUE(driver.has("● rclone não detectado"));
  EXPECT_TRUE(driver.has("Tema do Sistema"));
  EXPECT_TRUE(driver.has("0.0 MB/s"));

  ASSERT_TRUE(driver.click("Tema do Sistema"));
  EXPECT_TRUE(h.toggle_theme);
  ASSERT_TRUE(driver.click("Configurações"));
  EXPECT_TRUE(h.open_settings);
  ASSERT_TRUE(driver.click("Nova Tarefa"));
  EXPECT_TRUE(s.new_job);
  ASSERT_TRUE(driver.click("Logs do Rclone"));
  EXPECT_EQ(s.navigate, MainPage::Logs);
  ASSERT_TRUE(driver.click("Remotos & Nuvem"));
  EXPECT_EQ(s.navigate, MainPage::Remotes);

  // The body holds header and side by reference, so one more frame is enough to show the new
  // values.
  header.rclone = RcloneSummary{"rclone v1.68.2", true};
  side.speed_text = "2.5 MB/s";
  driver.frames(1);
  EXPECT_TRUE(driver.has("● rclone (empacotado)"));
  EXPECT_TRUE(driver.has("2.5 MB/s"));
}

}  // namespace
}  // namespace quelmira::ui
