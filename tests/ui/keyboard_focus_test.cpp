// The main window from the keyboard: Tab and Shift+Tab across the header,
// the sidebar and the page, Enter and Space on the focused button, a
// visible focus mark, Ctrl+F and Escape for the search field, Page Up /
// Page Down / Home / End on the jobs and logs pages.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "main_window_scene.hpp"
#include "ui/preview_panel.hpp"

namespace quelmira::ui {
namespace {

using testing::MainWindowScene;

class Keyboard : public ::testing::Test {
 protected:
  void SetUp() override { testing::showScene(driver, scene, ImVec2(1040, 720)); }

  // The label of the control that has the keyboard focus.
  std::string focused() const {
    const ImGuiContext& g = *driver.context();
    for (const auto& item : driver.items())
      if (item.id == g.NavId && g.NavId != 0) return item.scope + "|" + item.label;
    return "";
  }
  // Tabs (forwards or backwards) until the focus is on `label` in `scope`.
  bool tabTo(std::string_view label, std::string_view scope, bool backwards = false) {
    for (int i = 0; i < 60; ++i) {
      driver.key(ImGuiKey_Tab, {.shift = backwards});
      const std::string now = focused();
      if (now.find(label) != std::string::npos && now.find(scope) != std::string::npos) return true;
    }
    return false;
  }

  MainWindowScene scene = MainWindowScene::crowded();
  testing::UiDriver driver;
};

TEST_F(Keyboard, TabWalksFromTheHeaderThroughTheSidebarToTheJobCardsAndEnterPressesTheButton) {
  scene.live.reset();
  driver.key(ImGuiKey_Tab);
  EXPECT_NE(focused().find("Modo Claro"), std::string::npos) << focused();  // the first control
  ASSERT_TRUE(tabTo("Nova Tarefa", ""));
  ASSERT_TRUE(tabTo("Executar", "job-2"));
  driver.key(ImGuiKey_Enter);
  EXPECT_EQ(scene.action.run, "job-2");
  scene.action = {};
  // Space presses it too, and Shift+Tab goes back.
  ASSERT_TRUE(tabTo("edit", "job-long", true));
  driver.key(ImGuiKey_Space);
  EXPECT_EQ(scene.action.edit, "job-long");
}

TEST_F(Keyboard, TabScrollsACardOutOfViewIntoViewAndTheMarkIsDrawnInTheAccent) {
  scene.live.reset();
  ASSERT_TRUE(tabTo("delete", "job-9"));
  EXPECT_GT(scene.scroll_y, 0);
  const ui::ItemRecord* button = driver.find("delete", "job-9");
  ASSERT_TRUE(button);
  EXPECT_GT(button->vis_max_y - button->vis_min_y, 0) << "focused control out of view";
  // The focus mark: a 2-point outline around the button in the palette's
  // accent (the toolkit's default is a bright blue).
  bool mark = false;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; l < data->CmdListsCount; ++l) {
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
      if (v.col != scene.palette.accent.imgui()) continue;
      mark |= v.pos.x >= button->min_x - 6 && v.pos.x <= button->max_x + 6 && v.pos.y >= button->min_y - 6 &&
              v.pos.y <= button->max_y + 6 && (v.pos.x < button->min_x || v.pos.y < button->min_y);
    }
  }
  EXPECT_TRUE(mark);
}

TEST_F(Keyboard, CtrlFTypesIntoTheSearchAndEscapeClearsIt) {
  driver.letter('F', {.ctrl = true});
  driver.io().AddInputCharactersUTF8("rotina 12");
  driver.frames(2);
  EXPECT_EQ(scene.page.search_text, "rotina 12");
  EXPECT_TRUE(driver.has("Executar", "job-12"));
  EXPECT_FALSE(driver.has("Executar", "job-2"));
  driver.key(ImGuiKey_Escape);
  EXPECT_EQ(scene.page.search_text, "");
  // Tabbing into the field also puts the typing there.
  ASSERT_TRUE(tabTo("dismiss_notice", "", true));
  ASSERT_TRUE(tabTo("job_search", ""));
  driver.io().AddInputCharactersUTF8("x");
  driver.frames(2);
  EXPECT_EQ(scene.page.search_text, "x");
}

TEST_F(Keyboard, PageKeysScrollTheJobsAndTheLogsPages) {
  for (const MainPage page : {MainPage::Jobs, MainPage::Logs}) {
    scene.current = page;
    if (page == MainPage::Logs)
      for (int i = 0; i < 200; ++i) scene.log.push_back("[09:00:00] linha " + std::to_string(i));
    driver.frames(3);
    driver.key(ImGuiKey_Home);
    EXPECT_EQ(scene.scroll_y, 0) << static_cast<int>(page);
    ASSERT_GT(scene.scroll_max, 0);
    driver.key(ImGuiKey_PageDown);
    const float one_page = scene.scroll_y;
    EXPECT_GT(one_page, 100) << static_cast<int>(page);
    driver.key(ImGuiKey_PageDown);
    EXPECT_NEAR(scene.scroll_y, std::min(2 * one_page, scene.scroll_max), 1) << static_cast<int>(page);
    driver.key(ImGuiKey_PageUp);
    EXPECT_NEAR(scene.scroll_y, one_page, 1) << static_cast<int>(page);
    driver.key(ImGuiKey_End);
    // (the cards drawn at the end may differ from their stand-ins by a pixel)
    EXPECT_NEAR(scene.scroll_y, scene.scroll_max, 1) << static_cast<int>(page);
  }
}

// With a modal over the page (the preview panel), the page's own keys stay
// with the modal: Ctrl+F does not take the typing behind it, and the page
// keys do not scroll the page.
TEST_F(Keyboard, PageKeysAndCtrlFDoNothingBehindAModal) {
  PreviewPanelState panel;
  panel.open = true;
  panel.report.finished = true;
  driver.setBody([&] {
    scene.draw();
    showPreviewPanel(panel, scene.palette);
  });
  driver.frames(3);
  driver.key(ImGuiKey_PageDown);
  driver.key(ImGuiKey_End);
  EXPECT_EQ(scene.scroll_y, 0);
  driver.letter('F', {.ctrl = true});
  driver.io().AddInputCharactersUTF8("x");
  driver.frames(2);
  EXPECT_EQ(scene.page.search_text, "");
}

}  // namespace
}  // namespace quelmira::ui
