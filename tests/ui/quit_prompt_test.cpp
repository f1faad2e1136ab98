/*
 * Checks the prompt that asks whether running jobs may be interrupted before quitting or
 * restarting, answered by mouse and by keyboard. The fixture's body calls showQuitPrompt with the
 * fixture's state and names; open() refills those, runs frames until the prompt stands, and the
 * answer then stays in action for the checks. A separate test covers shortenToWidth, which cuts a
 * text to a pixel width.
 */
#include <gtest/gtest.h>

#include "model/utf8.hpp"
#include "ui/quit_prompt.hpp"
#include "ui/widgets.hpp"
#include "ui_driver.hpp"

namespace quelmira::ui {
namespace {

class QuitPromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver.setBody([this] {
      const QuitPromptAction a = showQuitPrompt(state, darkPalette(), names);
      // Frames without an answer return an empty action. Skipping them keeps the answer through
      // the frames that follow it, such as the release frame in press().
      if (a != QuitPromptAction{}) action = a;
    });
  }
  void open(std::vector<std::string> jobs, QuitPromptPurpose purpose = QuitPromptPurpose::Quit) {
    names = std::move(jobs);
    state = QuitPromptState{.open = true, .purpose = purpose};
    // Clearing the last answer keeps one case's result from passing for the next one's.
    action = {};
    driver.frames(2);
  }
  // One key pressed and released, through Dear ImGui's key map.
  void press(ImGuiKey key) {
    ImGuiIO& io = driver.io();
    const int index = 300 + key;  // any free slot of KeysDown
    io.KeyMap[key] = index;
    io.KeysDown[index] = true;
    driver.frames(1);
    // The release gets a frame of its own, so that the same key pressed again, as in Tab, Tab,
    // counts as a new press.
    io.KeysDown[index] = false;
    driver.frames(1);
  }

  testing::UiDriver driver;
  QuitPromptState state;
  std::vector<std::string> names;
  QuitPromptAction action;
};

TEST_F(QuitPromptTest, NamesTheRunningJobsAndEachButtonAnswers) {
  struct Case {
    QuitPromptPurpose purpose;
    const char* title;
    const char* sentence;
    const char* button;
    QuitPromptAction expected;
  };
  // Each purpose comes twice, once per button, because an answer closes the prompt. The 2 in the
  // sentences is the number of names given to open() below.
  const Case cases[] = {
      {QuitPromptPurpose::Quit, "Backups em andamento", "Fechar o programa interrompe 2 backup(s) em andamento:",
       "Interromper e sair", {.stop_runs = true}},
      {QuitPromptPurpose::Quit, "Backups em andamento", "Fechar o programa interrompe 2 backup(s) em andamento:",
       "Continuar", {.keep_running = true}},
      {QuitPromptPurpose::Restart, "Há rotinas em execução", "Reiniciar agora interrompe 2 rotina(s) em execução:",
       "Interromper e reiniciar", {.stop_runs = true}},
      {QuitPromptPurpose::Restart, "Há rotinas em execução", "Reiniciar agora interrompe 2 rotina(s) em execução:",
       "Aguardar o término", {.keep_running = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    open({"Documentos e Contratos", "Projetos de Software"}, c.purpose);
    EXPECT_TRUE(driver.has(c.title, "quit_prompt"));
    EXPECT_TRUE(driver.has(c.sentence, "quit_prompt"));
    EXPECT_TRUE(driver.has("Documentos e Contratos", "quit_prompt"));
    EXPECT_TRUE(driver.has("Projetos de Software", "quit_prompt"));
    ASSERT_TRUE(driver.click(c.button, "quit_prompt"));
    EXPECT_EQ(action, c.expected);
    EXPECT_FALSE(state.open);
    driver.frames(2);
    EXPECT_FALSE(driver.has(c.title));
  }
}

// In both questions the button that lets the runs go on ("Continuar",
// "Aguardar o término") is the keyboard's first choice and Escape's.
TEST_F(QuitPromptTest, KeyboardHighlightsContinuarFirstAndEscapeContinues) {
  struct Case {
    std::vector<ImGuiKey> keys;
    QuitPromptAction expected;
  };
  // The stop button is one Tab or one left arrow away from the first choice, and a second Tab
  // comes back round: Tab, Tab, Space gives keep_running. Escape keeps the runs going even when
  // Tab has moved to the stop button.
  const Case cases[] = {
      {{ImGuiKey_Enter}, {.keep_running = true}},
      {{ImGuiKey_Escape}, {.keep_running = true}},
      {{ImGuiKey_Space}, {.keep_running = true}},
      {{ImGuiKey_Tab, ImGuiKey_Enter}, {.stop_runs = true}},
      {{ImGuiKey_LeftArrow, ImGuiKey_KeyPadEnter}, {.stop_runs = true}},
      {{ImGuiKey_Tab, ImGuiKey_Tab, ImGuiKey_Space}, {.keep_running = true}},
      {{ImGuiKey_Tab, ImGuiKey_Escape}, {.keep_running = true}},
  };
  for (const QuitPromptPurpose purpose : {QuitPromptPurpose::Quit, QuitPromptPurpose::Restart}) {
    for (const Case& c : cases) {
      open({"Rotina 0"}, purpose);
      for (ImGuiKey key : c.keys) press(key);
      EXPECT_EQ(action, c.expected) << c.keys.size() << " keys, last " << c.keys.back() << ", purpose "
                                    << static_cast<int>(purpose);
      EXPECT_FALSE(state.open);
    }
  }
}

TEST_F(QuitPromptTest, LongNamesAreShortenedToFitAndManyJobsAreCounted) {
  const std::string long_name = "Backup completo da pasta de fotografias da família " + std::string(80, 'x');
  std::vector<std::string> jobs{long_name};
  // With the long name this makes nine jobs. The long one and "Rotina 1" to "Rotina 4" are listed,
  // five in all, and the other four are counted in "e mais 4 rotina(s)".
  for (int i = 1; i < 9; ++i) jobs.push_back("Rotina " + std::to_string(i));
  open(jobs);
  const ItemRecord* shortened = driver.find("Backup completo da pasta", "quit_prompt");
  ASSERT_NE(shortened, nullptr);
  EXPECT_NE(shortened->label, long_name);
  // The ellipsis takes three bytes in UTF-8, hence the 3.
  EXPECT_EQ(shortened->label.substr(shortened->label.size() - 3), "…");
  const ItemRecord* title = driver.find("Backups em andamento", "quit_prompt");
  const ItemRecord* keep = driver.find("Continuar", "quit_prompt");
  ASSERT_TRUE(title && keep);
  EXPECT_LE(shortened->max_x, keep->max_x) << "the name runs past the prompt";
  EXPECT_TRUE(driver.has("Rotina 4", "quit_prompt"));
  EXPECT_FALSE(driver.has("Rotina 5", "quit_prompt"));
  EXPECT_TRUE(driver.has("e mais 4 rotina(s)", "quit_prompt"));
}

TEST(ShortenToWidth, KeepsWhatFitsAndCutsOnACharacterBoundary) {
  testing::UiDriver driver;
  driver.setBody([] {
    const std::string accented = "Sincronização çãé " + std::string(40, 'a');
    // The width fits the text up to "çã" exactly. The ellipsis needs room as well, so the cut
    // falls earlier, near two-byte characters that a cut by bytes could split.
    const float width = labelSize("Sincronização çã", 12.5f).x;
    const std::string cut = shortenToWidth(accented, 12.5f, width);
    EXPECT_LE(labelSize(cut, 12.5f).x, width);
    EXPECT_EQ(cut.substr(cut.size() - 3), "…");
    // Without the ellipsis, the result must be an unchanged beginning of the input.
    EXPECT_EQ(accented.compare(0, cut.size() - 3, cut, 0, cut.size() - 3), 0);
    EXPECT_TRUE(isValidUtf8(cut));
    EXPECT_EQ(shortenToWidth("Curto", 12.5f, width), "Curto");
  });
  driver.frames(1);
}

}  // namespace
}  // namespace quelmira::ui
