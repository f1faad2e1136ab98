#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include "app_fixture.hpp"
#include "model/json_codec.hpp"

namespace quelmira {
namespace {

// The activity log without the release check's answer, which comes from its
// own worker whenever the (refused) server answers.
std::vector<std::string> startupLines(const BackupApp& app) {
  // Works on a copy, so the filter leaves the application's own log as it was.
  std::vector<std::string> lines(app.activityLog.lines().begin(), app.activityLog.lines().end());
  std::erase_if(lines, [](const std::string& l) { return l.find("[ATUALIZAÇÃO]") != std::string::npos; });
  return lines;
}
namespace fs = std::filesystem;

class BackupAppTest : public testing::NoRcloneFixture {};

TEST_F(BackupAppTest, FirstStartSavesTheSampleJobsAndWritesStartupLines) {
  start();
  ASSERT_EQ(app->jobs.size(), 2u);
  const auto stored = loadJobs();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->size(), 2u);
  // With no rclone to list remotes, the samples name "gdrive"; the slow rclone test further down
  // shows the first listed remote taking its place.
  EXPECT_EQ(app->jobs[0].remote_name, "gdrive");
  const auto lines = startupLines(*app);
  // Asserted, not just expected, because the lines are read by index below.
  ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
  const std::regex stamp(R"(^\[\d{2}:\d{2}:\d{2}\] )");
  for (const auto& l : lines) EXPECT_TRUE(std::regex_search(l, stamp)) << l;
  EXPECT_NE(lines[0].find("[INFO] Quelmira Backup Utility inicializado com sucesso."), std::string::npos);
  EXPECT_NE(lines[1].find("[INFO] Motor Rclone carregado e pronto para operações de sincronização."),
            std::string::npos);
  EXPECT_NE(lines[2].find("[CONFIG] Preset 'Otimizado para Arquivos Pequenos' ativo: 4 transfers, 8 checkers, "
                          "chunk 64M, fast-list: true."),
            std::string::npos);
  EXPECT_FALSE(app->rclone);
  EXPECT_TRUE(driver.has("● rclone não detectado"));
}

// An unreadable jobs.json gives way to the samples only after its bytes are
// kept; the user is told where, in the log and on the jobs page, until the
// notice is dismissed.
TEST_F(BackupAppTest, UnreadableJobsFileIsReportedWithTheCopyKept) {
  fs::create_directories(env.configDir());
  // The length is passed because the text holds a null byte: without it the string would end after
  // "[]" and be a valid empty list. The count is 2 + 1 + 7 = 10.
  const std::string broken("[]\0garbage", 10);
  std::ofstream(env.configDir() / "jobs.json", std::ios::binary) << broken;
  start();
  ASSERT_EQ(app->jobs.size(), 2u);
  // Both optionals are checked before the path is taken from them.
  ASSERT_TRUE(app->jobsFileNotice && app->jobsFileNotice->copy_path);
  const fs::path copy = *app->jobsFileNotice->copy_path;
  EXPECT_EQ(copy.parent_path(), env.configDir());
  std::ifstream in(copy, std::ios::binary);
  // Read in binary and compared whole, so a copy cut at the null byte would fail here.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), broken);
  EXPECT_TRUE(logHas("[AVISO] O arquivo jobs.json não pôde ser lido e foi substituído pelas rotinas de exemplo; o "
                     "conteúdo anterior foi guardado em " + copy.string()));
  EXPECT_TRUE(driver.has("O arquivo de rotinas (jobs.json) não pôde ser lido", "jobs_file_notice"));
  EXPECT_TRUE(driver.has(copy.string(), "jobs_file_notice"));

  ASSERT_TRUE(driver.click("dismiss_notice", "jobs_file_notice"));
  // The click clears the state at once; a new frame is drawn before the items are checked for its
  // absence.
  EXPECT_FALSE(app->jobsFileNotice);
  driver.frames(1);
  EXPECT_FALSE(driver.has("O arquivo de rotinas (jobs.json) não pôde ser lido"));
}

TEST_F(BackupAppTest, StoredEmptyListGetsNoSamples) {
  // saveJobs gives a false value when the list was written. A stored empty list differs from an
  // absent file: it is taken as it is and not filled with samples.
  ASSERT_FALSE(saveJobs({}));
  start();
  EXPECT_TRUE(app->jobs.empty());
  EXPECT_TRUE(driver.has("Nenhuma rotina de backup cadastrada ainda."));
}

// A sample of a first start says so on its card and is run only from the
// preview's "Executar agora"; once saved from the editor it is the user's.
TEST_F(BackupAppTest, SampleJobRunsOnlyAfterThePreviewIsConfirmed) {
  start();
  ASSERT_EQ(app->jobs[0].id, "job-1");
  driver.frames(1);
  EXPECT_TRUE(driver.has("Exemplo — edite antes de executar", "job-1"));
  // The card of an untouched sample shows neither a last run nor a status, since no run of it has
  // happened.
  EXPECT_FALSE(driver.has("Última execução", "job-1"));
  EXPECT_FALSE(driver.has("Concluído com Sucesso", "job-1"));
  ASSERT_TRUE(driver.click("Executar", "job-1"));
  driver.frames(2);
  EXPECT_TRUE(app->previewPanel.open);
  // confirm_run tells this preview from one that is just being looked at: the click on "Executar"
  // has opened it instead of starting the run.
  EXPECT_TRUE(app->previewPanel.confirm_run);
  EXPECT_FALSE(job("job-1")->last_status.is(JobStatus::Kind::Running));
  // Closing the panel must not start the run. The second click below takes the other way out,
  // through "Executar agora".
  ASSERT_TRUE(driver.click("Fechar", "preview_panel"));
  driver.frames(1);
  EXPECT_FALSE(app->previewPanel.open);
  EXPECT_FALSE(job("job-1")->last_status.is(JobStatus::Kind::Running));

  ASSERT_TRUE(driver.click("Executar", "job-1"));
  driver.frames(2);
  ASSERT_TRUE(driver.click("Executar agora", "preview_panel"));
  driver.frames(1);
  EXPECT_FALSE(app->previewPanel.open);
  // Without rclone the run fails at once, and the job has a history.
  ASSERT_TRUE(pumpUntil([&] { return job("job-1")->last_status.is(JobStatus::Kind::Failed); }));
  driver.frames(2);
  EXPECT_FALSE(driver.has("Exemplo — edite antes de executar", "job-1"));
  EXPECT_TRUE(driver.has("Falha", "job-1"));
  // A run is enough to end the sample state, even a failed one and without any edit.
  EXPECT_FALSE(app->isUntouchedSample("job-1"));

  // The other sample, saved from the editor, runs at once.
  ASSERT_TRUE(app->isUntouchedSample("job-2"));
  ASSERT_TRUE(driver.click("edit", "job-2"));
  driver.frames(2);
  ASSERT_TRUE(app->jobEditor.open);
  ASSERT_TRUE(driver.click("Salvar Tarefa"));
  driver.frames(2);
  EXPECT_FALSE(app->isUntouchedSample("job-2"));
  // Saving from the editor also drops the transferred figure that came with the sample, as it
  // belongs to no real run.
  EXPECT_FALSE(loadJobs()->back().last_transferred);
  ASSERT_TRUE(driver.click("Executar", "job-2"));
  // After saving, the same button starts the run directly and the preview stays closed.
  EXPECT_FALSE(app->previewPanel.open);
  ASSERT_TRUE(pumpUntil([&] { return job("job-2")->last_run.has_value(); }));
}

TEST_F(BackupAppTest, ThemeButtonCyclesAndSavesEachTime) {
  start();
  const AppTheme expected[] = {AppTheme::Light, AppTheme::System, AppTheme::Dark};
  for (AppTheme t : expected) {
    // The button's label changes with the theme, so it is looked up again before each click.
    const std::string label = driver.find("Modo Claro")      ? "Modo Claro"
                              : driver.find("Modo Escuro") ? "Modo Escuro"
                                                           : "Tema do Sistema";
    ASSERT_TRUE(driver.click(label));
    EXPECT_EQ(app->settings.theme, t);
    // Read back inside the loop, so a theme saved only at the end would be noticed.
    EXPECT_EQ(loadSettings().theme, t);
  }
  // start-up, then Light, System (no desktop answer: dark), Dark
  const std::vector<ResolvedTheme> styles = {ResolvedTheme::Dark, ResolvedTheme::Light, ResolvedTheme::Dark,
                                             ResolvedTheme::Dark};
  // The last two entries are both dark: the style is applied again on a theme click even when it
  // resolves to the same look.
  EXPECT_EQ(host.styles_applied, styles);
}

TEST_F(BackupAppTest, SystemThemeFollowsALightDesktop) {
  AppSettings s;
  s.theme = AppTheme::System;
  ASSERT_FALSE(saveSettings(s));
  // Set before start(), so the desktop's answer is already there when the first style is applied
  // and no dark style comes before it.
  host.os_theme = OsTheme::Light;
  start();
  EXPECT_FALSE(app->palette.is_dark);
  EXPECT_EQ(host.styles_applied.front(), ResolvedTheme::Light);
  EXPECT_TRUE(driver.has("Tema do Sistema"));
}

TEST_F(BackupAppTest, LateDesktopAnswerSetsTheStyleButLaterChangesOnlyThePalette) {
  AppSettings s;
  s.theme = AppTheme::System;
  ASSERT_FALSE(saveSettings(s));
  start();  // no answer yet: dark
  EXPECT_EQ(host.styles_applied, std::vector<ResolvedTheme>{ResolvedTheme::Dark});
  host.os_theme = OsTheme::Light;  // the first answer arrives
  // The application picks up the host's new answer while drawing, so a frame has to pass before
  // the check.
  driver.frames(1);
  EXPECT_EQ(host.styles_applied.back(), ResolvedTheme::Light);
  EXPECT_FALSE(app->palette.is_dark);
  const std::size_t applied = host.styles_applied.size();
  host.os_theme = OsTheme::Dark;  // the desktop changes while running
  driver.frames(1);
  // The count, not the last value, is compared: applying any style again would raise it, while the
  // palette must still follow the desktop.
  EXPECT_EQ(host.styles_applied.size(), applied);
  EXPECT_TRUE(app->palette.is_dark);
}

TEST_F(BackupAppTest, DeleteRemovesAndSavesSettingsAndNewJobOpenWindows) {
  start();
  // The id is copied because the click removes the job it is read from.
  const std::string id = app->jobs[1].id;
  ASSERT_TRUE(driver.click("delete", id));
  EXPECT_EQ(app->jobs.size(), 1u);
  EXPECT_EQ(loadJobs()->size(), 1u);

  ASSERT_TRUE(driver.click("Configurações"));
  EXPECT_TRUE(app->settingsEditor.open);
  // The window reaches the host when it is drawn, one frame after the editor was marked open.
  driver.frames(1);
  EXPECT_EQ(host.shown_windows.back(), "quelmira_settings_window");
  ASSERT_TRUE(driver.click("Fechar"));
  EXPECT_FALSE(app->settingsEditor.open);

  ASSERT_TRUE(driver.click("Nova Tarefa"));
  EXPECT_TRUE(app->jobEditor.open);
  // Without an id to edit, the form stands for a new job instead of changing a stored one.
  EXPECT_FALSE(app->jobEditor.editing_id);
}

// A jobs file written while a job ran (by a crash, or an older version):
// nothing runs at start-up, so the run it names was cut short.
TEST_F(BackupAppTest, AJobStoredAsRunningStartsAsAnInterruptedFailure) {
  // This local variable hides the fixture's job() function, which is why the checks below call it
  // through `this`.
  BackupJob job = newJob("Antiga", "~/Documentos", "gdrive", "Backups", BackupMode::Copy);
  job.id = "job-stale";
  job.last_status = JobStatus::success();
  std::string text = jobsToJson({job});
  // The running state is written into the JSON text by hand. With its quotes "Success" is 9
  // characters long, and only the first match is replaced, which is enough for a single job.
  text.replace(text.find("\"Success\""), 9, "\"Running\"");
  {
    // The stream lives in its own block, so it is closed and the file complete before start()
    // reads it.
    fs::create_directories(env.configDir());
    std::ofstream(env.configDir() / "jobs.json") << text;
  }
  start();
  ASSERT_TRUE(this->job("job-stale"));
  // The stored run is turned into a failure with its own message, not into the interrupted status,
  // and the card offers to run the job again.
  EXPECT_EQ(this->job("job-stale")->last_status,
            JobStatus::failed("Execução interrompida: o programa foi encerrado durante a cópia."));
  EXPECT_TRUE(driver.has("Falha", "job-stale"));
  EXPECT_FALSE(driver.has("Em Execução", "job-stale"));
  EXPECT_TRUE(driver.has("Executar", "job-stale"));
}

TEST_F(BackupAppTest, SidebarSwitchesPages) {
  start();
  ASSERT_TRUE(driver.click("Logs do Rclone"));
  // The page changes with the click; its contents can be found once the next frame is drawn.
  EXPECT_EQ(app->currentPage, MainPage::Logs);
  driver.frames(1);
  EXPECT_TRUE(driver.has("Registros de Execução e Logs do Daemon"));
  ASSERT_TRUE(driver.click("Rotinas de Backup"));
  EXPECT_EQ(app->currentPage, MainPage::Jobs);
}

}  // namespace
}  // namespace quelmira

namespace quelmira {
namespace {

// rclone that takes 2 s to answer anything, and leaves a mark when it does.
class SlowRclone : public testing::AppFixture {
 protected:
  void SetUp() override {
    const fs::path bin = env.root() / "slowbin";
    fs::create_directories(bin);
    marker = env.root() / "rclone-answered";
    // The mark is set after the sleep and before the real program takes over, so while it is
    // absent no call has got past its two seconds. The temporary stream closes the script at the
    // end of the statement, before anything runs it.
    std::ofstream(bin / "rclone") << "#!/bin/sh\nsleep 2\ntouch '" << marker.string() << "'\nexec /usr/bin/rclone \"$@\"\n";
    fs::permissions(bin / "rclone", fs::perms::owner_all);
    // The script's folder comes first and so wins over the installed rclone; the system folders
    // stay because the script needs sleep and touch.
    env.set("PATH", bin.string() + ":/usr/bin:/bin");
    // "zeta" is written first although "alpha" is expected first, so a list kept in file order
    // would fail the test.
    std::ofstream(env.root() / "rclone.conf") << "[zeta]\ntype = local\n[alpha]\ntype = local\n";
  }
  fs::path marker;
};

TEST_F(SlowRclone, FirstFrameComesBeforeAnyRcloneAnswerAndTheStartEndsAsBefore) {
  // The script hands over to this very path, so without it no answer could come.
  if (!fs::exists("/usr/bin/rclone")) GTEST_SKIP() << "rclone is not installed";
  startWithoutWaiting();
  // Construction and the first frame did not wait for rclone.
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_TRUE(app->rcloneChecking());
  EXPECT_TRUE(driver.has("● verificando rclone..."));
  EXPECT_TRUE(driver.has("Verificando o rclone e os remotos configurados..."));
  // No jobs file may exist yet: writing the samples now would fix a remote name before the list of
  // remotes is known.
  EXPECT_FALSE(loadJobs()) << "the samples wait for the first remote's name";

  ASSERT_TRUE(pumpUntil([&] { return !app->rcloneChecking(); }));
  ASSERT_TRUE(app->rclone);
  ASSERT_EQ(app->remotes.size(), 2u);
  EXPECT_EQ(app->remotes[0].name, "alpha");
  // The samples of a first start name the first listed remote, in memory
  // and on disk.
  ASSERT_EQ(app->jobs.size(), 2u);
  // The first listed remote replaces the "gdrive" that samples get when rclone is absent.
  EXPECT_EQ(app->jobs[0].remote_name, "alpha");
  const auto stored = loadJobs();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->front().remote_name, "alpha");
  // The start-up lines, in their order, and nothing else.
  const auto lines = startupLines(*app);
  ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
  EXPECT_NE(lines[0].find("[INFO] Quelmira Backup Utility inicializado"), std::string::npos);
  EXPECT_NE(lines[1].find("[INFO] Motor Rclone carregado"), std::string::npos);
  EXPECT_NE(lines[2].find("[CONFIG] Preset"), std::string::npos);
  driver.frames(1);
  EXPECT_TRUE(driver.has("● rclone (sistema)"));
  // Every remote is then tested and its quota read.
  ASSERT_TRUE(pumpUntil([&] {
    // The quota text is filled in separately for each remote, so all must have it. The list was
    // checked to hold two remotes above; for an empty one this condition would be true at once.
    return std::all_of(app->remotes.begin(), app->remotes.end(),
                       [](const RemoteInfo& r) { return r.total_text.has_value(); });
  }));
}

TEST_F(SlowRclone, StoredJobsShowAtOnce) {
  if (!fs::exists("/usr/bin/rclone")) GTEST_SKIP() << "rclone is not installed";
  // Stored jobs already name their remote, so unlike new samples they need no answer from rclone
  // before they can be shown.
  ASSERT_FALSE(saveJobs(sampleJobs("gdrive", nowLocal())));
  startWithoutWaiting();
  // Checked right after the start: the jobs below are drawn while the first call is still in its
  // two-second wait.
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(app->jobs.size(), 2u);
  EXPECT_TRUE(driver.has("Executar", app->jobs[0].id));
}

}  // namespace
}  // namespace quelmira
