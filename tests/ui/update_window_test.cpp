/*
 * Shows the update window with a chosen release and status, then checks its texts, its buttons and
 * the action each button reports. Every test goes through show(), which replaces the inputs,
 * forgets the last action and draws. The window works nothing out by itself in these tests:
 * download progress and failures are simply statuses handed to it. Several tests use very long
 * texts to prove that the buttons stay within reach.
 */
#include <gtest/gtest.h>

#include "ui/update_window.hpp"
#include "ui_driver.hpp"

namespace quelmira::ui {
namespace {

// The installed version has no leading v while the release has one, which the version card test
// relies on. The title keeps v0.3.0 whatever version is passed in.
UpdateInfo release(std::string version = "v0.3.0", std::string notes = "### Novidades\n- Item um") {
  return {"0.2.0", std::move(version), "Quelmira Backup Utility v0.3.0", std::move(notes),
          "https://example.test/p.tar.gz", "quelmira-backup-utility-v0.3.0-linux-x86_64.tar.gz", ""};
}

class UpdateWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver.setBody([this] {
      const UpdateWindowAction a = showUpdateWindow(info, status, system_managed);
      // Empty actions are skipped, so a click's result survives the frames drawn after it.
      if (!(a == UpdateWindowAction{})) action = a;
    });
  }
  void show(std::optional<UpdateInfo> i, UpdateStatus s) {
    info = std::move(i);
    status = std::move(s);
    // Cleared before drawing, so an action left from an earlier case cannot pass for the result of
    // the next one.
    action = {};
    driver.frames(2);
  }

  // The checks on button positions below repeat this size as 520 and 580; change them together.
  testing::UiDriver driver{ImVec2(580, 520)};
  std::optional<UpdateInfo> info;
  UpdateStatus status;
  // Holds the reason why this copy cannot update itself. Left empty, as in most tests, the window
  // offers its usual buttons.
  std::optional<std::string> system_managed;
  UpdateWindowAction action;
};

TEST_F(UpdateWindowTest, EachStatusOffersItsOwnRowAndEachButtonItsAction) {
  struct Case {
    UpdateStatus status;
    const char* button;
    // Positional values stand for the version to ignore, start the update, postpone or close, and
    // restart, in that order; cancel_restart is named because it comes after them.
    UpdateWindowAction expected;
    std::vector<const char*> absent;
  };
  // Some buttons share an action: trying again reports the same as updating now, and closing after
  // a failure the same as being reminded later. An idle status still offers the row for an
  // available release. The absent texts are matched as parts, so "Reiniciar" rules out any longer
  // label that contains it.
  const std::vector<Case> cases = {
      {UpdateStatus::available(release()), "Atualizar Agora", {std::nullopt, true, false, false},
       {"Tentar Novamente", "Reiniciar", "instalada com sucesso"}},
      {UpdateStatus::available(release()), "Lembrar Novamente", {std::nullopt, false, true, false}, {}},
      {UpdateStatus::idle(), "Ignorar Esta Versão", {"v0.3.0", false, false, false}, {}},
      {UpdateStatus::installed(), "Reiniciar Aplicativo Agora", {std::nullopt, false, false, true},
       {"Atualizar Agora", "Lembrar Novamente", "Ignorar Esta Versão"}},
      {UpdateStatus::failed("Erro ao baixar atualização: 404"), "Tentar Novamente", {std::nullopt, true, false, false},
       {"Atualizar Agora", "Reiniciar", "instalada com sucesso"}},
      {UpdateStatus::failed("x"), "Fechar", {std::nullopt, false, true, false}, {}},
      {UpdateStatus::awaitingRuns("Aguardando o término de 2 rotinas para reiniciar..."), "Cancelar",
       {.cancel_restart = true}, {"Reiniciar Aplicativo Agora", "Reiniciando...", "Atualizar Agora"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    show(release(), c.status);
    for (const char* text : c.absent) EXPECT_FALSE(driver.has(text)) << text;
    ASSERT_TRUE(driver.click(c.button));
    EXPECT_EQ(action, c.expected);
  }
  show(release(), UpdateStatus::installed());
  EXPECT_TRUE(driver.has("Atualização baixada e instalada com sucesso!"));
  show(release(), UpdateStatus::awaitingRuns("Aguardando o término de 2 rotinas para reiniciar..."));
  EXPECT_TRUE(driver.has("Atualização baixada e instalada com sucesso!"));
  EXPECT_TRUE(driver.has("Aguardando o término de 2 rotinas para reiniciar..."));
  show(release(), UpdateStatus::failed("Erro ao baixar atualização: 404"));
  EXPECT_TRUE(driver.has("Erro na atualização:"));
  EXPECT_TRUE(driver.has("Erro ao baixar atualização: 404"));
}

// A copy the system manages hears of the release and may postpone or
// ignore it, but is offered no install in any state.
TEST_F(UpdateWindowTest, ACopyTheSystemManagesSaysSoAndOffersNoInstall) {
  // Given without a full stop; the window puts "Motivo: " before it and the stop after it.
  system_managed = "a pasta /usr/local/bin não pode ser gravada por este usuário";
  const std::vector<std::pair<UpdateStatus, std::vector<const char*>>> cases = {
      {UpdateStatus::available(release()), {"Ignorar Esta Versão", "Lembrar Novamente"}},
      {UpdateStatus::failed("Erro ao baixar atualização: 404"), {"Fechar"}},
  };
  for (const auto& [state, buttons] : cases) {
    SCOPED_TRACE(state.message);
    // 3000 characters of notes compete with the extra notice for room, and the buttons must still
    // fit below both.
    show(release("v0.3.0", std::string(3000, 'n')), state);
    EXPECT_TRUE(driver.has("Esta cópia do programa é gerenciada pelo sistema. Para atualizar, use o gerenciador de "
                           "pacotes da sua distribuição (ou peça ao administrador)."));
    EXPECT_TRUE(driver.has("Motivo: a pasta /usr/local/bin não pode ser gravada por este usuário."));
    EXPECT_TRUE(driver.has("v0.3.0"));
    for (const char* text : {"Atualizar Agora", "Tentar Novamente"}) EXPECT_FALSE(driver.has(text)) << text;
    for (const char* button : buttons) {
      const auto* item = driver.find(button);
      ASSERT_TRUE(item) << button;
      EXPECT_LE(item->max_y, 520 - 4) << button;
    }
  }
  show(release(), UpdateStatus::available(release()));
  ASSERT_TRUE(driver.click("Ignorar Esta Versão"));
  EXPECT_EQ(action, (UpdateWindowAction{"v0.3.0", false, false, false}));
  // No reset is needed between the two clicks: a new action replaces the old one whole, so the
  // ignored version is gone from it.
  ASSERT_TRUE(driver.click("Lembrar Novamente"));
  EXPECT_EQ(action, (UpdateWindowAction{std::nullopt, false, true, false}));
}

TEST_F(UpdateWindowTest, WhileRestartingTheButtonWaitsAndAFailedRestartSaysWhyAboveIt) {
  show(release(), UpdateStatus::restarting());
  EXPECT_TRUE(driver.has("Atualização baixada e instalada com sucesso!"));
  EXPECT_FALSE(driver.has("Reiniciar Aplicativo Agora"));
  // The button can still be found and clicked, but neither the mouse nor Enter may ask for a
  // second restart while one is under way.
  ASSERT_TRUE(driver.click("Reiniciando..."));
  driver.key(ImGuiKey_Enter);
  EXPECT_EQ(action, UpdateWindowAction{});

  // The closing "fim" would be lost if the long reason were cut short anywhere.
  const std::string reason = "a nova versão não iniciou (nenhuma janela em 20 s) e a versão anterior não pôde ser "
                             "restaurada: " + std::string(300, 'x') + " fim";
  show(release("v0.3.0", std::string(3000, 'n')), UpdateStatus::installed(reason));
  EXPECT_TRUE(driver.has("Erro ao reiniciar:"));
  EXPECT_TRUE(driver.has(reason));
  const auto* button = driver.find("Reiniciar Aplicativo Agora");
  ASSERT_TRUE(button);
  EXPECT_LE(button->max_y, 520 - 4);
  // A failed restart leaves the status at installed, with a reason added, so the user can try
  // again from the same button.
  ASSERT_TRUE(driver.click("Reiniciar Aplicativo Agora"));
  EXPECT_TRUE(action.restart);
}

TEST_F(UpdateWindowTest, DownloadingShowsTheMessageAndAWholePercentWithoutButtons) {
  show(release(), UpdateStatus::downloading("Conectando ao servidor...", 0.05f));
  EXPECT_TRUE(driver.has("Conectando ao servidor..."));
  EXPECT_TRUE(driver.has("5%"));
  // Short forms such as "Tentar" and "Reiniciar" cover each button that begins with them.
  for (const char* text : {"Atualizar Agora", "Lembrar Novamente", "Ignorar Esta Versão", "Reiniciar", "Tentar"})
    EXPECT_FALSE(driver.has(text)) << text;
  show(release(), UpdateStatus::downloading("Baixando atualização: 1.3 MB / 10.0 MB (13%)", 0.13f));
  EXPECT_TRUE(driver.has("13%"));
}

TEST(UpdateWindowText, PercentNeverReadsLessOrMoreThanTheFraction) {
  // Fractions are cut, not rounded: 0.999 stays at 99% so that 100% appears only at the end. As a
  // float, 0.29 lies slightly below its written value, and cutting that exactly would give 28, yet
  // 29% is required. Values outside 0 to 1 are held at the ends, so 1.5 reads 100% and -0.2 reads
  // 0%.
  const std::pair<float, const char*> cases[] = {{0.0f, "0%"},    {0.05f, "5%"},   {0.13f, "13%"}, {0.29f, "29%"},
                                                 {0.75f, "75%"},  {0.999f, "99%"}, {1.0f, "100%"}, {1.5f, "100%"},
                                                 {-0.2f, "0%"}};
  for (const auto& [fraction, text] : cases) EXPECT_EQ(progressPercentText(fraction), text) << fraction;
  EXPECT_EQ(versionLabel("v0.3.0"), "v0.3.0");
  // Leading v's are reduced to one, and a bare number gains one.
  EXPECT_EQ(versionLabel("vv0.3.0"), "v0.3.0");
  EXPECT_EQ(versionLabel("0.2.0"), "v0.2.0");
}

TEST_F(UpdateWindowTest, VersionCardShowsBothVersionsWithOneV) {
  show(release("v0.3.0"), UpdateStatus::available(release()));
  EXPECT_TRUE(driver.has("v0.2.0"));
  EXPECT_TRUE(driver.has("v0.3.0"));
  EXPECT_TRUE(driver.findAll("vv").empty());
  EXPECT_TRUE(driver.has("Quelmira Backup Utility v0.3.0"));
}

TEST_F(UpdateWindowTest, NotesAreShownAsWrittenOrReplacedWhenBlank) {
  // Spaces, tabs and line breaks alone count as blank, just like no notes at all.
  for (const char* blank : {"", "  \n\t "}) {
    show(release("v0.3.0", blank), UpdateStatus::available(release()));
    EXPECT_TRUE(driver.has("Nenhuma descrição detalhada fornecida para esta versão.")) << '"' << blank << '"';
  }
  show(release("v0.3.0", "### Novidades\n- Item um"), UpdateStatus::available(release()));
  // The heading marks are expected on screen as typed, so the notes are not rendered as Markdown.
  EXPECT_TRUE(driver.has("### Novidades\n- Item um"));
  EXPECT_FALSE(driver.has("Nenhuma descrição"));
}

TEST_F(UpdateWindowTest, WithoutAReleaseOnlyTheNoticeShows) {
  // An installed status would normally offer the restart. Without a release the notice takes its
  // place, whatever the status says.
  show(std::nullopt, UpdateStatus::installed());
  EXPECT_TRUE(driver.has("Nenhuma informação de atualização disponível."));
  EXPECT_FALSE(driver.has("Reiniciar"));
  EXPECT_EQ(action, UpdateWindowAction{});
}

TEST_F(UpdateWindowTest, LongFailureAndNotesStayInsideTheWindow) {
  const std::string message = "Erro ao baixar atualização: " + std::string(400, 'x') + " fim";
  // Long runs without a space cannot be wrapped between words, which makes them the hardest case
  // for keeping the layout inside the window.
  show(release("v0.3.0", std::string(3000, 'n') + "\n" + std::string(80, 'm')), UpdateStatus::failed(message));
  const auto* retry = driver.find("Tentar Novamente");
  ASSERT_TRUE(retry);
  // The lower edge must leave 4 pixels free, and the right edge must not pass the window's width.
  EXPECT_LE(retry->max_y, 520 - 4);
  EXPECT_LE(retry->max_x, 580);
}

}  // namespace
}  // namespace quelmira::ui
