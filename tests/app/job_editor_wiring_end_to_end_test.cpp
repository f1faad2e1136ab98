// The job editor and the remotes window with the installed rclone and two
// local remotes: a job created through the editor and run, a remote tested
// and deleted through its question (rclone's file otherwise untouched), and
// Drive creation with a stand-in rclone (OAuth itself needs a browser and
// Google).
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app_fixture.hpp"
#include "rclone/error_catalogue.hpp"
#include "rclone/process.hpp"
#include "rclone/process_registry.hpp"
#include "test_env.hpp"

namespace quelmira {
namespace {
namespace fs = std::filesystem;

// The text of one "[name]" section of an rclone configuration, up to the
// next, without the blank lines rclone puts between sections.
std::string section(const std::string& conf, const std::string& name) {
  const auto at = conf.find("[" + name + "]");
  if (at == std::string::npos) return {};
  const auto next = conf.find("\n[", at + 1);
  std::string text = conf.substr(at, next == std::string::npos ? std::string::npos : next + 1 - at);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

class EditorEndToEnd : public testing::AppFixture {
 protected:
  void SetUp() override {
    conf = env.root() / "rclone.conf";
    std::ofstream(conf) << "[alpha]\ntype = local\n\n[beta]\ntype = local\nlinks = true\n\n"
                           "[gamma]\ntype = alias\nremote = /tmp\n";
    fs::create_directories(env.root() / "src/sub");
    std::ofstream(env.root() / "src/a.txt") << "alpha\n";
    std::ofstream(env.root() / "src/sub/b.txt") << "beta\n";
  }
  std::vector<std::string> listed() {
    std::vector<std::string> names;
    std::istringstream out(runCommand("rclone", {"listremotes"}).stdout_bytes);
    for (std::string line; std::getline(out, line);) names.push_back(line);
    return names;
  }
  // A stand-in rclone first on PATH: `config create` runs `body`, every
  // other command goes to the real one.
  void standInRclone(const std::string& body) {
    const fs::path bin = env.root() / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "rclone") << "#!/bin/sh\nif [ \"$1 $2\" = \"config create\" ]; then\n"
                                  << body << "\nfi\nexec /usr/bin/rclone \"$@\"\n";
    fs::permissions(bin / "rclone", fs::perms::owner_all);
    env.set("PATH", bin.string() + ":" + std::getenv("PATH"));
  }
  // The start-up connection tests and quota queries have all answered, so
  // none of their banners can replace the one a test waits for.
  void waitForStartupAnswers() {
    ASSERT_TRUE(pumpUntil([&] {
      return std::all_of(app->remotes.begin(), app->remotes.end(), [](const RemoteInfo& r) { return r.used_text; });
    }));
  }
  void connect(const std::string& name, const std::string& secret) {
    waitForStartupAnswers();
    app->remotesWindow.open = true;
    app->remotesWindow.new_remote_name = name;
    app->remotesWindow.client_id = "123-abc.apps.googleusercontent.com";
    app->remotesWindow.client_secret = secret;
    driver.frames(2);
    ASSERT_TRUE(driver.click("Autenticar Google Drive no Navegador"));
    EXPECT_TRUE(app->remotesWindow.creating);
  }
  const RemoteInfo* remote(std::string_view name) const {
    for (const RemoteInfo& r : app->remotes)
      if (r.name == name) return &r;
    return nullptr;
  }
  // "Excluir" asks first; the question is answered from the keyboard (Tab
  // from "Cancelar" to "Excluir"). Until then nothing reaches rclone.
  void confirmDeletion(const std::string& name) {
    const std::string conf_before = testing::readFile(conf);
    ASSERT_TRUE(driver.click("delete_remote", name));
    driver.frames(2);
    ASSERT_TRUE(driver.has("Excluir o remoto '" + name + "'?", "remote_delete_prompt"));
    EXPECT_EQ(testing::readFile(conf), conf_before);
    EXPECT_TRUE(remote(name));
    driver.key(ImGuiKey_Tab);
    driver.key(ImGuiKey_Enter);
  }

  fs::path conf;
};

TEST_F(EditorEndToEnd, JobCreatedInTheEditorIsStoredAndRuns) {
  start();
  ASSERT_TRUE(app->rclone) << "rclone must be installed";
  ASSERT_EQ(app->remotes.size(), 3u);
  ASSERT_TRUE(driver.click("Nova Tarefa"));
  driver.frames(2);
  EXPECT_EQ(app->jobEditor.remote_name, "alpha");
  ASSERT_TRUE(driver.click("Procurar Pasta..."));
  host.chooser.answerWith({platform::FolderChoice::Kind::Chosen, (env.root() / "src").string(), {}});
  driver.frames(2);
  EXPECT_EQ(app->jobEditor.name, "src");
  // From the name, Tab on to the remote path (its text selected).
  ASSERT_TRUE(driver.click("job_name_input"));
  const ui::ItemRecord* path_field = driver.find("remote_path_input");
  ASSERT_TRUE(path_field);
  const ImGuiID path_id = path_field->id;
  for (int i = 0; i < 12 && ImGui::GetCurrentContext()->ActiveId != path_id; ++i) driver.key(ImGuiKey_Tab);
  ASSERT_EQ(ImGui::GetCurrentContext()->ActiveId, path_id);
  const std::string dest = (env.root() / "destino").string();
  driver.io().AddInputCharactersUTF8(dest.c_str());
  driver.frames(2);
  ASSERT_EQ(app->jobEditor.remote_path, dest);
  ASSERT_TRUE(driver.click("Salvar Tarefa"));
  driver.frames(2);
  const auto stored = loadJobs();
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 3u);  // the two samples and the new one, last
  const BackupJob created = stored->back();
  EXPECT_EQ(created.name, "src");
  EXPECT_EQ(created.remote_name, "alpha");
  EXPECT_EQ(created.remote_path, dest);
  ASSERT_TRUE(driver.click("Executar", created.id));
  ASSERT_TRUE(pumpUntil([&] { return job(created.id)->last_status.is(JobStatus::Kind::Success); }))
      << job(created.id)->last_status.message;
  EXPECT_EQ(testing::readFile(fs::path(dest) / "sub/b.txt"), "beta\n");
}

TEST_F(EditorEndToEnd, TestAndDeleteThroughRcloneOnly) {
  // A saved job uses the remote that will go.
  BackupJob uses = newJob("Usa beta", (env.root() / "src").string(), "beta", "x", BackupMode::Copy);
  ASSERT_FALSE(saveJobs({uses}));
  start();
  ASSERT_TRUE(app->rclone);
  app->remotesWindow.open = true;
  driver.frames(2);
  // The start-up tests and quota queries first, then one more test.
  waitForStartupAnswers();
  app->remotesWindow.feedback_text.reset();
  driver.frames(1);  // without the banner the rows move up
  ASSERT_TRUE(driver.click("test_remote", "beta"));
  // (a start-up test of another remote may still answer first)
  ASSERT_TRUE(pumpUntil(
      [&] { return app->remotesWindow.feedback_text == "Conexão com 'beta' estabelecida com sucesso!"; }));
  driver.frames(1);
  EXPECT_TRUE(driver.has("● CONECTADO", "beta"));
  EXPECT_TRUE(driver.has("Uso na Nuvem: ", "beta"));

  const std::string before = testing::readFile(conf);
  confirmDeletion("beta");
  // The row goes when rclone confirms.
  ASSERT_TRUE(pumpUntil([&] { return !remote("beta"); }, 10));
  EXPECT_EQ(app->remotesWindow.feedback_text, "Remoto 'beta' excluído do rclone.conf.");
  EXPECT_EQ(listed(), (std::vector<std::string>{"alpha:", "gamma:"}));
  EXPECT_EQ(app->remotes.size(), 2u);
  const std::string after = testing::readFile(conf);
  EXPECT_EQ(section(after, "alpha"), section(before, "alpha"));
  EXPECT_EQ(section(after, "gamma"), section(before, "gamma"));
  EXPECT_EQ(section(after, "beta"), "");
  EXPECT_EQ(loadJobs()->front().remote_name, "beta");  // the job is left as it was

  // A remote rclone does not know: the file stays exactly as it is.
  app->remotes.push_back(RemoteInfo{"fantasma", RemoteKind::drive(), {}, {}, {}, RemoteStatus::connected(), RemoteTraits{}});
  driver.frames(2);
  confirmDeletion("fantasma");
  ASSERT_TRUE(pumpUntil([&] { return !remote("fantasma"); }, 10));
  EXPECT_EQ(testing::readFile(conf), after);
  EXPECT_EQ(app->remotes.size(), 2u);
}

TEST_F(EditorEndToEnd, DriveCreationSucceedsAndListsTheNewRemote) {
  standInRclone("/usr/bin/rclone config create \"$3\" local >/dev/null && exit 0");
  start();
  connect("novo", "GOCSPX-segredo");
  ASSERT_TRUE(pumpUntil([&] { return !app->remotesWindow.creating; }));
  EXPECT_TRUE(app->remotesWindow.feedback_ok);
  EXPECT_EQ(app->remotesWindow.feedback_text, "Remoto Google Drive 'novo' autenticado e configurado com sucesso!");
  // Listed on a worker, then tested at once.
  ASSERT_TRUE(pumpUntil([&] { return remote("novo"); }, 10));
  EXPECT_EQ(app->remotes.size(), 4u);
  EXPECT_TRUE(pumpUntil([&] { return remote("novo") && remote("novo")->status == RemoteStatus::connected(); }, 10));
}

TEST_F(EditorEndToEnd, DriveCreationFailureNeverShowsTheSecret) {
  // Like rclone, the section is written before the answer fails.
  standInRclone("/usr/bin/rclone config create \"$3\" local >/dev/null\n"
                "echo \"Error: oauth2: invalid_client client_secret=$8\" >&2; exit 1");
  start();
  connect("novo", "GOCSPX-segredo");
  ASSERT_TRUE(pumpUntil([&] { return !app->remotesWindow.creating; }));
  EXPECT_FALSE(app->remotesWindow.feedback_ok);
  ASSERT_TRUE(app->remotesWindow.feedback_text);
  EXPECT_EQ(*app->remotesWindow.feedback_text, causeSentence(ErrorCause::AuthorizationBadClient, "novo"));
  EXPECT_EQ(app->remotesWindow.feedback_detail, "Error: oauth2: invalid_client client_secret=********");
  EXPECT_EQ(listed(), (std::vector<std::string>{"alpha:", "beta:", "gamma:"}));  // the half-made one went
  for (const auto& line : app->activityLog.lines()) EXPECT_EQ(line.find("segredo"), std::string::npos) << line;
  // rclone's text shows on hovering the banner: that, too, without it.
  driver.frames(1);
  ASSERT_TRUE(driver.hover(*app->remotesWindow.feedback_text));
  EXPECT_TRUE(driver.has(app->remotesWindow.feedback_detail));
  for (const auto& item : driver.items()) EXPECT_EQ(item.label.find("segredo"), std::string::npos) << item.label;
  EXPECT_TRUE(driver.has("Autenticar Google Drive no Navegador"));  // ready to try again
}

TEST_F(EditorEndToEnd, AbandonedAuthorisationCanBeCancelledAndEndsWithTheProgram) {
  // rclone waiting for the browser: it never answers by itself.
  standInRclone("exec sleep 120");
  start();
  connect("abandonado", "GOCSPX-x");
  std::optional<std::uint32_t> pid;
  ASSERT_TRUE(pumpUntil([&] { return (pid = ProcessRegistry::global().lookup(remoteCreationKey("abandonado"))).has_value(); }));
  driver.frames(1);
  ASSERT_TRUE(driver.click("cancel_oauth"));
  ASSERT_TRUE(pumpUntil([&] { return !app->remotesWindow.creating; }));
  EXPECT_EQ(app->remotesWindow.feedback_text, "Conexão cancelada. Nada foi gravado no rclone.conf.");
  EXPECT_FALSE(app->remotesWindow.feedback_ok);
  EXPECT_NE(::kill(static_cast<pid_t>(*pid), 0), 0);
  EXPECT_EQ(listed(), (std::vector<std::string>{"alpha:", "beta:", "gamma:"}));
  driver.frames(1);
  EXPECT_TRUE(driver.has("Autenticar Google Drive no Navegador"));

  // A second one left waiting ends when the application does.
  connect("abandonado", "GOCSPX-x");
  ASSERT_TRUE(pumpUntil([&] { return (pid = ProcessRegistry::global().lookup(remoteCreationKey("abandonado"))).has_value(); }));
  app.reset();
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = ::kill(static_cast<pid_t>(*pid), 0) != 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace quelmira
