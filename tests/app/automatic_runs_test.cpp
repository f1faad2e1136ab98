// Jobs that run automatically, against a stand-in systemd user manager on
// a private session bus: the units written, the calls made for each change,
// the box disabled where no manager answers, and the card's row.
#include <gio/gio.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "app/automatic_runs.hpp"
#include "app_fixture.hpp"
#include "systemd_stand_in.hpp"
#include "ui/run_texts.hpp"
#include "updater/self_replace.hpp"

namespace quelmira {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class AutomaticRunsTest : public testing::LocalRemoteFixture {
 protected:
  void SetUp() override {
    LocalRemoteFixture::SetUp();
    gchar* daemon = g_find_program_in_path("dbus-daemon");
    if (!daemon) GTEST_SKIP() << "dbus-daemon is not installed";
    g_free(daemon);
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    BackupJob nightly = makeJob("noturna", env.root() / "src");
    nightly.schedule = BackupSchedule::daily(2, 30);
    saveJobs({nightly});
  }
  void TearDown() override {
    app.reset();
    if (!bus_) return;
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }

  fs::path unitDir() const { return env.root() / "config" / "systemd" / "user"; }
  SystemdUnits unitsOf(const BackupJob& job) const {
    return std::get<SystemdUnits>(systemdUnitsFor(job, runningExecutablePath()));
  }
  bool supportKnown() {
    return pumpUntil([&] { return app->automaticRuns && app->automaticRuns->support().reason.find("Verificando") ==
                                                           std::string::npos; });
  }
  // Opens the job in the editor, lets `edit` change the form, types
  // `name_suffix` after the name and saves it.
  void saveEdited(const std::string& id, const std::function<void(ui::JobEditorForm&)>& edit,
                  std::string_view name_suffix = {}) {
    ASSERT_TRUE(driver.click("edit", id));
    driver.frames(2);
    ASSERT_TRUE(app->jobEditor.open);
    edit(app->jobEditor);
    if (!name_suffix.empty()) {
      ASSERT_TRUE(driver.type("job_name_input", name_suffix));
    }
    ASSERT_TRUE(driver.click("Salvar Tarefa"));
    driver.frames(2);
  }
  bool cardShows(std::string_view text) {
    return pumpUntil([&] {
      for (const auto& item : driver.items())
        if (item.label.find(text) != std::string::npos) return true;
      return false;
    });
  }

  GTestDBus* bus_ = nullptr;
};

TEST_F(AutomaticRunsTest, EachChangeOfTheJobMakesTheMatchingCalls) {
  testing::SystemdStandIn manager(unitDir());
  ASSERT_TRUE(manager.owned());
  const DateTime next = toLocal(std::chrono::sys_days{std::chrono::year{2026} / 12 / 17} + std::chrono::hours(5));
  manager.setNextElapse(static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(next.instant.time_since_epoch()).count()));
  start();
  ASSERT_TRUE(supportKnown());
  EXPECT_TRUE(app->automaticRuns->support().available);
  const std::string timer = "quelmira-backup-noturna.timer";
  const std::string service = "quelmira-backup-noturna.service";

  // Saved without the box: nothing written, nothing called.
  saveEdited("noturna", [](ui::JobEditorForm&) {}, " 1");
  EXPECT_NE(job("noturna")->name.find(" 1"), std::string::npos);
  driver.frames(5);
  EXPECT_FALSE(fs::exists(unitDir()));
  EXPECT_TRUE(manager.calls().empty());

  // Ticked: both units written as `timer` prints them, enabled and started.
  saveEdited("noturna", [](ui::JobEditorForm& f) { f.run_automatically = true; });
  ASSERT_TRUE(manager.waitForCall("StartUnit " + timer + " replace"));
  EXPECT_EQ(manager.calls(), (std::vector<std::string>{"Reload", "EnableUnitFiles " + timer + " false true",
                                                       "StartUnit " + timer + " replace"}));
  EXPECT_TRUE(loadJobs()->front().run_automatically);
  SystemdUnits units = unitsOf(*job("noturna"));
  EXPECT_EQ(readAll(unitDir() / service), units.service);
  EXPECT_EQ(readAll(unitDir() / timer), units.timer);
  EXPECT_NE(units.service.find(" run --scheduled \"noturna\"\n"), std::string::npos) << units.service;
  if (std::system("systemd-analyze --version > /dev/null 2>&1") == 0) {
    const std::string verify = "cd '" + unitDir().string() + "' && systemd-analyze verify ./" + timer + " ./" +
                               service + " > /dev/null 2>&1";
    EXPECT_EQ(std::system(verify.c_str()), 0) << units.timer << units.service;
  }
  EXPECT_TRUE(cardShows(ui::nextRunText(next)));
  const DateTime local{std::chrono::sys_days{std::chrono::year{2026} / 12 / 17} + std::chrono::minutes(150), 0};
  EXPECT_EQ(ui::nextRunText(local), "Próxima execução: 17/12 02:30");

  // A new schedule, then a new name: rewritten, reloaded, restarted.
  struct Edit {
    std::function<void(ui::JobEditorForm&)> change;
    std::string name_suffix;
    std::string in_timer;
  };
  for (const Edit& e : {Edit{[](ui::JobEditorForm& f) { f.schedule = BackupSchedule::hourly(6); }, "", "00/6:00:00"},
                        Edit{[](ui::JobEditorForm&) {}, "2", ""}}) {
    manager.clearCalls();
    saveEdited("noturna", e.change, e.name_suffix);
    ASSERT_TRUE(manager.waitForCall("RestartUnit " + timer + " replace")) << e.in_timer;
    EXPECT_EQ(manager.calls(), (std::vector<std::string>{"Reload", "RestartUnit " + timer + " replace"}));
    const std::string in_timer = e.in_timer.empty() ? "rotina \"" + job("noturna")->name + "\"" : e.in_timer;
    EXPECT_NE(job("noturna")->name.find(e.name_suffix), std::string::npos);
    EXPECT_NE(readAll(unitDir() / timer).find(in_timer), std::string::npos) << readAll(unitDir() / timer);
  }

  // Unticked: stopped, disabled, files removed, reloaded.
  manager.clearCalls();
  saveEdited("noturna", [](ui::JobEditorForm& f) { f.run_automatically = false; });
  ASSERT_TRUE(manager.waitForCall("Reload"));
  EXPECT_EQ(manager.calls(), (std::vector<std::string>{"StopUnit " + timer + " replace",
                                                       "DisableUnitFiles " + timer + " false", "Reload"}));
  EXPECT_FALSE(fs::exists(unitDir() / timer));
  EXPECT_FALSE(fs::exists(unitDir() / service));
  EXPECT_FALSE(loadJobs()->front().run_automatically);

  // Deleted while automatic: the timer goes too; "Desfazer" puts it back.
  saveEdited("noturna", [](ui::JobEditorForm& f) { f.run_automatically = true; });
  ASSERT_TRUE(manager.waitForCall("StartUnit " + timer + " replace"));
  manager.clearCalls();
  ASSERT_TRUE(driver.click("delete", "noturna"));
  ASSERT_TRUE(manager.waitForCall("Reload"));
  EXPECT_EQ(manager.calls(), (std::vector<std::string>{"StopUnit " + timer + " replace",
                                                       "DisableUnitFiles " + timer + " false", "Reload"}));
  EXPECT_FALSE(fs::exists(unitDir() / timer));
  driver.frames(2);
  ASSERT_TRUE(driver.click("Desfazer"));
  ASSERT_TRUE(manager.waitForCall("StartUnit " + timer + " replace"));
  EXPECT_TRUE(fs::exists(unitDir() / timer));
}

TEST_F(AutomaticRunsTest, WithoutAManagerTheBoxIsDisabledWithItsReason) {
  start();  // the private bus has no systemd1 on it
  ASSERT_TRUE(supportKnown());
  EXPECT_FALSE(app->automaticRuns->support().available);
  EXPECT_EQ(app->automaticRuns->support().reason, kNoSystemdManager);
  // No job asks for automatic runs: the editor says why, the log nothing.
  EXPECT_FALSE(logHas("[AVISO] Execução automática indisponível: "));
  ASSERT_TRUE(driver.click("edit", "noturna"));
  driver.frames(2);
  app->jobEditor.show_advanced = true;
  driver.frames(2);
  EXPECT_TRUE(driver.has(kNoSystemdManager));
  ASSERT_TRUE(driver.click("run_automatically_check"));
  driver.frames(2);
  EXPECT_FALSE(app->jobEditor.run_automatically);
  // A job ticked elsewhere keeps its box and writes nothing here.
  app->jobEditor.run_automatically = true;
  ASSERT_TRUE(driver.click("Salvar Tarefa"));
  driver.frames(5);
  EXPECT_TRUE(job("noturna")->run_automatically);
  EXPECT_FALSE(fs::exists(unitDir()));
}

// A job stored as automatic whose timer is gone (or whose service starts a
// program that moved) warns on its card; "Reativar" installs it again.
TEST_F(AutomaticRunsTest, AMissingOrStaleTimerWarnsAndReativarInstallsIt) {
  BackupJob stored = *loadJobs()->begin();
  stored.run_automatically = true;
  saveJobs({stored});
  testing::SystemdStandIn manager(unitDir());
  ASSERT_TRUE(manager.owned());
  manager.setNextElapse(1'800'000'000'000'000ull);
  start();
  ASSERT_TRUE(supportKnown());
  EXPECT_TRUE(cardShows("o serviço ou o timer desta rotina não existe mais"));
  const std::string timer = "quelmira-backup-noturna.timer";
  ASSERT_TRUE(driver.click("reactivate", "noturna"));
  ASSERT_TRUE(manager.waitForCall("StartUnit " + timer + " replace"));
  EXPECT_TRUE(cardShows("Próxima execução: "));
  EXPECT_FALSE(driver.has("reactivate", "noturna"));

  // The program moved: its service names another executable.
  const SystemdUnits units = unitsOf(stored);
  std::string moved = units.service;
  moved.replace(moved.find(runningExecutablePath().string()), runningExecutablePath().string().size(),
                "/opt/antigo/quelmira-backup");
  std::ofstream(unitDir() / units.service_name) << moved;
  app->automaticRuns->check(app->jobs);
  EXPECT_TRUE(cardShows("inicia outro programa"));
  // Disabled by hand (systemctl --user disable).
  std::ofstream(unitDir() / units.service_name) << units.service;
  manager.setUnit(timer, false, "inactive");
  app->automaticRuns->check(app->jobs);
  EXPECT_TRUE(cardShows("está desativado no systemd"));
}

}  // namespace
}  // namespace quelmira
