// The end of a run as a desktop notification, through a stand-in
// notification service on a private session bus, with the real rclone.
#include <gio/gio.h>

#include <fstream>

#include "app_fixture.hpp"
#include "model/worker_threads.hpp"
#include "notification_stand_in.hpp"

namespace quelmira {
namespace {

namespace fs = std::filesystem;

// Runs jobs with the real rclone while the session bus is a private one, so notifications reach
// only what the test puts there and never the user's desktop.
class RunNotifications : public testing::AppFixture {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/rclone")) GTEST_SKIP() << "rclone is not installed";
    // Gives a newly allocated path, to be freed, or null when the program is missing. Both skips
    // come before the bus is made, so bus_ is still null then.
    gchar* daemon = g_find_program_in_path("dbus-daemon");
    if (!daemon) GTEST_SKIP() << "dbus-daemon is not installed";
    g_free(daemon);
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    std::ofstream(env.root() / "rclone.conf") << "[loc]\ntype = local\n";
    const fs::path source = env.root() / "fotos";
    fs::create_directories(source / "sub");
    // Odd numbers go to "sub": f1 and f3 there, f0, f2 and f4 beside it. Each holds one digit, so
    // a run moves 5 bytes and its notification says 0.0 MB.
    for (int i = 0; i < 5; ++i) std::ofstream(source / (i % 2 ? "sub" : ".") / ("f" + std::to_string(i))) << i;
    fs::create_directories(env.root() / "empty");
    fs::create_directories(env.root() / "mirror");
    // A sync from the empty folder would delete this file; it is there to show that the refused
    // run did not.
    std::ofstream(env.root() / "mirror" / "keep.txt") << "keep";
    auto make = [&](std::string id, std::string name, const fs::path& from, const std::string& to, BackupMode mode,
                    bool notify) {
      BackupJob job = newJob(std::move(name), from.string(), "loc", (env.root() / to).string(), mode);
      job.id = std::move(id);
      job.notify = notify;
      return job;
    };
    saveJobs({make("job-on", "Fotos", source, "out-on", BackupMode::Copy, true),
              make("job-off", "Calado", source, "out-off", BackupMode::Copy, false),
              make("job-empty", "Vazia", env.root() / "empty", "mirror", BackupMode::Sync, true)});
  }
  // Called after a skipped set-up too, hence the null check. The application goes first, so that
  // nothing of it still uses the bus when that is taken down.
  void TearDown() override {
    app.reset();
    if (!bus_) return;
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }

  // Runs a job from its card and waits for its end and for every worker
  // thread (its notification's included) to be gone.
  void runToEnd(const std::string& id) {
    // The end is told by a new last_run, because the status of a second successful run equals that
    // of the first.
    const std::optional<DateTime> before = job(id)->last_run;
    ASSERT_TRUE(driver.click("Executar", id));
    ASSERT_TRUE(pumpUntil([&] { return job(id)->last_run != before && liveWorkerThreads() == 0; }));
    driver.frames(1);
  }

  GTestDBus* bus_ = nullptr;
};

TEST_F(RunNotifications, OneNotificationPerRunOnlyWhenOnAndUrgentOnFailure) {
  testing::NotificationStandIn service;
  ASSERT_TRUE(service.owned());
  start();

  runToEnd("job-on");
  ASSERT_TRUE(job("job-on")->last_status.is(JobStatus::Kind::Success));
  auto calls = service.calls();
  ASSERT_EQ(calls.size(), 1u);  // one for the run, none for its five files
  EXPECT_EQ(calls[0].app_name, "Quelmira Backup Utility");
  EXPECT_EQ(calls[0].summary, "Backup concluído: Fotos");
  // rfind from position 0 that gives 0 means the body starts with this text.
  EXPECT_EQ(calls[0].body.rfind("Backup de 'Fotos' concluído com sucesso!", 0), 0u) << calls[0].body;
  EXPECT_NE(calls[0].body.find("\nDuração: 00:00:"), std::string::npos) << calls[0].body;
  EXPECT_NE(calls[0].body.find(" • Transferido: 0.0 MB"), std::string::npos) << calls[0].body;
  EXPECT_EQ(calls[0].urgency, 1);

  runToEnd("job-off");
  EXPECT_TRUE(job("job-off")->last_status.is(JobStatus::Kind::Success));
  EXPECT_EQ(service.calls().size(), 1u);

  runToEnd("job-empty");
  calls = service.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].summary, "Falha no backup: Vazia");
  EXPECT_NE(calls[1].body.find("Sincronização recusada"), std::string::npos) << calls[1].body;
  // The failed run comes with 2, the successful one above with 1.
  EXPECT_EQ(calls[1].urgency, 2);
  EXPECT_TRUE(fs::exists(env.root() / "mirror" / "keep.txt"));
  EXPECT_FALSE(logHas("Notificações da área de trabalho indisponíveis"));
}

TEST_F(RunNotifications, NoServiceOnTheBusIsOneLogLineOnce) {
  start();
  runToEnd("job-on");
  runToEnd("job-on");
  EXPECT_TRUE(job("job-on")->last_status.is(JobStatus::Kind::Success));
  std::size_t lines = 0;
  for (const auto& line : app->activityLog.lines())
    lines += line.find("[AVISO] Notificações da área de trabalho indisponíveis: ") != std::string::npos;
  EXPECT_EQ(lines, 1u);
}

}  // namespace
}  // namespace quelmira
