// The job-editor-only and remotes-only modes: their controls change only
// the window's own state; nothing reaches disk or rclone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/launch/job_editor_only_app.hpp"
#include "app/launch/remotes_only_app.hpp"
#include "headless_host.hpp"
#include "temp_env.hpp"
#include "ui_driver.hpp"

namespace quelmira {
namespace {
namespace fs = std::filesystem;

// Puts a recording fake of rclone on PATH, so "ran nothing" is something the tests can check:
// rcloneRan() looks for the file that the fake leaves behind.
class EditorModesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An rclone on PATH that leaves a mark whenever it runs.
    const fs::path bin = env.root() / "bin";
    fs::create_directories(bin);
    // The script appends its arguments to a file, so a start with whatever subcommand creates
    // rclone-ran.
    std::ofstream(bin / "rclone") << "#!/bin/sh\necho \"$@\" >> '" << (env.root() / "rclone-ran").string() << "'\n";
    fs::permissions(bin / "rclone", fs::perms::owner_all);
    // The fake's folder comes first, so it hides an rclone installed in /usr/bin.
    env.set("PATH", bin.string() + ":/usr/bin:/bin");
  }
  bool rcloneRan() const { return fs::exists(env.root() / "rclone-ran"); }

  testing::TempEnv env;
  testing::UiDriver driver{ImVec2(650, 1300)};
  testing::HeadlessHost host;
};

TEST_F(EditorModesTest, JobEditorOnlyKeepsEverythingInTheForm) {
  JobEditorOnlyApp app(host);
  driver.setBody([&] { app.frame(); });
  driver.frames(2);
  EXPECT_TRUE(driver.has("Novo Backup - Documentos") || app.form.name == "Novo Backup - Documentos");
  EXPECT_TRUE(driver.has("gdrive:"));
  // Typing adds to the text already there: "Novo Backup - Documentos" and " 2" give the name
  // expected below.
  ASSERT_TRUE(driver.type("job_name_input", " 2"));
  EXPECT_EQ(app.form.name, "Novo Backup - Documentos 2");
  EXPECT_EQ(app.form.remote_path, "Backups/Documentos");
  // "Cancelar" and "✕" are clicked as well; the form has to stay open for the controls after them
  // to be found.
  for (const char* control : {"Salvar Tarefa", "Cancelar", "+ Configurar", "✕"}) ASSERT_TRUE(driver.click(control));
  EXPECT_TRUE(app.form.open);
  ASSERT_TRUE(driver.click("Procurar Pasta..."));
  EXPECT_EQ(host.chooser.opened, 1);
  // With the name empty, the chosen folder's last component fills it: /srv/Fotos gives Fotos.
  app.form.name.clear();
  host.chooser.answerWith({platform::FolderChoice::Kind::Chosen, "/srv/Fotos", {}});
  // The chooser's answer is taken up by a frame, not by answerWith itself.
  driver.frames(1);
  EXPECT_EQ(app.form.source_path, "/srv/Fotos");
  EXPECT_EQ(app.form.name, "Fotos");
  EXPECT_FALSE(fs::exists(env.configDir() / "jobs.json"));
  EXPECT_FALSE(rcloneRan());
}

TEST_F(EditorModesTest, RemotesOnlyRunsNothing) {
  RemotesOnlyApp app(host);
  driver.setBody([&] { app.frame(); });
  driver.frames(2);
  EXPECT_TRUE(driver.has("1 ATIVOS"));
  EXPECT_TRUE(driver.has("Uso na Nuvem: 142.8 GB / 200.0 GB (57.2 GB livres)"));
  // "delete_remote" goes last because the steps below answer the prompt it opens.
  for (const char* control : {"test_remote", "refresh_remotes", "Fechar", "✕", "delete_remote"})
    ASSERT_TRUE(driver.click(control));
  // The deletion asks first; confirmed from the keyboard (Tab from
  // "Cancelar" to "Excluir"), it still removes nothing.
  driver.frames(2);
  ASSERT_TRUE(driver.has("Excluir o remoto 'gdrive'?", "remote_delete_prompt"));
  driver.key(ImGuiKey_Tab);
  driver.key(ImGuiKey_Enter);
  driver.frames(1);
  EXPECT_FALSE(driver.has("Excluir o remoto 'gdrive'?"));
  EXPECT_TRUE(driver.has("gdrive:"));
  EXPECT_FALSE(app.form.feedback_text);
  app.form.client_id = "id";
  app.form.client_secret = "segredo";
  ASSERT_TRUE(driver.click("Autenticar Google Drive no Navegador"));
  driver.frames(1);
  // Creating is form state alone here: the click sets it and "cancel_oauth" clears it, with no
  // rclone started in between.
  EXPECT_TRUE(app.form.creating);
  ASSERT_TRUE(driver.click("cancel_oauth"));
  EXPECT_FALSE(app.form.creating);
  EXPECT_FALSE(rcloneRan());
}

}  // namespace
}  // namespace quelmira
