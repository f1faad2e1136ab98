#include "ui/restore_panel.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "ui/icons.hpp"
#include "ui/widgets.hpp"
#include "ui_driver.hpp"

namespace quelmira::ui {
namespace {

BrowseEntry folder(std::string name) { return {std::move(name), true, -1, {}}; }
BrowseEntry file(std::string name, std::int64_t size) { return {std::move(name), false, size, {}}; }

class RestorePanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state.open = true;
    state.job_id = "j1";
    state.job_name = "Documentos";
    state.destination = "nuvem:backup/documentos";
    state.source_path = "/home/ana/Documentos";
    state.new_folder = "/home/ana/Restaurado - Documentos";
    state.entries = {folder("fotos"), folder("notas"), file("a.txt", 10), file("b.txt", 2048), file("c.txt", 0)};
    driver.setBody([this] {
      const RestorePanelAction a = showRestorePanel(state, darkPalette(), nullptr);
      if (a != RestorePanelAction{}) actions.push_back(a);
    });
    driver.frames(2);
  }
  bool seen(bool RestorePanelAction::*field) const {
    return std::any_of(actions.begin(), actions.end(), [&](const RestorePanelAction& a) { return a.*field; });
  }
  std::optional<std::string> openedFolder() const {
    for (const RestorePanelAction& a : actions)
      if (a.open_folder) return a.open_folder;
    return std::nullopt;
  }
  RestorePanelState state;
  std::vector<RestorePanelAction> actions;
  testing::UiDriver driver{ImVec2(900, 700)};
};

TEST(RestorePanelPaths, JoinParentAndTicksAbove) {
  EXPECT_EQ(joinRelative("", "a"), "a");
  EXPECT_EQ(joinRelative("x/y", "a"), "x/y/a");
  EXPECT_EQ(parentFolder("x/y"), "x");
  EXPECT_EQ(parentFolder("x"), "");
  const std::map<std::string, bool> ticked{{"fotos", true}, {"notas.txt", false}, {"doc", false}};
  struct Case {
    const char* path;
    bool covered;
  } cases[] = {{"fotos", true},     {"fotos/2024/a.jpg", true}, {"notas.txt", true},
               {"notas.txt/x", false},  // a ticked file holds nothing
               {"doc/x", false},    {"fotos2/a", false},        {"outro", false}};
  for (const Case& c : cases) EXPECT_EQ(tickedOrInside(ticked, c.path), c.covered) << c.path;
}

// Rows can be ticked with the mouse and with Space; Enter on a folder's
// row opens it; Backspace goes up; ticks are relative paths.
TEST_F(RestorePanelTest, TicksWithMouseAndKeyboardAndOpensFolders) {
  ASSERT_TRUE(driver.click("tick:b.txt"));
  driver.frames(1);
  EXPECT_EQ(state.ticked, (std::map<std::string, bool>{{"b.txt", false}}));

  // A click on a row puts the keyboard there; Space ticks it, Down moves.
  ASSERT_TRUE(driver.click("notas"));
  driver.frames(2);
  EXPECT_EQ(state.cursor, 1);
  driver.key(ImGuiKey_Space);
  driver.frames(1);
  EXPECT_EQ(state.ticked.count("notas"), 1u);
  EXPECT_TRUE(state.ticked["notas"]);
  driver.key(ImGuiKey_DownArrow);
  driver.frames(1);
  EXPECT_EQ(state.cursor, 2);
  driver.key(ImGuiKey_Space);
  driver.frames(1);
  EXPECT_EQ(state.ticked.count("a.txt"), 1u);
  driver.key(ImGuiKey_Space);  // again: unticked
  driver.frames(1);
  EXPECT_EQ(state.ticked.count("a.txt"), 0u);

  driver.key(ImGuiKey_Home);
  driver.frames(1);
  driver.key(ImGuiKey_Enter);
  driver.frames(1);
  EXPECT_EQ(openedFolder(), "fotos");

  // Inside a folder the ticks stay; Backspace asks for the folder above.
  actions.clear();
  state.folder = "notas/2024";
  state.entries = {file("x.txt", 1)};
  driver.frames(2);
  driver.key(ImGuiKey_Backspace);
  driver.frames(1);
  EXPECT_EQ(openedFolder(), "notas");
  EXPECT_EQ(state.ticked.size(), 2u);
}

// "Restaurar" does nothing until something is ticked; then it asks for the
// dry run. Escape closes the panel.
TEST_F(RestorePanelTest, RestoreNeedsATickThenAsksForThePlan) {
  const std::string restore = std::string(icon::ArrowCounterClockwise) + " Restaurar";
  ASSERT_TRUE(driver.click(restore));
  driver.frames(1);
  EXPECT_FALSE(seen(&RestorePanelAction::plan));
  ASSERT_TRUE(driver.click("Selecionar tudo"));
  driver.frames(1);
  EXPECT_TRUE(state.select_all);
  ASSERT_TRUE(driver.click(restore));
  driver.frames(1);
  EXPECT_TRUE(seen(&RestorePanelAction::plan));
  driver.key(ImGuiKey_Escape);
  driver.frames(1);
  EXPECT_TRUE(seen(&RestorePanelAction::close));
}

// Into the source folder the question names the local files it would
// replace; the keyboard starts on "Cancelar", and Escape only answers the
// question (the panel stays).
TEST_F(RestorePanelTest, ConfirmationIntoTheSourceNamesReplacedFiles) {
  state.into_source = true;
  state.ticked = {{"a.txt", false}};
  state.stage = RestoreStage::Confirming;
  state.plan = {.success = true, .message = "", .files = 4, .bytes = 4096, .would_replace = 3, .newer_kept = 1,
                .replace_paths = {"a.txt"}};
  driver.frames(3);
  EXPECT_TRUE(driver.has("3 arquivos locais seriam substituídos"));
  EXPECT_TRUE(driver.has("1 arquivo(s) locais mais novos serão mantidos"));
  driver.key(ImGuiKey_Enter);
  driver.frames(1);
  EXPECT_TRUE(seen(&RestorePanelAction::cancel_confirm));
  EXPECT_FALSE(seen(&RestorePanelAction::confirm));
  actions.clear();
  driver.frames(2);
  driver.key(ImGuiKey_Escape);
  driver.frames(1);
  EXPECT_TRUE(seen(&RestorePanelAction::cancel_confirm));
  EXPECT_FALSE(seen(&RestorePanelAction::close));
  actions.clear();
  driver.frames(2);
  ASSERT_TRUE(driver.click("Confirmar"));
  driver.frames(1);
  EXPECT_TRUE(seen(&RestorePanelAction::confirm));
}

// A job that keeps versions offers them: a dated run of the list opens
// that version; at its top Backspace goes back to the list, and "Estado
// mais recente" back to the latest state.
TEST_F(RestorePanelTest, KeptVersionsAreListedAndOpened) {
  state.keeps_versions = true;
  state.versions_tab = true;
  state.versions = {{"2026-12-14T06-00-00Z", "14/12/2026 03:00", 3, 4096, true},
                    {"2026-12-15T06-00-00Z", "15/12/2026 03:00", 1, 10, true}};
  driver.frames(2);
  EXPECT_TRUE(driver.has("latest_choice"));
  EXPECT_FALSE(driver.has("tick:a.txt"));  // the list of versions, not a folder
  ASSERT_TRUE(driver.click("15/12/2026 03:00"));
  driver.frames(1);
  ASSERT_FALSE(actions.empty());
  EXPECT_EQ(actions.back().open_version, "2026-12-15T06-00-00Z");

  actions.clear();
  state.version = "2026-12-15T06-00-00Z";
  state.version_label = "15/12/2026 03:00";
  driver.frames(2);
  EXPECT_TRUE(driver.has("tick:a.txt"));
  driver.key(ImGuiKey_Backspace);
  driver.frames(1);
  EXPECT_TRUE(seen(&RestorePanelAction::show_versions));
  ASSERT_TRUE(driver.click("latest_choice"));
  driver.frames(1);
  EXPECT_TRUE(seen(&RestorePanelAction::show_latest));
}

// A folder of 100,000 entries draws only the rows in view; the keyboard's
// End reaches the last one and keeps it in view.
TEST_F(RestorePanelTest, LargeFolderDrawsOnlyVisibleRows) {
  state.entries.clear();
  for (int i = 0; i < 100000; ++i) state.entries.push_back(file("arquivo-" + std::to_string(100000 + i), i));
  driver.frames(2);
  const auto rows = [&] {
    return std::count_if(driver.items().begin(), driver.items().end(),
                         [](const ItemRecord& r) { return r.label.rfind("tick:", 0) == 0; });
  };
  EXPECT_GT(rows(), 5);
  EXPECT_LT(rows(), 60);
  ASSERT_TRUE(driver.click("arquivo-100000"));
  driver.frames(1);
  driver.key(ImGuiKey_End);
  driver.frames(2);
  EXPECT_EQ(state.cursor, 99999);
  const ItemRecord* last = driver.find("tick:arquivo-199999");
  ASSERT_NE(last, nullptr);
  EXPECT_GT(last->vis_max_y, last->vis_min_y);  // in view
}

}  // namespace
}  // namespace quelmira::ui
