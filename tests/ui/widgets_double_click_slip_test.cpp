#include <gtest/gtest.h>

#include <string>

#include "ui/widgets.hpp"
#include "ui_driver.hpp"

namespace quelmira::ui {
namespace {

// One button in one place; `label` says which one is drawn there.
struct Scene {
  std::string label = "Primeiro";
  int clicks_first = 0, clicks_second = 0;
  void draw() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 200));
    ImGui::Begin("scene", nullptr, ImGuiWindowFlags_NoDecoration);
    ButtonLook look;
    look.min_size = ImVec2(120, 32);
    if (StyledButton(label, look, {}, "botao_" + label) && !DoubleClickSlip()) {
      // The first click swaps the button under the pointer for another.
      (label == "Primeiro" ? clicks_first : clicks_second) += 1;
      if (swap) label = "Segundo";
    }
    ImGui::End();
  }
  bool swap = true;
};

TEST(DoubleClickSlip, AButtonThatAppearedUnderThePointerIgnoresTheSecondClick) {
  testing::UiDriver driver;
  Scene scene;
  driver.setBody([&] { scene.draw(); });
  driver.frames(2);
  ASSERT_TRUE(driver.click("botao_Primeiro"));  // moves there, presses, releases
  driver.io().MouseDown[0] = true;              // the second click of the double-click
  driver.frames(1);
  driver.io().MouseDown[0] = false;
  driver.frames(1);
  EXPECT_EQ(scene.clicks_first, 1);
  EXPECT_EQ(scene.clicks_second, 0);
  // Later, a click of its own is taken.
  for (int i = 0; i < 60; ++i) driver.frames(1);
  ASSERT_TRUE(driver.click("botao_Segundo"));
  EXPECT_EQ(scene.clicks_second, 1);
}

TEST(DoubleClickSlip, ADoubleClickOnOneButtonCountsTwice) {
  testing::UiDriver driver;
  Scene scene;
  scene.swap = false;
  driver.setBody([&] { scene.draw(); });
  driver.frames(2);
  ASSERT_TRUE(driver.click("botao_Primeiro"));
  ASSERT_TRUE(driver.click("botao_Primeiro"));
  EXPECT_EQ(scene.clicks_first, 2);
}

}  // namespace
}  // namespace quelmira::ui
