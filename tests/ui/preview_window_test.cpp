/*
 * Checks the preview window by drawing it from a shared state on each driver frame and collecting
 * its stop and close answers in seen. The main test walks one report from running to finished: it
 * interrupts first, then fills in the results, redraws and closes.
 */
#include "ui/preview_window.hpp"

#include <gtest/gtest.h>

#include "ui/icons.hpp"
#include "ui_driver.hpp"

namespace quelmira::ui {
namespace {

class PreviewWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver.setBody([this] {
      const PreviewWindowAction a = showPreviewWindow(state, darkPalette());
      // Answers last one frame, so they are accumulated; a plain assignment would lose a click as
      // soon as another frame ran.
      seen.stop |= a.stop;
      seen.close |= a.close;
    });
  }
  PreviewWindowState state;
  PreviewWindowAction seen;
  testing::UiDriver driver{ImVec2(640, 620)};
};

TEST(PreviewCountText, GroupsThousands) {
  EXPECT_EQ(countText(0), "0");
  EXPECT_EQ(countText(999), "999");
  EXPECT_EQ(countText(1234), "1.234");
  EXPECT_EQ(countText(20000000), "20.000.000");
}

TEST_F(PreviewWindowTest, RunningOffersStopThenShowsCountsAndListedPaths) {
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
  // With a limit of 500 listed paths the total is 1734, shown as "1.734": the count comes from
  // to_delete, not from the length of delete_paths.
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

}  // namespace
}  // namespace quelmira::ui
