// The job editor and the remotes window inside the application, without
// rclone: opening, the folder chooser's answers, saving, and the answers
// the application gives itself when rclone is missing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "app_fixture.hpp"

namespace quelmira {
namespace {
namespace fs = std::filesystem;

// Gives the tests an application that cannot find rclone. SetUp only prepares the environment;
// each test calls start() itself, once any further variables or stored jobs it needs are in place,
// because the application takes them up as it starts.
class EditorWiring : public testing::AppFixture {
 protected:
  void SetUp() override {
    // An existing but empty directory as the whole PATH hides an rclone installed on the machine,
    // so the results do not depend on where the tests run.
    fs::create_directories(env.root() / "emptybin");
    env.set("PATH", (env.root() / "emptybin").string());
  }
  void pump(int frames = 2) { driver.frames(frames); }
};

TEST_F(EditorWiring, SampleSwitchOpensTheEditorWithTheSampleRemote) {
  env.set("QUELMIRA_MOCK_JOB_MODAL", "");
  start();
  ASSERT_EQ(app->remotes.size(), 1u);
  EXPECT_EQ(app->remotes[0].name, "gdrive");
  EXPECT_EQ(app->remotes[0].used_text, "142.8 GB");
  EXPECT_TRUE(app->jobEditor.open);
  EXPECT_EQ(app->jobEditor.name, "Novo Backup - Documentos");
  EXPECT_TRUE(app->jobEditor.remote_path_manual);
  EXPECT_EQ(app->jobs[0].remote_name, "gdrive");
  EXPECT_EQ(host.shown_windows.back(), "quelmira_job_window");
}

// Follows one new job from the empty form to jobs.json. The chosen folder fills three fields at
// once: /srv/dados/Fotos becomes the source path, and its last part, Fotos, becomes both the name
// and the remote path, so the form can be saved without typing.
TEST_F(EditorWiring, NewJobFromTheChosenFolderIsAppendedAndSaved) {
  env.set("QUELMIRA_MOCK_JOB_MODAL", "1");
  start();
  app->jobEditor.open = false;  // the sample form, put away
  pump();
  ASSERT_TRUE(driver.click("Nova Tarefa"));  // the sidebar's: a fresh form with the first remote
  pump();
  EXPECT_EQ(app->jobEditor.name, "");
  EXPECT_EQ(app->jobEditor.remote_name, "gdrive");
  ASSERT_TRUE(driver.click("Procurar Pasta..."));
  EXPECT_EQ(host.chooser.opened, 1);
  ASSERT_TRUE(driver.click("Procurar Pasta..."));  // waits for the answer: no second dialog
  EXPECT_EQ(host.chooser.opened, 1);
  pump();
  EXPECT_TRUE(app->jobEditor.open);  // the main window keeps drawing meanwhile
  host.chooser.answerWith({platform::FolderChoice::Kind::Chosen, "/srv/dados/Fotos", {}});
  pump(1);
  EXPECT_EQ(app->jobEditor.source_path, "/srv/dados/Fotos");
  EXPECT_EQ(app->jobEditor.name, "Fotos");
  EXPECT_EQ(app->jobEditor.remote_path, "Fotos");
  ASSERT_TRUE(driver.click("Salvar Tarefa"));
  pump();
  EXPECT_FALSE(app->jobEditor.open);
  ASSERT_EQ(app->jobs.size(), 3u);
  const BackupJob& added = app->jobs.back();
  EXPECT_EQ(added.name, "Fotos");
  const auto stored = loadJobs();
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 3u);
  EXPECT_EQ(stored->back(), added);
}

TEST_F(EditorWiring, EditReplacesInPlaceAndForgetsTheLastRun) {
  start();
  // Gives the job a result first, so that the NeverRun status and the missing time checked below
  // can only be the work of the save.
  app->jobs[0].last_status = JobStatus::success();
  app->jobs[0].last_run = nowLocal();
  const std::string id = app->jobs[0].id;
  ASSERT_TRUE(driver.click("edit", id));
  pump();
  EXPECT_TRUE(app->jobEditor.open);
  EXPECT_EQ(app->jobEditor.editing_id, id);
  EXPECT_EQ(host.shown_windows.back(), "quelmira_job_window");
  ASSERT_TRUE(driver.type("job_name_input", " (editado)"));
  ASSERT_TRUE(driver.click("Salvar Tarefa"));
  pump();
  ASSERT_EQ(app->jobs.size(), 2u);
  EXPECT_EQ(app->jobs[0].id, id);
  EXPECT_NE(app->jobs[0].name.find("(editado)"), std::string::npos);
  EXPECT_TRUE(app->jobs[0].last_status.is(JobStatus::Kind::NeverRun));
  EXPECT_FALSE(app->jobs[0].last_run);
  EXPECT_EQ(loadJobs()->front(), app->jobs[0]);
}

// A job that ran keeps its result through an edit; "Salvar Tarefa" with
// nothing changed leaves the job and jobs.json as they were.
TEST_F(EditorWiring, AnEditKeepsTheResultAndAnUnchangedSaveChangesNothing) {
  BackupJob docs = newJob("Docs", "/srv/docs", "gdrive", "Docs", BackupMode::Copy);
  docs.id = "job-docs";
  docs.last_run = toLocal(UtcInstant{std::chrono::seconds(1'700'000'000)});
  docs.last_status = JobStatus::failed("Sem conexão com o servidor.");
  docs.last_transferred = "1.0 MB (2 arquivos)";
  ASSERT_FALSE(saveJobs({docs}));
  start();
  // A file put in place by a rename has another inode even when its bytes are the same, so
  // comparing inodes shows a rewrite that comparing contents would miss.
  const auto inode = [] {
    // Zeroed so that a failed stat gives inode 0 and not an undefined value.
    struct stat info {};
    ::stat(jobsFilePath().c_str(), &info);
    return info.st_ino;
  };
  const auto written_before = inode();
  ASSERT_TRUE(driver.click("edit", "job-docs"));
  pump();
  ASSERT_TRUE(driver.click("Salvar Tarefa"));
  pump();
  EXPECT_FALSE(app->jobEditor.open);
  EXPECT_EQ(*job("job-docs"), docs);
  EXPECT_TRUE(driver.has("Falha", "job-docs"));
  EXPECT_EQ(inode(), written_before) << "jobs.json was written again";

  ASSERT_TRUE(driver.click("edit", "job-docs"));
  pump();
  app->jobEditor.verify_level = VerifyLevel::Content;
  ASSERT_TRUE(driver.click("Salvar Tarefa"));
  pump();
  // The expected job is a full copy with one field changed, so the comparison also fails if the
  // save loses another field, such as last_transferred or the time of the run.
  BackupJob edited = docs;
  edited.verify_level = VerifyLevel::Content;
  EXPECT_EQ(*job("job-docs"), edited);
  EXPECT_EQ(loadJobs()->front(), edited);
}

// The run options go through jobs.json: saved, read back by a new window,
// and shown again by the editor.
TEST_F(EditorWiring, RunOptionsRoundTripThroughTheJobsFile) {
  start();
  // Copied, because app.reset() below destroys the job list the id comes from.
  const std::string id = app->jobs[1].id;
  ASSERT_TRUE(driver.click("edit", id));
  pump();
  ASSERT_TRUE(app->jobEditor.open);
  app->jobEditor.verify_after_backup = false;
  app->jobEditor.symlinks = SymlinkMode::Follow;
  app->jobEditor.create_empty_dirs = true;
  ASSERT_TRUE(driver.click("Salvar Tarefa"));
  pump();
  // Ending the first application drops what it held in memory; the options the second one shows
  // can only have come from jobs.json.
  app.reset();
  start();
  const BackupJob* saved = job(id);
  ASSERT_TRUE(saved);
  EXPECT_FALSE(saved->verify_after_backup);
  EXPECT_EQ(saved->symlinks, SymlinkMode::Follow);
  EXPECT_TRUE(saved->create_empty_dirs);
  ASSERT_TRUE(driver.click("edit", id));
  pump();
  EXPECT_FALSE(app->jobEditor.verify_after_backup);
  EXPECT_EQ(app->jobEditor.symlinks, SymlinkMode::Follow);
  EXPECT_TRUE(app->jobEditor.create_empty_dirs);
}

TEST_F(EditorWiring, UnavailableChooserLeavesTheFormAndSaysSo) {
  start();
  ASSERT_TRUE(driver.click("Nova Tarefa"));
  pump();
  ASSERT_TRUE(driver.click("Procurar Pasta..."));
  host.chooser.answerWith({platform::FolderChoice::Kind::Unavailable, {}, "sem display"});
  pump(1);
  EXPECT_TRUE(logHas("[AVISO] Seletor de pastas indisponível: sem display"));
  EXPECT_EQ(app->jobEditor.source_path, "");
  // While an answer is awaited a click opens no second dialog, so a failed chooser must end the
  // waiting too, or the button would stay dead.
  EXPECT_FALSE(app->jobEditor.choosing_folder);
}

// Without rclone the three actions end differently: testing reports a simulated success, creating
// reports the missing binary, and deleting still takes the remote off the list once confirmed.
TEST_F(EditorWiring, RemoteActionsWithoutRclone) {
  env.set("QUELMIRA_MOCK_JOB_MODAL", "");
  start();
  ASSERT_TRUE(driver.click("+ Configurar"));
  EXPECT_EQ(host.shown_windows.back(), "quelmira_remotes_window");  // drawn in the frame of the click
  pump();
  ASSERT_TRUE(app->remotesWindow.open);
  // With both windows open the remotes window is shown before the editor, so its entry is the last
  // but one.
  EXPECT_EQ(host.shown_windows[host.shown_windows.size() - 2], "quelmira_remotes_window");
  // Both windows are shown; the editor is drawn last (in front), so close it.
  app->jobEditor.open = false;
  pump();
  ASSERT_TRUE(driver.click("test_remote", "gdrive"));
  pump();
  EXPECT_EQ(app->remotesWindow.feedback_text, "Conexão com 'gdrive' validada com sucesso! (Modo Simulação)");
  EXPECT_TRUE(app->remotesWindow.feedback_ok);
  EXPECT_TRUE(driver.has("Conexão com 'gdrive' validada com sucesso! (Modo Simulação)"));

  app->remotesWindow.client_id = "id";
  app->remotesWindow.client_secret = "GOCSPX-segredo";
  ASSERT_TRUE(driver.click("Autenticar Google Drive no Navegador"));
  pump();
  EXPECT_FALSE(app->remotesWindow.creating);
  EXPECT_FALSE(app->remotesWindow.feedback_ok);
  EXPECT_TRUE(driver.has("Binário do rclone não encontrado no sistema para criar o remoto."));
  EXPECT_TRUE(driver.has("Autenticar Google Drive no Navegador"));

  // A test answer about a remote no longer listed changes nothing.
  const RemoteStatus before = app->remotes[0].status;
  // The answer names 'outro' while the list holds only gdrive. It must neither mark gdrive as
  // failed nor replace the feedback of the failed creation.
  app->applyWorkerEvent(WorkerEvent{WorkerEvent::RemoteTested{"outro", false, "falhou", ""}});
  EXPECT_EQ(app->remotes[0].status, before);
  EXPECT_TRUE(driver.has("Binário do rclone não encontrado no sistema para criar o remoto."));

  // Deleted only through the question.
  ASSERT_TRUE(driver.click("delete_remote", "gdrive"));
  pump();
  EXPECT_EQ(app->remotes.size(), 1u);
  // The question is answered from the keyboard: Tab moves the focus and Enter presses the answer
  // that deletes. Until then the remote is still listed.
  driver.key(ImGuiKey_Tab);
  driver.key(ImGuiKey_Enter);
  pump();
  EXPECT_TRUE(app->remotes.empty());
  EXPECT_TRUE(driver.has("0 ATIVOS"));
  ASSERT_TRUE(driver.click("Fechar"));
  pump();
  EXPECT_FALSE(app->remotesWindow.open);
}

// 'Fechar' has another effect here: the remotes are a page of the main window and remotesWindow
// stays closed, so closing means going back to the jobs page.
TEST_F(EditorWiring, RemotesPageClosesToTheJobsPage) {
  start();
  ASSERT_TRUE(driver.click("Remotos & Nuvem"));
  pump();
  EXPECT_EQ(app->currentPage, MainPage::Remotes);
  EXPECT_TRUE(driver.has("Gerenciamento de Remotos na Nuvem"));
  EXPECT_FALSE(app->remotesWindow.open);
  ASSERT_TRUE(driver.click("Fechar"));
  EXPECT_EQ(app->currentPage, MainPage::Jobs);
}

}  // namespace
}  // namespace quelmira
