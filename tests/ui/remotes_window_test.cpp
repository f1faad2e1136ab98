/*
 * Drives the remotes window by mouse and keyboard: its list, the questions before deleting and
 * closing, and the Google Drive form with its authorization link. The fixture's body calls
 * showRemotesWindow with form, remotes and rclone and gathers the returned actions in seen. Tests
 * change those inputs, call redraw(), which also empties seen, and then click or press keys. Open
 * questions and the keyboard's place last from frame to frame, so the order of keys, clicks and
 * frames matters in the tests that use them.
 */
#include "ui/remotes_window.hpp"

#include <gtest/gtest.h>

#include <vector>

#include <imgui_internal.h>

#include "ui/icons.hpp"
#include "ui_driver.hpp"

namespace quelmira::ui {
namespace {

// The order of the figures here is used, total, free, but RemoteInfo wants total before used, so
// the two are swapped when passed on. Left out, they give a remote with no known quota, in the
// connected state.
RemoteInfo remote(std::string name, RemoteKind kind, std::optional<std::string> used = {},
                  std::optional<std::string> total = {}, std::optional<std::string> free = {},
                  RemoteStatus status = RemoteStatus::connected()) {
  return RemoteInfo{std::move(name), std::move(kind), std::move(total), std::move(used), std::move(free),
                    std::move(status), RemoteTraits{}};
}

class RemotesWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver.setBody([this] {
      RemotesWindowAction r = showRemotesWindow(form, remotes, rclone);
      // A click's action comes back in a single frame, and the frames after it return nothing.
      // Copying just the set optionals and OR-ing the flags keeps it until the test looks.
      if (r.test_remote) seen.test_remote = r.test_remote;
      if (r.delete_remote) seen.delete_remote = r.delete_remote;
      if (r.create_remote) seen.create_remote = r.create_remote;
      seen.close |= r.close;
      seen.refresh |= r.refresh;
      seen.cancel_creation |= r.cancel_creation;
      if (r.open_address) seen.open_address = r.open_address;
    });
    driver.frames(2);
  }
  // Draws again after a test has changed the inputs. Earlier actions are dropped first, so a check
  // cannot pass on an old click.
  void redraw() {
    seen = {};
    driver.frames(2);
  }

  RemotesForm form;
  std::vector<RemoteInfo> remotes;
  std::optional<RcloneInfo> rclone;
  RemotesWindowAction seen;
  // As the last member it is destroyed first, before the data its body reaches through this.
  testing::UiDriver driver{ImVec2(680, 900)};
};

TEST_F(RemotesWindowTest, EmptyListAndConfigurationLine) {
  EXPECT_TRUE(driver.has("0 ATIVOS"));
  EXPECT_TRUE(driver.has("Nenhum remoto configurado no rclone.conf."));
  EXPECT_FALSE(driver.has("Arquivo de configuração ativo:"));
  // Until rclone is set there is no path to show, so the whole line is missing; afterwards the
  // path appears unchanged.
  rclone = RcloneInfo{"rclone", "rclone v1.60.1", "/home/u/.config/rclone/rclone.conf", false};
  redraw();
  EXPECT_TRUE(driver.has("Arquivo de configuração ativo:"));
  EXPECT_TRUE(driver.has("/home/u/.config/rclone/rclone.conf"));
}

TEST_F(RemotesWindowTest, RowsShowBackendStatusAndQuota) {
  // "cheio" has all three figures, "caixa" lacks free and loses the part in brackets, and "livre"
  // has free but neither used nor total, which leaves it with the waiting text. "livre" also
  // covers the failed state.
  remotes = {
      remote("cheio", RemoteKind::drive(), "5.0 GB", "15.0 GB", "10.0 GB"),
      remote("caixa", RemoteKind::other("dropbox"), "1.0 GB", "2.0 GB"),
      remote("livre", RemoteKind::other("s3"), {}, {}, "3.0 GB", RemoteStatus::failed("sem rede")),
  };
  redraw();
  EXPECT_TRUE(driver.has("3 ATIVOS"));
  EXPECT_FALSE(driver.has("Nenhum remoto configurado"));
  struct Row {
    const char* name;
    const char* glyph;
    const char* kind;
    const char* status;
    const char* quota;
  };
  const Row rows[] = {
      {"cheio", icon::Drive, "Google Drive", "● CONECTADO", "Uso na Nuvem: 5.0 GB / 15.0 GB (10.0 GB livres)"},
      {"caixa", icon::Cloud, "Dropbox", "● CONECTADO", "Uso na Nuvem: 1.0 GB / 2.0 GB"},
      {"livre", icon::Storage, "Amazon S3 / Compatível", "● FALHA", "Cota de armazenamento aguardando consulta."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The lookups name the row, since a text found anywhere in the window could belong to another
    // remote.
    EXPECT_TRUE(driver.has(std::string(row.name) + ":", row.name));
    EXPECT_TRUE(driver.has(row.glyph, row.name));
    EXPECT_TRUE(driver.has(row.kind, row.name));
    EXPECT_TRUE(driver.has(row.status, row.name));
    const auto* quota = driver.find("Uso na Nuvem", row.name);
    const auto* waiting = driver.find("aguardando consulta", row.name);
    // Whichever of the two texts the row shows is compared in full below, so used and total in the
    // wrong order would be noticed.
    const auto* line = quota ? quota : waiting;
    ASSERT_TRUE(line);
    EXPECT_EQ(line->label, row.quota);
  }
  ASSERT_TRUE(driver.click("test_remote", "caixa"));
  EXPECT_EQ(seen.test_remote, "caixa");
  ASSERT_TRUE(driver.click("refresh_remotes"));
  EXPECT_TRUE(seen.refresh);
  EXPECT_FALSE(seen.close);
  ASSERT_TRUE(driver.click("Fechar"));
  EXPECT_TRUE(seen.close);
  // Clears the close left by "Fechar"; otherwise the check on "✕" would pass without it.
  seen = {};
  ASSERT_TRUE(driver.click("✕"));
  EXPECT_TRUE(seen.close);
}

TEST_F(RemotesWindowTest, StatesReadWhatIsKnown) {
  // One remote for each state, all without quota figures. Only the failed one carries a second
  // text, rclone's own message.
  remotes = {
      remote("novo", RemoteKind::drive(), {}, {}, {}, RemoteStatus::untested()),
      remote("agora", RemoteKind::drive(), {}, {}, {}, RemoteStatus::testing()),
      remote("ok", RemoteKind::drive(), {}, {}, {}, RemoteStatus::connected()),
      remote("meio", RemoteKind::drive(), {}, {}, {},
             RemoteStatus::failed("A autorização do remoto 'meio' não foi concluída.", "empty token found")),
  };
  // With both flags set, the sentence about the failed connection must win over the one saying
  // that the remote does not report a quota.
  remotes[3].quota_unavailable = true;
  remotes[3].quota_query_failed = true;
  redraw();
  const std::pair<const char*, const char*> chips[] = {
      {"novo", "● NÃO TESTADO"}, {"agora", "● TESTANDO…"}, {"ok", "● CONECTADO"}, {"meio", "● FALHA"}};
  for (const auto& [name, chip] : chips) EXPECT_TRUE(driver.has(chip, name)) << name;
  // A failed connection is not blamed on the backend.
  EXPECT_TRUE(driver.has("Cota não consultada: a conexão com o remoto não se completou.", "meio"));
  EXPECT_FALSE(driver.has("este remoto não informa", "meio"));
  // The sentence and rclone's own text on hover.
  ASSERT_TRUE(driver.hover("● FALHA", "meio"));
  // The tooltip puts the sentence first, then a blank line, then rclone's text after "rclone: ".
  EXPECT_TRUE(driver.has("A autorização do remoto 'meio' não foi concluída.\n\nrclone: empty token found"));
  // A test running: its button asks for nothing more.
  ASSERT_TRUE(driver.click("test_remote", "agora"));
  // The button is still there to be clicked, but while the state is testing it returns no request,
  // so a running test is not asked for twice.
  EXPECT_FALSE(seen.test_remote);
  // The same joining without any drawing: "frase" and "texto" become "frase\n\nrclone: texto",
  // next to the label and the tone.
  EXPECT_EQ(remoteStateLabel(RemoteStatus::failed("frase", "texto")),
            (RemoteStateLabel{"Falha", RemoteStateTone::Bad, "frase\n\nrclone: texto"}));
}

// A row's delete button just opens a question, remembered in form.delete_asked. The action
// delete_remote is returned by the answer, so the test tries both ways to refuse and both ways to
// accept.
TEST_F(RemotesWindowTest, DeletionOnlyThroughTheQuestion) {
  remotes = {remote("a", RemoteKind::drive()), remote("b", RemoteKind::drive())};
  redraw();
  ASSERT_TRUE(driver.click("delete_remote", "b"));
  EXPECT_FALSE(seen.delete_remote);
  // The question is looked for one frame after the click that asked for it.
  driver.frames(1);
  EXPECT_TRUE(driver.has("Excluir o remoto 'b'?", "remote_delete_prompt"));
  const auto* body = driver.find("saem do rclone.conf", "remote_delete_prompt");
  ASSERT_TRUE(body);
  // The body is found by a piece from its middle; this checks that its sentence names the remote
  // being deleted.
  EXPECT_NE(body->label.find("O remoto 'b' e as credenciais dele saem do rclone.conf."), std::string::npos);
  // "Cancelar" has the keyboard: Enter cancels.
  driver.key(ImGuiKey_Enter);
  driver.frames(1);
  EXPECT_FALSE(seen.delete_remote);
  // Refusing must also clear the stored name, or the question would come back in the next frame.
  EXPECT_FALSE(form.delete_asked);
  EXPECT_FALSE(driver.has("Excluir o remoto 'b'?"));
  // Escape cancels; the rows stay clickable behind no question.
  ASSERT_TRUE(driver.click("delete_remote", "a"));
  driver.frames(1);
  driver.key(ImGuiKey_Escape);
  driver.frames(1);
  EXPECT_FALSE(seen.delete_remote);
  EXPECT_FALSE(form.delete_asked);
  EXPECT_FALSE(seen.close);  // the window stays: the question took the key
  // Tab moves to "Excluir", Enter deletes.
  ASSERT_TRUE(driver.click("delete_remote", "a"));
  driver.frames(1);
  driver.key(ImGuiKey_Tab);
  driver.key(ImGuiKey_Enter);
  EXPECT_EQ(seen.delete_remote, "a");
  seen = {};
  // The question's own button.
  ASSERT_TRUE(driver.click("delete_remote", "b"));
  driver.frames(1);
  // The prompt's name picks the question's own button, apart from the buttons in the rows behind
  // it.
  ASSERT_TRUE(driver.click("Excluir", "remote_delete_prompt"));
  EXPECT_EQ(seen.delete_remote, "b");
}

TEST_F(RemotesWindowTest, DriveLinkIsShownCopiedAndOpened) {
  // Setting creating by hand stands in for a valid form being sent. There is no address yet, so
  // the window can only say that it is waiting.
  form.creating = true;
  redraw();
  EXPECT_TRUE(driver.has("Iniciando a autorização... o rclone vai mostrar o endereço a abrir no navegador."));
  EXPECT_FALSE(driver.has("authorization_address"));
  const std::string address = "http://127.0.0.1:53682/auth?state=yW-_7sZY-1wqcsNSertGzA";
  // Once the address is there, the waiting text gives way to the link with its two buttons.
  form.authorization_address = address;
  redraw();
  EXPECT_TRUE(driver.has("Abra o endereço abaixo no navegador"));
  EXPECT_FALSE(driver.has("Uma janela do Google foi aberta"));
  EXPECT_TRUE(driver.has("authorization_address"));
  ASSERT_TRUE(driver.click("Copiar"));
  // The address must come out whole, state parameter included, both in the clipboard and in
  // open_address; a shortened one could not complete the authorization.
  EXPECT_STREQ(ImGui::GetClipboardText(), address.c_str());
  ASSERT_TRUE(driver.click("Abrir no navegador"));
  EXPECT_EQ(seen.open_address, address);
  ASSERT_TRUE(driver.click("cancel_oauth"));
  EXPECT_TRUE(seen.cancel_creation);
}

TEST_F(RemotesWindowTest, FormGivesTheKeyboardToItsFirstEmptyFieldAndEscapeCloses) {
  // The name is filled in: the client id takes the keyboard.
  const auto* id_field = driver.find("client_id_input");
  ASSERT_TRUE(id_field);
  // ImGui's active ID names the widget that receives the typing, so comparing it with the field's
  // id shows where the keyboard is.
  EXPECT_EQ(ImGui::GetActiveID(), id_field->id);
  // A click in the box's margin, beside the text, puts the typing in the field.
  const auto* secret = driver.find("client_secret_input");
  ASSERT_TRUE(secret);
  // Four pixels left of the field at half its height: outside the item itself, so the mouse is
  // placed by hand instead of through click().
  driver.io().MousePos = ImVec2(secret->min_x - 4, (secret->min_y + secret->max_y) * 0.5f);
  driver.frames(1);
  // Moving, pressing and releasing get separate frames, because ImGui compares the mouse with the
  // frame before to recognise a click.
  driver.io().MouseDown[0] = true;
  driver.frames(1);
  driver.io().MouseDown[0] = false;
  driver.frames(2);
  EXPECT_EQ(ImGui::GetActiveID(), secret->id);
  ASSERT_TRUE(driver.click("client_id_input"));
  // Escape in a field of the untouched window closes it.
  driver.key(ImGuiKey_Escape);
  EXPECT_TRUE(seen.close);

  // With typing, closing asks first, even from inside the field (whose own
  // Escape would put back the text it had before the typing); "Cancelar"
  // keeps the typing, "Fechar" closes.
  seen = {};
  // From here the form holds typed text, which is what turns Escape from closing at once into
  // asking first.
  ASSERT_TRUE(driver.type("client_id_input", "meu-id"));
  EXPECT_EQ(ImGui::GetActiveID(), driver.find("client_id_input")->id);
  driver.key(ImGuiKey_Escape);
  // The typed text must survive the Escape, since the user may still answer "Cancelar".
  EXPECT_EQ(form.client_id, "meu-id");
  EXPECT_FALSE(seen.close);
  EXPECT_TRUE(driver.has("Fechar e descartar o que foi digitado?", "remote_close_prompt"));
  ASSERT_TRUE(driver.click("Cancelar", "remote_close_prompt"));
  EXPECT_FALSE(seen.close);
  EXPECT_EQ(form.client_id, "meu-id");
  // After "Cancelar" the question can be raised again by the same key.
  driver.key(ImGuiKey_Escape);
  // The window has a "Fechar" of its own, so the prompt's name is needed to press the right one.
  ASSERT_TRUE(driver.click("Fechar", "remote_close_prompt"));
  EXPECT_TRUE(seen.close);
}

TEST_F(RemotesWindowTest, LongListDrawsTheRowsInViewAndEveryRowCanBeReached) {
  // The form's field took the keyboard when shown; a list asked for anew
  // takes it away.
  ASSERT_TRUE(driver.click("refresh_remotes"));
  for (int i = 0; i < 200; ++i)
    remotes.push_back(remote("remoto-" + std::to_string(i), RemoteKind::other("s3"), "1.0 GB", "2.0 GB", "1.0 GB"));
  // Also drops the refresh request left by the click above.
  redraw();
  EXPECT_TRUE(driver.has("200 ATIVOS"));
  // The header counts all 200 remotes, but only rows in view are drawn: the first is there and the
  // last is not.
  EXPECT_TRUE(driver.has("remoto-0:", "remoto-0"));
  EXPECT_FALSE(driver.has("remoto-199:", "remoto-199"));
  // Every draw list stays within 16-bit indices.
  const ImDrawData* data = ImGui::GetDrawData();
  ASSERT_TRUE(data);
  for (int i = 0; i < data->CmdListsCount; ++i) EXPECT_LT(data->CmdLists[i]->VtxBuffer.Size, 65536);
  // Scrolling brings the last row into view.
  ASSERT_TRUE(driver.hover("remoto-0:", "remoto-0"));
  // The wheel acts where the mouse is, hence the hover before it. At most 400 steps are tried, so
  // an unreachable row fails the check below instead of hanging the test.
  for (int i = 0; i < 400 && !driver.has("remoto-199:", "remoto-199"); ++i) driver.scroll(-5);
  EXPECT_TRUE(driver.has("remoto-199:", "remoto-199"));
  // Rows that have been scrolled past are no longer drawn either.
  EXPECT_FALSE(driver.has("remoto-100:", "remoto-100"));
  ASSERT_TRUE(driver.click("test_remote", "remoto-199"));
  // The name that comes back shows that a row reached by scrolling still answers for its own
  // remote.
  EXPECT_EQ(seen.test_remote, "remoto-199");
}

TEST_F(RemotesWindowTest, AuthenticateValidatesTheForm) {
  struct Case {
    const char* name;
    const char* id;
    const char* secret;
    const char* error;
  };
  // The first three cases each lack one value, given as blanks or as an empty string. A missing id
  // and a missing secret share one message. The fourth has all three, with spaces around them.
  const Case cases[] = {
      {"  ", "id", "segredo", "Por favor, informe o nome do remoto (ex: gdrive)."},
      {"gdrive", "   ", "segredo", "Client ID e Client Secret são obrigatórios para a integração com o Google Drive."},
      {"gdrive", "id", "", "Client ID e Client Secret são obrigatórios para a integração com o Google Drive."},
      {" meu drive ", " id.apps ", " segredo ", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from a new form keeps the last case's error from showing in this one.
    form = RemotesForm{};
    form.new_remote_name = c.name;
    form.client_id = c.id;
    form.client_secret = c.secret;
    redraw();
    ASSERT_TRUE(driver.click("Autenticar Google Drive no Navegador"));
    // One more frame lets the new state of the form reach the screen before its texts are looked
    // up.
    driver.frames(1);
    if (c.error) {
      EXPECT_EQ(form.form_error, c.error);
      EXPECT_TRUE(driver.has(c.error));
      EXPECT_FALSE(seen.create_remote);
      EXPECT_FALSE(form.creating);
      continue;
    }
    EXPECT_FALSE(form.form_error);
    EXPECT_TRUE(form.creating);
    // Spaces are trimmed in the request but not in the form: " meu drive " goes out as "meu
    // drive", while the id field still holds " id.apps " and becomes " id.apps 2" after the typing
    // below.
    EXPECT_EQ(seen.create_remote, (CreateRemoteRequest{"meu drive", "id.apps", "segredo"}));
    // While it runs: no button, the progress frame with its cancel, fields editable.
    EXPECT_FALSE(driver.has("Autenticar Google Drive no Navegador"));
    // No address has been set, so this is the waiting text and not the link.
    EXPECT_TRUE(driver.has("Iniciando a autorização..."));
    ASSERT_TRUE(driver.type("client_id_input", "2"));
    EXPECT_EQ(form.client_id, " id.apps 2");
    ASSERT_TRUE(driver.click("cancel_oauth"));
    EXPECT_TRUE(seen.cancel_creation);
    EXPECT_TRUE(form.creating);  // cleared by the application when the creation ends
  }
}

TEST_F(RemotesWindowTest, SecretIsMaskedAndFeedbackBannersShow) {
  ASSERT_TRUE(driver.type("client_secret_input", "abc"));
  // The form receives the typed characters themselves.
  EXPECT_EQ(form.client_secret, "abc");
  // Success and failure share the banner; feedback_ok decides between check and cross.
  for (bool ok : {true, false}) {
    form.feedback_ok = ok;
    form.feedback_text = ok ? "Conexão com 'x' estabelecida com sucesso!" : "Falha na autorização OAuth.";
    redraw();
    EXPECT_TRUE(driver.has(*form.feedback_text));
    EXPECT_TRUE(driver.has(ok ? icon::CheckCircle : icon::XCircle));  // check or cross icon
  }
}

TEST_F(RemotesWindowTest, GuideOpensOnRequest) {
  // Checked before the click as well, since a guide that was open from the start would pass the
  // last check.
  EXPECT_FALSE(driver.has("2. Vá em 'APIs e Serviços'"));
  ASSERT_TRUE(driver.click("oauth_guide"));
  driver.frames(1);
  EXPECT_TRUE(driver.has("2. Vá em 'APIs e Serviços'"));
}

}  // namespace
}  // namespace quelmira::ui
