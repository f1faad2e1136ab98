// The settings and update windows inside the application: update events,
// the start-up check and its sample switch, ignoring a version, saving
// settings with a new look, the install and the restart, whose wait for
// the new program runs on a worker while the windows keep drawing. Release
// checks go to a closed port or to the mock release of
// QUELMIRA_MOCK_UPDATE; nothing reaches a real server.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "app_fixture.hpp"
#include "program_version.hpp"
#include "updater/self_replace.hpp"

namespace quelmira {
namespace {
namespace fs = std::filesystem;

// Drives the whole application through its drawn windows and checks each step in several places:
// the window state, the activity log, the saved settings and what the host was asked to show. A
// test sets its environment switches, calls start(), then clicks labels or posts events to
// updateSender and pumps frames until the awaited state appears. The switches must be set before
// start(), because the start-up check acts on them. Each start() begins with fresh window state
// and a fresh log, so replacements for app->restart and app->endProcess go in after it.
class SettingsUpdateWiring : public testing::AppFixture {
 protected:
  void SetUp() override {
    fs::create_directories(env.root() / "emptybin");
    // With PATH naming an empty directory, a program looked up by name is not found, so what the
    // test machine has installed cannot change the outcome.
    env.set("PATH", (env.root() / "emptybin").string());
    // Values inherited from the shell that runs the tests would otherwise choose another start-up
    // path; a test that wants a switch sets it after this.
    env.unset("QUELMIRA_MOCK_UPDATE");
    env.unset("QUELMIRA_MOCK_UPDATE_MODAL");
  }

  // Starts and waits for the outcome of the start-up check.
  void startAndCheck() {
    start();
    // update_status is empty until the first outcome arrives. Waiting for it keeps a late answer
    // from overwriting a status, or adding a log line, while a test is comparing them.
    ASSERT_TRUE(pumpUntil([&] { return app->settingsEditor.update_status.has_value(); }));
  }

  // Scrolls the settings window down until `label` is on screen.
  void reveal(std::string_view label) {
    // Gives up quietly after 20 steps; a label still missing then shows up as a failure of the
    // caller's click.
    for (int i = 0; i < 20; ++i) {
      const auto* item = driver.find(label);
      // An item that is not drawn counts like one too low. On a display 800 high, the item's lower
      // edge must lie above 730.
      if (item && item->max_y < driver.io().DisplaySize.y - 70) return;
      // The wheel acts on the window under the pointer, so the pointer is first put over a heading
      // of the settings window.
      driver.hover("TEMA VISUAL DA INTERFACE");
      driver.scroll(-5);
    }
  }

  void openSettingsAndCheck() {
    ASSERT_TRUE(driver.click("Configurações"));
    // The window needs a drawn frame before its items can be found.
    driver.frames(1);
    reveal("Verificar Atualizações");
    ASSERT_TRUE(driver.click("Verificar Atualizações"));
  }

  // Counts lines, not occurrences: a line holding the text twice adds one. The text may stand
  // anywhere in the line.
  std::size_t logCount(std::string_view text) const {
    std::size_t n = 0;
    for (const auto& line : app->activityLog.lines())
      if (line.find(text) != std::string::npos) ++n;
    return n;
  }

  // The next release after this build's version.
  static UpdateInfo release() {
    // The values are positional: running version, offered tag, title, notes, download address,
    // asset name. Versions come from the build, so a version bump needs no edit here.
    return {testing::currentVersion(), testing::nextTag(), "Quelmira Backup Utility " + testing::nextTag(), "notas",
            "https://127.0.0.1:9/p.tar.gz", "quelmira-backup-utility-" + testing::nextTag() + "-linux-x86_64.tar.gz",
            ""};
  }

  // "Nova versão encontrada: <next> (atual: <this build>)".
  static std::string foundLine() {
    return "[ATUALIZAÇÃO] Nova versão encontrada: " + testing::nextTag() + " (atual: " + testing::currentTag() + ")";
  }
};

// All rows go to one running application, so their order matters: each row starts from the state
// the earlier ones left.
TEST_F(SettingsUpdateWiring, EveryUpdateEventSetsItsStateLogLineAndStatusText) {
  startAndCheck();
  // rfind with position 0 tests for a prefix; the rest of the message depends on the network error
  // and is left open.
  EXPECT_EQ(app->settingsEditor.update_status->rfind("Erro ao verificar: Falha ao conectar ao servidor do GitLab: ", 0),
            0u)
      << *app->settingsEditor.update_status;
  struct Case {
    UpdateEvent event;
    // No value means the settings text must stay as it was, not that it is cleared.
    std::optional<std::string> status_text;
    const char* log;  // nullptr: no line
    // An idle value here means the update window's status is not compared for that row.
    ui::UpdateStatus status;
  };
  const std::string available_text = "Nova versão disponível: " + testing::nextTag();
  // Kept in a named string because the table stores just its c_str() pointer, which must stay
  // valid through the loop.
  const std::string found_line = foundLine();
  const std::vector<Case> cases = {
      {CheckFailed{"sem rede", {}}, "Erro ao verificar: sem rede", nullptr, ui::UpdateStatus::idle()},
      {UpToDate{}, "Você já está na versão mais recente!", nullptr, ui::UpdateStatus::idle()},
      {UpdateAvailable{release()}, available_text, found_line.c_str(), ui::UpdateStatus::available(release())},
      {DownloadProgress{"Baixando novo pacote de atualização...", 0.1f}, std::nullopt, nullptr,
       ui::UpdateStatus::downloading("Baixando novo pacote de atualização...", 0.1f)},
      {InstallSucceeded{}, std::nullopt, "[ATUALIZAÇÃO] Pacote instalado com sucesso! Pronto para reiniciar.",
       ui::UpdateStatus::installed()},
      {InstallFailed{"Erro ao baixar atualização: 404", {}}, std::nullopt,
       "[ERRO NA ATUALIZAÇÃO] Erro ao baixar atualização: 404",
       ui::UpdateStatus::failed("Erro ao baixar atualização: 404")},
      // The network client's English words reach the log, never the window.
      {InstallFailed{"Erro ao baixar atualização: o servidor recusou a conexão ou não pôde ser alcançado",
                     "Failed to connect to 127.0.0.1 port 9: Connection refused"},
       std::nullopt,
       "[ERRO NA ATUALIZAÇÃO] Erro ao baixar atualização: o servidor recusou a conexão ou não pôde ser alcançado "
       "[Failed to connect to 127.0.0.1 port 9: Connection refused]",
       ui::UpdateStatus::failed("Erro ao baixar atualização: o servidor recusou a conexão ou não pôde ser alcançado")},
  };
  for (const Case& c : cases) {
    // The line count and status are taken before the post, so the checks measure this event alone.
    const std::size_t lines = app->activityLog.lines().size();
    const auto before = app->settingsEditor.update_status;
    app->updateSender.post(c.event, {});
    driver.frames(1);
    // For example, the download progress row follows the available row, so it expects the "Nova
    // versão disponível" text to be still there.
    EXPECT_EQ(app->settingsEditor.update_status, c.status_text ? c.status_text : before);
    // The exact count also catches an event that logs a line it should not.
    EXPECT_EQ(app->activityLog.lines().size(), lines + (c.log ? 1 : 0));
    if (c.log) {
      EXPECT_NE(app->activityLog.lines().back().find(c.log), std::string::npos);
    }
    if (!(c.status == ui::UpdateStatus::idle())) {
      EXPECT_EQ(app->updateWindow.status, c.status);
    }
  }
  // The download and install rows change the status but leave the window open with the release
  // from the available row.
  EXPECT_TRUE(app->updateWindow.open);
  EXPECT_EQ(app->updateWindow.info, release());
  EXPECT_EQ(host.shown_windows.back(), "quelmira_update_window");
}

TEST_F(SettingsUpdateWiring, SampleSwitchOpensTheUpdateWindowWithTheSampleRelease) {
  env.set("QUELMIRA_MOCK_UPDATE_MODAL", "");
  start();
  ASSERT_TRUE(app->updateWindow.open);
  ASSERT_TRUE(app->updateWindow.info);
  // Refers into the window state of this start, so it must not be read after the second start()
  // below.
  const UpdateInfo& info = *app->updateWindow.info;
  // The sample release is fixed text, whatever this build's version.
  EXPECT_EQ(info.version, "v0.2.0");
  EXPECT_EQ(info.current_version, testing::currentVersion());
  EXPECT_EQ(info.title, "Quelmira Backup Utility v0.2.0");
  // size() counts bytes, and accented letters take two in UTF-8; any edit to the sample notes
  // changes this number.
  EXPECT_EQ(info.notes.size(), 530u);
  EXPECT_EQ(info.notes.rfind("### Novidades da versão v0.2.0:", 0), 0u);
  EXPECT_EQ(info.asset_name, "quelmira-backup-utility-v0.2.0-linux-x86_64.tar.gz");
  EXPECT_EQ(info.download_url, updater.project_web_url +
                                   "/-/jobs/artifacts/v0.2.0/raw/dist/"
                                   "quelmira-backup-utility-v0.2.0-linux-x86_64.tar.gz?job=build:linux");
  EXPECT_EQ(app->updateWindow.status, ui::UpdateStatus::available(info));
  EXPECT_TRUE(driver.has("Atualizar Agora"));
  EXPECT_EQ(host.shown_windows.back(), "quelmira_update_window");
  // Closing leaves the status as it was.
  ASSERT_TRUE(driver.click("Lembrar Novamente"));
  EXPECT_FALSE(app->updateWindow.open);
  EXPECT_TRUE(app->updateWindow.status.is(ui::UpdateStatus::Kind::Available));

  env.unset("QUELMIRA_MOCK_UPDATE_MODAL");
  start();
  EXPECT_FALSE(app->updateWindow.open);
  EXPECT_FALSE(app->updateWindow.info);
  EXPECT_TRUE(app->updateWindow.status.is(ui::UpdateStatus::Kind::Idle));
}

TEST_F(SettingsUpdateWiring, IgnoredVersionIsSkippedAtStartButOfferedByTheManualCheck) {
  const std::string next = testing::nextTag();
  env.set("QUELMIRA_MOCK_UPDATE", testing::nextVersion());
  start();
  ASSERT_TRUE(pumpUntil([&] { return app->updateWindow.open; }));
  // The log line appears once for the offered release, so the start-up check has reported it a
  // single time.
  EXPECT_EQ(logCount(foundLine()), 1u);
  EXPECT_EQ(app->settingsEditor.update_status, "Nova versão disponível: " + next);
  ASSERT_TRUE(driver.click("Ignorar Esta Versão"));
  EXPECT_FALSE(app->updateWindow.open);
  EXPECT_EQ(app->settings.ignored_update_version, next);
  // The choice must be on disk at once, since the next start() takes it from there.
  EXPECT_EQ(loadSettings().ignored_update_version, next);
  EXPECT_EQ(logCount("[ATUALIZAÇÃO] Versão " + next + " ignorada pelo usuário."), 1u);

  // The next start does not offer it...
  start();
  ASSERT_TRUE(pumpUntil([&] { return app->settingsEditor.update_status.has_value(); }));
  // An ignored release gives the same text as having no newer release.
  EXPECT_EQ(app->settingsEditor.update_status, "Você já está na versão mais recente!");
  EXPECT_FALSE(app->updateWindow.open);
  EXPECT_EQ(logCount("Nova versão encontrada"), 0u);
  // ...but the settings window's check does.
  openSettingsAndCheck();
  // This text is set while the click is handled, so it is checked before any pumping lets the
  // answer replace it.
  EXPECT_EQ(app->settingsEditor.update_status, "Verificando atualizações no GitLab...");
  // update_status already holds the progress text, so waiting for it to have a value would end at
  // once; the window opening marks the answer.
  ASSERT_TRUE(pumpUntil([&] { return app->updateWindow.open; }));
  EXPECT_EQ(app->updateWindow.info->version, next);
  // Saving the settings window afterwards keeps the ignored version.
  driver.frames(1);
  ASSERT_TRUE(driver.click("Ignorar Esta Versão"));
  ASSERT_TRUE(driver.click("Salvar e Aplicar"));
  EXPECT_EQ(loadSettings().ignored_update_version, next);
}

TEST_F(SettingsUpdateWiring, SavingSwitchesTheLookOnlyWhenTheThemeChanged) {
  startAndCheck();
  // Start-up may apply a look of its own, so later checks compare with this count instead of zero.
  const std::size_t applied = host.styles_applied.size();
  ASSERT_TRUE(driver.click("Configurações"));
  ASSERT_TRUE(driver.click("Salvar e Aplicar"));
  EXPECT_FALSE(app->settingsEditor.open);
  EXPECT_EQ(host.styles_applied.size(), applied);
  EXPECT_TRUE(fs::exists(env.configDir() / "settings.json"));

  // An edit closed without saving is gone the next time the window opens.
  ASSERT_TRUE(driver.click("Configurações"));
  ASSERT_TRUE(driver.click("theme_select_1"));
  EXPECT_EQ(app->settingsEditor.working.theme, AppTheme::Light);
  ASSERT_TRUE(driver.click("Fechar"));
  EXPECT_EQ(app->settings.theme, AppTheme::Dark);
  ASSERT_TRUE(driver.click("Configurações"));
  // Opening the window copies the current settings into the working copy, which drops the
  // abandoned Light choice.
  EXPECT_EQ(app->settingsEditor.working, app->settings);
  EXPECT_FALSE(app->settingsEditor.saved);

  ASSERT_TRUE(driver.click("theme_select_1"));
  ASSERT_TRUE(driver.click("Salvar e Aplicar"));
  // Exactly one more than the baseline: the earlier save without a theme change added none.
  EXPECT_EQ(host.styles_applied.size(), applied + 1);
  EXPECT_EQ(host.styles_applied.back(), ResolvedTheme::Light);
  EXPECT_EQ(loadSettings().theme, AppTheme::Light);
  // The palette is compared after a further frame, once the new look has been taken up.
  driver.frames(1);
  EXPECT_FALSE(app->palette.is_dark);
}

TEST_F(SettingsUpdateWiring, InstallFailureIsShownAndLoggedAndRetryAndRestartAreCarriedOut) {
  env.set("QUELMIRA_MOCK_UPDATE_MODAL", "1");
  startAndCheck();
  ASSERT_TRUE(driver.click("Atualizar Agora"));
  // The closed port fails at once; either way the first status is set in
  // the frame of the click.
  ASSERT_TRUE(app->updateWindow.status.is(ui::UpdateStatus::Kind::Downloading) ||
              app->updateWindow.status.is(ui::UpdateStatus::Kind::Failed));
  ASSERT_TRUE(pumpUntil([&] { return app->updateWindow.status.is(ui::UpdateStatus::Kind::Failed); }));
  // The wording depends on the network error, so it is read from the window and then looked for in
  // the log.
  const std::string message = app->updateWindow.status.message;
  EXPECT_EQ(message.rfind("Erro ao baixar atualização: ", 0), 0u) << message;
  EXPECT_EQ(logCount("[ERRO NA ATUALIZAÇÃO] " + message), 1u);
  driver.frames(1);
  EXPECT_TRUE(driver.has(message));
  ASSERT_TRUE(driver.click("Tentar Novamente"));
  // The status is already Failed from the first attempt and cannot show that the retry ended; the
  // second log line can.
  ASSERT_TRUE(pumpUntil([&] { return logCount("[ERRO NA ATUALIZAÇÃO]") == 2; }));

  // The restart function runs on a worker, so the counter is atomic and the function shares its
  // ownership.
  auto restarts = std::make_shared<std::atomic<int>>(0);
  int ends = 0;
  app->restart = [restarts](const RestartRequest&) {
    ++*restarts;
    return RestartEnded{true, {}};
  };
  app->endProcess = [&] { ++ends; };
  app->updateSender.post(InstallSucceeded{}, {});
  // The first frame takes in the event; the second draws the restart button the click needs.
  driver.frames(2);
  ASSERT_TRUE(driver.click("Reiniciar Aplicativo Agora"));
  ASSERT_TRUE(pumpUntil([&] { return ends == 1; }));
  EXPECT_EQ(*restarts, 1);
}

// A restart that waits for the new program as long as the test says, and
// remembers what it was asked to start.
struct HeldRestart {
  std::atomic<bool> release{false};
  std::atomic<int> calls{0};
  std::mutex mutex;
  RestartRequest request;
  RestartEnded outcome{true, {}};

  static std::function<RestartEnded(const RestartRequest&)> standIn(std::shared_ptr<HeldRestart> held) {
    return [held](const RestartRequest& request) {
      {
        // The lock covers the copy alone. Held through the wait, it would block a test that reads
        // the request while the restart is pending.
        std::lock_guard lock(held->mutex);
        held->request = request;
      }
      // Raised after the request is stored, so a test that sees calls == 1 finds the request
      // filled in.
      ++held->calls;
      // Bounds the wait, so a test that fails before setting release does not leave the worker
      // waiting forever; the outcome is returned then too.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!held->release && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return held->outcome;
    };
  }
};

class RestartWiring : public SettingsUpdateWiring {
 protected:
  // Starts with the update installed and the restart held.
  void startInstalled() {
    env.set("QUELMIRA_MOCK_UPDATE_MODAL", "1");
    start();
    // Must come before the click on the restart button, or the application's own restart function
    // would run.
    app->restart = HeldRestart::standIn(held);
    app->endProcess = [&] { ++ends; };
    app->updateSender.post(InstallSucceeded{}, {});
    driver.frames(2);
  }

  std::shared_ptr<HeldRestart> held = std::make_shared<HeldRestart>();
  int ends = 0;
};

TEST_F(RestartWiring, TheWaitRunsOnAWorkerWhileTheWindowsKeepDrawingAndNoWorkStarts) {
  startInstalled();
  ASSERT_TRUE(driver.click("Reiniciar Aplicativo Agora"));
  // Reaching one call proves the worker is inside the held restart, so the checks below run during
  // the wait.
  ASSERT_TRUE(pumpUntil([&] { return held->calls == 1; }));
  {
    std::lock_guard lock(held->mutex);
    EXPECT_EQ(held->request.program, runningExecutablePath());
    EXPECT_EQ(held->request.limit, kRestartConfirmLimit);
  }
  // The worker waits; frames go on and the update window says why.
  int drawn = 0;
  // Wraps the frame function to count frames; a wait on the drawing thread would stall this count.
  driver.setBody([&] {
    app->frame();
    ++drawn;
  });
  driver.frames(3);
  EXPECT_EQ(drawn, 3);
  EXPECT_TRUE(driver.has("Reiniciando..."));
  EXPECT_FALSE(driver.has("Reiniciar Aplicativo Agora"));
  // The label can be clicked but must not start a second restart; the call count further down
  // confirms it.
  ASSERT_TRUE(driver.click("Reiniciando..."));
  // Runs and restores are refused, the windows stay.
  ASSERT_FALSE(app->jobs.empty());
  const std::string id = app->jobs.front().id;
  app->runJob(id);
  RestoreRequest restore;
  restore.job_id = id;
  app->startRestore(restore);
  EXPECT_TRUE(app->runningJobNames().empty());
  // Two lines, one from runJob and one from startRestore, both naming the same routine.
  EXPECT_EQ(logCount("[RECUSADO] O aplicativo está reiniciando; a rotina '" + id + "' não foi iniciada."), 2u);
  EXPECT_FALSE(app->allowClose());
  ui::UpdateWindowAction close;
  close.close = true;
  // A close request is ignored while the restart is pending, so the window stays open.
  app->applyUpdateAction(close);
  EXPECT_TRUE(app->updateWindow.open);
  EXPECT_EQ(ends, 0);
  EXPECT_EQ(held->calls, 1);

  // The new program is up: the process ends, once.
  held->release = true;
  ASSERT_TRUE(pumpUntil([&] { return ends == 1; }));
  // Extra frames give a repeated end of the process the chance to show up in the count.
  driver.frames(2);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(held->calls, 1);
}

TEST_F(RestartWiring, ARestartThatStartsNothingSaysWhyAndTheProgramGoesOn) {
  const std::string reason = "o programa /opt/q/quelmira-backup não pôde ser executado: sem permissão para executar o arquivo";
  held->outcome = {false, reason};
  held->release = true;
  startInstalled();
  ASSERT_TRUE(driver.click("Reiniciar Aplicativo Agora"));
  ASSERT_TRUE(pumpUntil([&] { return !app->restarting(); }));
  // The status stays installed and carries the reason, which keeps the restart button available.
  EXPECT_EQ(app->updateWindow.status, ui::UpdateStatus::installed(reason));
  EXPECT_EQ(logCount("[ERRO NA ATUALIZAÇÃO] Não foi possível reiniciar o aplicativo: " + reason), 1u);
  driver.frames(1);
  EXPECT_TRUE(driver.has("Erro ao reiniciar:"));
  EXPECT_TRUE(driver.has(reason));
  EXPECT_EQ(ends, 0);
  EXPECT_TRUE(app->allowClose());
  // It can be tried again.
  ASSERT_TRUE(driver.click("Reiniciar Aplicativo Agora"));
  // Both conditions are needed: the second call is counted before its outcome returns, and
  // restarting() alone does not show that a second call took place.
  ASSERT_TRUE(pumpUntil([&] { return held->calls == 2 && !app->restarting(); }));
  EXPECT_EQ(ends, 0);
}

}  // namespace
}  // namespace quelmira
