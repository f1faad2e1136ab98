/*
 * Checks the logs page on its own: which lines it lists and in what order, how its scroll follows
 * a growing log, and which palette colour a line's tags select. The page tests redraw a shared
 * local log through the driver, while the colour test calls the function directly and needs no
 * frames.
 */
#include <gtest/gtest.h>

#include <deque>

#include "ui/logs_page.hpp"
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
    ImGui::BeginChild("logs_scroll");  // reopen to read its scroll
    scroll = ImGui::GetScrollY();
    scroll_max = ImGui::GetScrollMaxY();
    ImGui::EndChild();
    ImGui::End();
  });
  for (int i = 0; i < 200; ++i) log.push_back("[10:00:00] line " + std::to_string(i));
  // ImGui learns a window's content height by drawing it, so the scroll range, and a scroll to its
  // end, settle only some frames after the lines arrive.
  driver.frames(3);
  ASSERT_GT(scroll_max, 0);
  EXPECT_FLOAT_EQ(scroll, scroll_max);
  // The range grows again here, so a view that had merely kept its old offset would now fall short
  // of the end.
  for (int i = 0; i < 20; ++i) log.push_back("[10:00:01] more " + std::to_string(i));
  driver.frames(3);
  EXPECT_FLOAT_EQ(scroll, scroll_max);
}

TEST(LineColour, FirstMatchingTagDecides) {
  const ThemePalette p = darkPalette();
  struct Case {
    const char* line;
    Colour expected;
  };
  // Tags count with their closing bracket: "[CONCLUÍDO COM ERROS]" gives warning rather than
  // success, and "[ERRO NA ATUALIZAÇÃO]" gives the secondary colour rather than danger. On lines
  // with two tags, [ERRO] wins over [CONCLUÍDO] and [SUCCESS] over [INFO]. A line without a tag
  // gets the secondary text colour.
  const Case cases[] = {
      {"[10:00:00] [FALHA] Rotina 'job-1': falhou", p.danger},
      {"[10:00:00] x [ERRO] y [CONCLUÍDO]", p.danger},
      {"[10:00:00] [CONCLUÍDO] Rotina 'a': ok", p.success},
      {"[10:00:00] [CONCLUÍDO COM ERROS] Rotina 'a': 2 erro(s)", p.warning},
      {"[10:00:00] [AVISO] 3 item(ns) ignorado(s)", p.warning},
      {"[10:00:00] [INTERROMPIDO] Rotina 'a': parada", p.text_secondary},
      {"[10:00:00] [SUCCESS] [INFO] both", p.success},
      {"[10:00:00] [INFO] Quelmira", p.accent},
      {"[10:00:00] [ERRO NA ATUALIZAÇÃO] rede", p.text_secondary},
      {"[10:00:00] [CANCELADO] Interrupção", p.text_secondary},
      {"[10:00:00] Transferred: 1 MB", p.text_secondary},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::lineColour(c.line, p), c.expected) << c.line;
}

}  // namespace
}  // namespace quelmira::ui
