/*
 * Drives the preview panel through an offscreen UI driver and checks what it shows and what it
 * asks of its caller. The fixture's body draws the panel from state on each frame and folds the
 * returned action into seen, so a test edits state, runs frames, then reads recorded labels or
 * seen. The same report object is moved from running to finished, which swaps the stop button for
 * the counts and path lists. A separate test builds its own driver, because it needs a second
 * window behind the panel.
 */
#include "ui/preview_panel.hpp"

#include <gtest/gtest.h>

#include "ui/icons.hpp"
#include "ui/widgets.hpp"
#include "ui_driver.hpp"

namespace quelmira::ui {
namespace {

class PreviewPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver.setBody([this] {
      const PreviewPanelAction a = showPreviewPanel(state, darkPalette());
      // The action describes one frame only, so it is OR-ed in: a click answered in an early frame
      // is still visible after later frames return false.
      seen.stop |= a.stop;
      seen.close |= a.close;
    });
  }
  PreviewPanelState state;
  PreviewPanelAction seen;
  // Declared last, so it is destroyed first, while the state and seen that its body uses still
  // exist.
  testing::UiDriver driver{ImVec2(640, 620)};
};

TEST(PreviewCountText, GroupsThousands) {
  EXPECT_EQ(countText(0), "0");
  EXPECT_EQ(countText(999), "999");
  EXPECT_EQ(countText(1234), "1.234");
  EXPECT_EQ(countText(20000000), "20.000.000");
}

TEST_F(PreviewPanelTest, RunningOffersStopThenShowsCountsAndListedPaths) {
  state.open = true;
  state.report.job_name = "Fotos";
  driver.frames(2);
  EXPECT_TRUE(driver.has("Simulação em andamento"));
  ASSERT_TRUE(driver.click(std::string(icon::Stop) + " Interromper"));
  driver.frames(1);
  EXPECT_TRUE(seen.stop);

  state.report.finished = true;
  state.report.success = true;
  state.report.message = "Simulação concluída: nada foi alterado no destino.";
  state.report.to_copy = 1;
  state.report.copy_paths = {"novo.txt"};
  // The total is larger than the list: only kPreviewListLimit paths are supplied, while to_delete
  // counts 1234 more. The expected "1.734" therefore implies a limit of 500 (500 + 1234) and must
  // change along with that constant.
  state.report.to_delete = kPreviewListLimit + 1234;
  for (std::size_t i = 0; i < kPreviewListLimit; ++i) state.report.delete_paths.push_back("velho-" + std::to_string(i));
  driver.frames(2);
  EXPECT_FALSE(driver.has(std::string(icon::Stop) + " Interromper"));
  EXPECT_TRUE(driver.has("1.734"));
  EXPECT_TRUE(driver.has("velho-0"));
  EXPECT_TRUE(driver.has("novo.txt") || driver.has("Seriam copiados"));
  ASSERT_TRUE(driver.click("Fechar"));
  driver.frames(1);
  EXPECT_TRUE(seen.close);
}

// A path wider than the panel is shortened to its place, its last part
// kept (the control records it under the whole text).
TEST_F(PreviewPanelTest, LongPathsFitThePanel) {
  state.open = true;
  state.report.finished = true;
  state.report.success = true;
  // The path has 158 characters (40 + 38 + 60 + 20), far more than a 640-point window can show on
  // one line.
  const std::string deep = std::string(40, 'p') + "/uma pasta com um nome muito comprido/" + std::string(60, 'q') +
                           "/relatorio-final.pdf";
  state.report.to_copy = 1;
  state.report.copy_paths = {deep};
  driver.frames(3);
  const auto* item = driver.find(deep);
  ASSERT_NE(item, nullptr);
  EXPECT_LE(item->max_x, 640.0f - 24.0f);  // inside the panel, 24 points from the window's edge
}

// The panel is modal over the main window: the keyboard stays inside it
// (Tab then Enter never reaches a control behind it) and Escape closes it.
TEST(PreviewPanelModal, KeyboardStaysInThePanelAndEscapeCloses) {
  PreviewPanelState state;
  state.open = true;
  state.report.job_name = "Fotos";
  state.report.finished = true;
  state.report.success = true;
  state.report.to_copy = 2;
  state.report.copy_paths = {"a.txt", "b.txt"};
  PreviewPanelAction seen;
  bool behind_pressed = false;
  testing::UiDriver driver{ImVec2(1040, 720)};
  driver.setBody([&] {
    {
      // The inner braces end this surface before the panel is drawn, so the two are separate
      // windows and not nested ones.
      WindowSurface surface("behind");
      behind_pressed |= PrimaryButton("Atrás", ImVec2(85, 32));
    }
    const PreviewPanelAction a = showPreviewPanel(state, darkPalette());
    seen.stop |= a.stop;
    seen.close |= a.close;
  });
  driver.frames(3);
  // Each round moves one control further and presses Enter on it. The loop ends at the first
  // control that closes the panel, so six is only an upper bound.
  for (int tabs = 1; tabs <= 6 && !seen.close; ++tabs) {
    driver.key(ImGuiKey_Tab);
    driver.frames(2);
    driver.key(ImGuiKey_Enter);
    driver.frames(2);
    EXPECT_FALSE(behind_pressed) << "after " << tabs << " Tab(s)";
  }
  EXPECT_TRUE(seen.close) << "Tab never reached a closing control of the panel";
  // Cleared so that the next check can be satisfied by Escape alone and not by the earlier Enter.
  seen = {};
  driver.key(ImGuiKey_Escape);
  driver.frames(1);
  EXPECT_TRUE(seen.close);
  EXPECT_FALSE(behind_pressed);
}

}  // namespace
}  // namespace quelmira::ui
