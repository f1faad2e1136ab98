/*
 * Clicks and types in the settings window through a simulated display and checks both results of
 * doing so. Edits land at once in state.working, while saving, closing and asking for updates come
 * back as an action that the fixture keeps for the test to inspect. Tests that change the state
 * directly must draw a frame before they look at the screen, because the driver sees what was last
 * drawn.
 */
#include <gtest/gtest.h>

#include "program_version.hpp"
#include "rclone/presets.hpp"
#include "ui/settings_window.hpp"
#include "ui_driver.hpp"

namespace quelmira::ui {
namespace {

class SettingsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state.open = true;
    driver.setBody([this] {
      const SettingsWindowAction a = showSettingsWindow(state);
      // The window returns an action on every frame, and it is empty when nothing happened.
      // Storing only the others lets a click's result outlive the frames drawn after it.
      if (!(a == SettingsWindowAction{})) action = a;
    });
    driver.frames(2);
  }

  // Ctrl-click turns a number field into a text field with its text
  // selected; typing replaces it.
  void typeNumber(std::string_view field, std::string_view digits) {
    // Ctrl is held for the click alone: Dear ImGui's text fields drop characters that arrive while
    // it is down.
    driver.io().KeyCtrl = true;
    ASSERT_TRUE(driver.click(field));
    driver.io().KeyCtrl = false;
    // No Enter follows the digits, so the tests also require a number to reach the working copy
    // while it is being typed.
    driver.io().AddInputCharactersUTF8(std::string(digits).c_str());
    driver.frames(2);
  }

  void pick(std::string_view combo, std::string_view entry) {
    ASSERT_TRUE(driver.click(combo));
    // The entries exist only once the list is open, so it has to be drawn before one of them can
    // be clicked.
    driver.frames(2);
    ASSERT_TRUE(driver.click(entry, combo));
  }

  // Tall enough to show the whole content without scrolling.
  testing::UiDriver driver{ImVec2(740, 1500)};
  SettingsEditorState state;
  SettingsWindowAction action;
};

// Moves one field after another to the large-files values: 2 transfers, 4 checkers, no rate limit,
// a 64M buffer and fast-list off. The marker stays Custom while only some match and turns to
// LargeFiles without its card being clicked. The retries are not touched on the way, so their
// default has to match that preset as well; changing them to 11 breaks the match again.
TEST_F(SettingsWindowTest, PresetCardsFollowTheValuesAsTheyAreEdited) {
  typeNumber("##Concorrência", "2");
  typeNumber("##Verificadores", "4");
  EXPECT_EQ(state.working.preset, PerformancePreset::Custom);
  pick("tpslimit_combo", "Desativado (Ilimitado)");
  pick("buffer_size_combo", "64M");
  ASSERT_TRUE(driver.click("Ativar --fast-list"));
  EXPECT_FALSE(state.working.fast_list);
  EXPECT_EQ(state.working.transfers, 2u);
  EXPECT_EQ(state.working.checkers, 4u);
  EXPECT_EQ(state.working.tpslimit, 0u);
  EXPECT_EQ(state.working.buffer_size, "64M");
  EXPECT_EQ(state.working.preset, PerformancePreset::LargeFiles);
  typeNumber("##Retentativas", "11");
  EXPECT_EQ(state.working.low_level_retries, 11u);
  EXPECT_EQ(state.working.preset, PerformancePreset::Custom);
  // Typed values stay inside each field's range.
  typeNumber("##Concorrência", "40");
  // 40 is pulled down to 16, and the 0 typed below is raised to 1, so both ends of a range are
  // covered.
  EXPECT_EQ(state.working.transfers, 16u);
  typeNumber("##Retentativas", "0");
  EXPECT_EQ(state.working.low_level_retries, 1u);
}

TEST_F(SettingsWindowTest, PresetCardsWriteTheirValuesAndCustomOnlyItsMarker) {
  ASSERT_TRUE(driver.click("preset_large_click"));
  // Comparing whole settings with a fresh copy that went through applyPreset also catches a card
  // that writes a field outside its preset.
  AppSettings large;
  applyPreset(large, PerformancePreset::LargeFiles);
  EXPECT_EQ(state.working, large);
  ASSERT_TRUE(driver.click("preset_custom_click"));
  large.preset = PerformancePreset::Custom;
  EXPECT_EQ(state.working, large);
  driver.frames(1);
  // This preset has no rate limit, so --tpslimit is gone and the buffer size follows -v directly.
  // A part of the drawn line is enough for has().
  EXPECT_TRUE(driver.has("-v --buffer-size=64M --low-level-retries=10 --contimeout=30s"));
}

// The line shows what runs pass from the settings, never what each job
// sets, and says where the rest comes from.
TEST_F(SettingsWindowTest, FlagsLineIsWhatRunsPassFromTheSettings) {
  const std::string defaults =
      "--use-json-log --stats=500ms -v --tpslimit=4 (Drive e outros remotos com limite de taxa) --buffer-size=16M "
      "--low-level-retries=10 --contimeout=30s --timeout=1m";
  EXPECT_TRUE(driver.has(defaults));
  EXPECT_TRUE(driver.has(kPerJobFlagsNote));
  for (const auto& item : driver.items()) {
    for (const char* per_job : {"--transfers", "--checkers", "--fast-list", "--drive-chunk-size", "--bwlimit"}) {
      // Only the flags line is searched. Other labels, such as the one for --checkers, name these
      // flags rightly.
      if (item.label.find("--use-json-log") != std::string::npos) {
        EXPECT_EQ(item.label.find(per_job), std::string::npos);
      }
    }
  }
}

TEST_F(SettingsWindowTest, ValuesOutsideTheListsAreShownAndKept) {
  // None of these values comes from the lists, as a hand-edited or older settings file might hold
  // them; the window must show them without snapping to a listed entry.
  state.working.tpslimit = 3;
  state.working.drive_chunk_size = "48M";
  state.working.buffer_size = "";
  driver.frames(1);
  EXPECT_TRUE(driver.has("3 req/s"));
  EXPECT_TRUE(driver.has("48M"));
  // Opening and closing a list changes nothing.
  ASSERT_TRUE(driver.click("tpslimit_combo"));
  driver.frames(2);
  EXPECT_TRUE(driver.has("2 req/s (Máxima Segurança)"));
  // Clicking a plain label outside the list closes it without choosing an entry.
  ASSERT_TRUE(driver.click("Verificadores (--checkers):"));
  EXPECT_EQ(state.working.tpslimit, 3u);
  EXPECT_EQ(state.working.drive_chunk_size, "48M");
  driver.frames(1);
  // The retries follow the rate limit directly: no --buffer-size stands between them, unlike in
  // the default line.
  EXPECT_TRUE(driver.has("--tpslimit=3 (Drive e outros remotos com limite de taxa) --low-level-retries=10"));
  state.working.tpslimit = 0;
  driver.frames(1);
  EXPECT_TRUE(driver.has("Desativado"));
}

TEST_F(SettingsWindowTest, ThemeCardChangesOnlyTheWorkingCopy) {
  ASSERT_TRUE(driver.click("theme_select_1"));
  EXPECT_EQ(state.working.theme, AppTheme::Light);
  // Picking a theme hands nothing back; the choice leaves the window only with a save.
  EXPECT_EQ(action, SettingsWindowAction{});
  ASSERT_TRUE(driver.click("theme_select_2"));
  EXPECT_EQ(state.working.theme, AppTheme::System);
}

TEST_F(SettingsWindowTest, RestoreDefaultsKeepsTheThemeAndClearsTokenAndIgnoredVersion) {
  state.working.theme = AppTheme::Light;
  state.working.gitlab_token = "glpat-secret";
  state.working.ignored_update_version = "v0.3.0";
  state.working.transfers = 9;
  state.working.preset = PerformancePreset::Custom;
  // Set by hand to show that restoring takes the saved confirmation away, since the values on
  // screen are no longer the ones that were saved.
  state.saved = true;
  driver.frames(1);
  ASSERT_TRUE(driver.click("Restaurar Padrões"));
  // Only the theme is carried over to a default object, so the token, the ignored version, the
  // transfers and the preset must all be back at their defaults.
  AppSettings expected;
  expected.theme = AppTheme::Light;
  EXPECT_EQ(state.working, expected);
  EXPECT_FALSE(state.saved);
  ASSERT_TRUE(driver.click("Fechar"));
  EXPECT_TRUE(action.close);
  // Closing hands back no settings, so restored defaults that were not saved stay in the working
  // copy.
  EXPECT_FALSE(action.new_settings);
}

TEST_F(SettingsWindowTest, SaveHandsBackTheWholeWorkingCopyAndClosesWithTheConfirmation) {
  ASSERT_TRUE(driver.click("theme_select_1"));
  ASSERT_TRUE(driver.click("Salvar e Aplicar"));
  ASSERT_TRUE(action.new_settings);
  EXPECT_EQ(*action.new_settings, state.working);
  EXPECT_EQ(action.new_settings->theme, AppTheme::Light);
  EXPECT_TRUE(action.close);
  EXPECT_FALSE(action.check_for_updates);
  EXPECT_TRUE(state.saved);
  // The fixture goes on drawing after the close is reported, so the confirmation that state.saved
  // brings can be read on the next frame.
  driver.frames(1);
  EXPECT_TRUE(driver.has("✓ Configurações salvas e aplicadas!"));
}

TEST_F(SettingsWindowTest, CloseMarkAndCheckButtonReportOnlyThemselves) {
  ASSERT_TRUE(driver.click("✕"));
  // The values stand for new_settings, close and check_for_updates, in that order.
  EXPECT_EQ(action, (SettingsWindowAction{std::nullopt, true, false}));
  action = {};
  ASSERT_TRUE(driver.click("Verificar Atualizações"));
  EXPECT_EQ(action, (SettingsWindowAction{std::nullopt, false, true}));
}

TEST_F(SettingsWindowTest, TokenFieldStoresTheTrimmedTextOrNothing) {
  ASSERT_TRUE(driver.type("gitlab_token", "  glpat-abc "));
  EXPECT_EQ(state.working.gitlab_token, "glpat-abc");
  // The field itself holds the trimmed text: typing goes on at its end.
  driver.io().AddInputCharactersUTF8("d");
  driver.frames(2);
  EXPECT_EQ(state.working.gitlab_token, "glpat-abcd");
  // Erasing it all stores no token.
  ImGuiIO& io = driver.io();
  // Tells Dear ImGui which slot of KeysDown stands for Backspace; without this mapping the presses
  // below would do nothing.
  io.KeyMap[ImGuiKey_Backspace] = 8;
  // Ten presses, one for each character of "glpat-abcd". Each needs a frame with the key down and
  // one with it up, or they would count as one long press.
  for (int i = 0; i < 10; ++i) {
    io.KeysDown[8] = true;
    driver.frames(1);
    io.KeysDown[8] = false;
    driver.frames(1);
  }
  // An emptied field must give no value at all, not an empty string.
  EXPECT_EQ(state.working.gitlab_token, std::nullopt);
}

TEST_F(SettingsWindowTest, UpdateStatusTextAppearsWhenPresent) {
  EXPECT_FALSE(driver.has("Você já está"));
  state.update_status = "Você já está na versão mais recente!";
  driver.frames(1);
  EXPECT_TRUE(driver.has("Você já está na versão mais recente!"));
  EXPECT_TRUE(driver.has(quelmira::testing::currentTag()));
}

}  // namespace
}  // namespace quelmira::ui
