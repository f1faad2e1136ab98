// The main window with real data at 100 %, 150 % and 200 %, at its minimum
// and initial sizes: no control lies on another or is cut off at the side,
// and the layout is the one at 100 % times the factor.
#include <gtest/gtest.h>

#include <cmath>

#include "main_window_scene.hpp"

namespace quelmira::ui {
namespace {

using testing::MainWindowScene;

TEST(ScaledMainWindow, NoControlOverlapsOrIsCutOffAtAnyScale) {
  for (const float scale : {1.0f, 1.5f, 2.0f}) {
    for (const ImVec2 size : {ImVec2(760, 520), ImVec2(1040, 720)}) {
      for (const MainPage page : {MainPage::Jobs, MainPage::Logs}) {
        SCOPED_TRACE(::testing::Message() << scale << "x, " << size.x << "x" << size.y << " points, page "
                                          << static_cast<int>(page));
        MainWindowScene scene = MainWindowScene::crowded();
        scene.current = page;
        testing::UiDriver driver(size, ResolvedTheme::Dark, scale);
        testing::showScene(driver, scene, ImVec2(size.x * scale, size.y * scale));
        EXPECT_TRUE(driver.has("Nova Tarefa"));
        EXPECT_EQ(testing::layoutFaults(driver.items(), {"logs_console"}), std::vector<std::string>{});
      }
    }
  }
}

// Controls sit where they sit at 100 %, times the factor (text widths and
// whole-pixel rounding leave a few pixels either way).
TEST(ScaledMainWindow, ControlsMoveAndGrowWithTheFactor) {
  MainWindowScene scene = MainWindowScene::crowded();
  testing::UiDriver unit(ImVec2(1040, 720));
  testing::showScene(unit, scene, ImVec2(1040, 720));
  for (const float scale : {1.5f, 2.0f}) {
    MainWindowScene scaled_scene = MainWindowScene::crowded();
    testing::UiDriver scaled(ImVec2(1040, 720), ResolvedTheme::Dark, scale);
    testing::showScene(scaled, scaled_scene, ImVec2(1040 * scale, 720 * scale));
    for (const char* label : {"Nova Tarefa", "Configurações", "Logs do Rclone", "Nova Rotina", "job_search",
                              "Velocidade I/O:"}) {
      const ItemRecord* a = unit.find(label);
      const ItemRecord* b = scaled.find(label);
      ASSERT_TRUE(a && b) << label;
      const float slack = 4 * scale;
      EXPECT_NEAR(b->min_x, a->min_x * scale, slack) << label << " at " << scale;
      EXPECT_NEAR(b->min_y, a->min_y * scale, slack) << label << " at " << scale;
      EXPECT_NEAR(b->max_x - b->min_x, (a->max_x - a->min_x) * scale, slack) << label << " at " << scale;
      EXPECT_NEAR(b->max_y - b->min_y, (a->max_y - a->min_y) * scale, slack) << label << " at " << scale;
    }
  }
}

}  // namespace
}  // namespace quelmira::ui
