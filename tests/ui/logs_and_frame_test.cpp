/*
 * Runs the logs page and the window's header and sidebar through simulated ImGui frames and checks
 * the texts they show and the actions they report. Each test gives the driver a body that captures
 * the test's locals by reference, so a changed log or input appears only after further frames have
 * run. The body writes scroll positions and button actions back into those locals, where the test
 * reads them.
 */
#include <gtest/gtest.h>

#include <deque>

#include "ui/logs_page.hpp"
#include "ui/main_window.hpp"
#include "ui_driver.hpp"

namespace quelmira::ui {
namespace {

TEST(LogsPage, ShowsEveryLineOldestFirstOrTheEmptyText) {
  testing::UiDriver driver;
  std::deque<std::string> log;
  const ThemePalette palette = darkPalette();
  driver.setBody([&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(840, 720));
    ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
    drawLogsPage(palette, log);
    ImGui::End();
  });
  driver.frames(1);
  EXPECT_TRUE(driver.has("Nenhum log registrado ainda."));
  for (int i = 1; i <= 30; ++i) log.push_back("[10:00:00] entry " + std::to_string(i) + ";");
  driver.frames(1);
  const auto lines = driver.findAll("entry ");
  ASSERT_EQ(lines.size(), 30u);
  EXPECT_EQ(lines.front()->label, "[10:00:00] entry 1;");
  EXPECT_EQ(lines.back()->label, "[10:00:00] entry 30;");
  EXPECT_FALSE(driver.has("Nenhum log registrado ainda."));
}

TEST(LogsPage, StaysAtTheEndAsLinesArrive) {
  testing::UiDriver driver;
  std::deque<std::string> log;
  const ThemePalette palette = darkPalette();
  float scroll = 0, scroll_max = 0;
  driver.setBody([&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(840, 400));
    ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
    drawLogsPage(palette, log);
    // ImGui appends to a child begun twice in a frame under the same name and parent, so this
    // reads the scroll of the page's own list. It depends on the page using this very name.
    ImGui::BeginChild("logs_scroll");  // reopen to read its scroll
    scroll = ImGui::GetScrollY();
    scroll_max = ImGui::GetScrollMaxY();
    ImGui::EndChild();
    ImGui::End();
  });
  for (int i = 0; i < 200; ++i) log.push_back("[10:00:00] line " + std::to_string(i));
  driver.frames(3);
  // Without overflow both values would be 0 and the comparison below would pass without proving
  // anything.
  ASSERT_GT(scroll_max, 0);
  EXPECT_FLOAT_EQ(scroll, scroll_max);
  for (int i = 0; i < 20; ++i) log.push_back("[10:00:01] more " + std::to_string(i));
  driver.frames(3);
  EXPECT_FLOAT_EQ(scroll, scroll_max);
}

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
    // The draw calls return a new action each frame, so only a frame with a pressed button is
    // kept; copying every time would let a later idle frame erase the click.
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

  // The body reads both inputs by reference, so one more frame shows the new values.
  header.rclone = RcloneSummary{"rclone v1.68.2", true};
  side.speed_text = "2.5 MB/s";
  driver.frames(1);
  EXPECT_TRUE(driver.has("● rclone (empacotado)"));
  EXPECT_TRUE(driver.has("2.5 MB/s"));
}

}  // namespace
}  // namespace quelmira::ui
