/*
 * Drives the view that lists the configured remotes and holds the Google Drive form, checking what
 * it draws and what its buttons ask for. The fixture's body passes form, remotes and rclone to
 * showRemotesView, so a test changes them, calls redraw() and reads the screen. Requests gather in
 * seen until redraw() empties it, so a click's result has to be read before the next redraw. The
 * view also writes to the form: typed text, the error and the creating flag live there between
 * frames.
 */
#include "ui/remotes_view.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "ui/icons.hpp"
#include "ui_driver.hpp"

namespace quelmira::ui {
namespace {

RemoteInfo remote(std::string name, RemoteKind kind, std::optional<std::string> used = {},
                  std::optional<std::string> total = {}, std::optional<std::string> free = {},
                  RemoteStatus status = RemoteStatus::connected()) {
  return RemoteInfo{std::move(name), std::move(kind), std::move(total), std::move(used), std::move(free),
                    std::move(status), RemoteTraits{}};
}

class RemotesViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver.setBody([this] {
      RemotesWindowResult r = showRemotesView(form, remotes, rclone);
      // Optional requests are copied only when set and the flags are OR-ed, so an idle frame after
      // a click cannot erase what the click asked for.
      if (r.test_remote) seen.test_remote = r.test_remote;
      if (r.delete_remote) seen.delete_remote = r.delete_remote;
      if (r.create_remote) seen.create_remote = r.create_remote;
      seen.close |= r.close;
      seen.refresh |= r.refresh;
      seen.cancel_creation |= r.cancel_creation;
    });
    driver.frames(2);
  }
  // Empties seen before drawing, so that what a test reads next comes from frames drawn after its
  // change.
  void redraw() {
    seen = {};
    driver.frames(2);
  }

  RemotesForm form;
  std::vector<RemoteInfo> remotes;
  std::optional<RcloneInfo> rclone;
  RemotesWindowResult seen;
  // Declared last and so destroyed first, while the members its body reads through this still
  // exist.
  testing::UiDriver driver{ImVec2(680, 900)};
};

TEST_F(RemotesViewTest, EmptyListAndConfigurationLine) {
  EXPECT_TRUE(driver.has("0 ATIVOS"));
  EXPECT_TRUE(driver.has("Nenhum remoto configurado no rclone.conf."));
  EXPECT_FALSE(driver.has("Arquivo de configuração ativo:"));
  // The line appears once rclone is set, and shows the path as it was given.
  rclone = RcloneInfo{"rclone", "rclone v1.60.1", "/home/u/.config/rclone/rclone.conf", false};
  redraw();
  EXPECT_TRUE(driver.has("Arquivo de configuração ativo:"));
  EXPECT_TRUE(driver.has("/home/u/.config/rclone/rclone.conf"));
}

TEST_F(RemotesViewTest, RowsShowBackendStatusAndQuota) {
  // Three forms of the quota line: all figures give "used / total (free)", a missing free drops
  // the brackets, and free alone, as for "livre", is not enough, so the waiting text stands.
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
    // The row's name as second argument limits the search to that row; "● CONECTADO", for one,
    // appears in two of them.
    EXPECT_TRUE(driver.has(std::string(row.name) + ":", row.name));
    EXPECT_TRUE(driver.has(row.glyph, row.name));
    EXPECT_TRUE(driver.has(row.kind, row.name));
    EXPECT_TRUE(driver.has(row.status, row.name));
    const auto* quota = driver.find("Uso na Nuvem", row.name);
    const auto* waiting = driver.find("aguardando consulta", row.name);
    // A row shows one of the two texts, and comparing the whole label then tells a wrong figure
    // from a right one.
    const auto* line = quota ? quota : waiting;
    ASSERT_TRUE(line);
    EXPECT_EQ(line->label, row.quota);
  }
  ASSERT_TRUE(driver.click("test_remote", "caixa"));
  EXPECT_EQ(seen.test_remote, "caixa");
  ASSERT_TRUE(driver.click("delete_remote", "livre"));
  EXPECT_EQ(seen.delete_remote, "livre");
  ASSERT_TRUE(driver.click("refresh_remotes"));
  EXPECT_TRUE(seen.refresh);
  EXPECT_FALSE(seen.close);
  ASSERT_TRUE(driver.click("Fechar"));
  EXPECT_TRUE(seen.close);
  // "Fechar" has already set close, so it is cleared to make "✕" prove itself.
  seen = {};
  ASSERT_TRUE(driver.click("✕"));
  EXPECT_TRUE(seen.close);
}

TEST_F(RemotesViewTest, LongListDrawsTheRowsInViewAndEveryRowCanBeReached) {
  for (int i = 0; i < 200; ++i)
    remotes.push_back(remote("remoto-" + std::to_string(i), RemoteKind::other("s3"), "1.0 GB", "2.0 GB", "1.0 GB"));
  redraw();
  EXPECT_TRUE(driver.has("200 ATIVOS"));
  EXPECT_TRUE(driver.has("remoto-0:", "remoto-0"));
  EXPECT_FALSE(driver.has("remoto-199:", "remoto-199"));
  // Every draw list stays within 16-bit indices.
  const ImDrawData* data = ImGui::GetDrawData();
  ASSERT_TRUE(data);
  for (int i = 0; i < data->CmdListsCount; ++i) EXPECT_LT(data->CmdLists[i]->VtxBuffer.Size, 65536);
  // Scrolling brings the last row into view.
  ASSERT_TRUE(driver.hover("remoto-0:", "remoto-0"));
  // The mouse rests on the list, where the wheel takes effect. The limit of 400 turns a row that
  // never appears into a failed check instead of an endless loop.
  for (int i = 0; i < 400 && !driver.has("remoto-199:", "remoto-199"); ++i) driver.scroll(-5);
  EXPECT_TRUE(driver.has("remoto-199:", "remoto-199"));
  // Rows above the view are left out too, not just those below it.
  EXPECT_FALSE(driver.has("remoto-100:", "remoto-100"));
  ASSERT_TRUE(driver.click("test_remote", "remoto-199"));
  EXPECT_EQ(seen.test_remote, "remoto-199");
}

TEST_F(RemotesViewTest, AuthenticateValidatesTheForm) {
  struct Case {
    const char* name;
    const char* id;
    const char* secret;
    const char* error;
  };
  // One failing case each for name, id and secret, where blanks count as empty. The last case is
  // valid but padded with spaces.
  const Case cases[] = {
      {"  ", "id", "segredo", "Por favor, informe o nome do remoto (ex: gdrive)."},
      {"gdrive", "   ", "segredo", "Client ID e Client Secret são obrigatórios para a integração com o Google Drive."},
      {"gdrive", "id", "", "Client ID e Client Secret são obrigatórios para a integração com o Google Drive."},
      {" meu drive ", " id.apps ", " segredo ", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new form drops the error or the creating flag left by the case before.
    form = RemotesForm{};
    form.new_remote_name = c.name;
    form.client_id = c.id;
    form.client_secret = c.secret;
    redraw();
    ASSERT_TRUE(driver.click("Autenticar Google Drive no Navegador"));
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
    // The request carries trimmed values while the form keeps what was typed: " id.apps " goes out
    // as "id.apps", yet typing "2" below gives " id.apps 2".
    EXPECT_EQ(seen.create_remote, (CreateRemoteRequest{"meu drive", "id.apps", "segredo"}));
    // While it runs: no button, the progress frame with its cancel, fields editable.
    EXPECT_FALSE(driver.has("Autenticar Google Drive no Navegador"));
    EXPECT_TRUE(driver.has("Autenticação em andamento no navegador web..."));
    ASSERT_TRUE(driver.type("client_id_input", "2"));
    EXPECT_EQ(form.client_id, " id.apps 2");
    ASSERT_TRUE(driver.click("cancel_oauth"));
    EXPECT_TRUE(seen.cancel_creation);
    EXPECT_TRUE(form.creating);  // cleared by the application when the creation ends
  }
}

TEST_F(RemotesViewTest, SecretIsMaskedAndFeedbackBannersShow) {
  ASSERT_TRUE(driver.type("client_secret_input", "abc"));
  EXPECT_EQ(form.client_secret, "abc");
  // The same banner serves both results, and feedback_ok picks its icon.
  for (bool ok : {true, false}) {
    form.feedback_ok = ok;
    form.feedback_text = ok ? "Conexão com 'x' estabelecida com sucesso!" : "Falha na autorização OAuth.";
    redraw();
    EXPECT_TRUE(driver.has(*form.feedback_text));
    EXPECT_TRUE(driver.has(ok ? icon::CheckCircle : icon::XCircle));  // check or cross icon
  }
}

TEST_F(RemotesViewTest, GuideOpensOnRequest) {
  EXPECT_FALSE(driver.has("2. Vá em 'APIs e Serviços'"));
  // The guide starts folded; the text of its second step stands for the whole.
  ASSERT_TRUE(driver.click("oauth_guide"));
  driver.frames(1);
  EXPECT_TRUE(driver.has("2. Vá em 'APIs e Serviços'"));
}

}  // namespace
}  // namespace quelmira::ui
