// The systemd user service and timer printed for a job, checked by
// systemd-analyze where it is installed.
#include "app/systemd_units.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "temp_env.hpp"

namespace quelmira {
namespace {
namespace fs = std::filesystem;

// A missing program makes the shell return a nonzero status, so the result is false.
bool haveSystemdAnalyze() { return std::system("systemd-analyze --version > /dev/null 2>&1") == 0; }

// Valid rows check the unit texts and, where possible, let systemd parse them; the other rows
// check the error text.
TEST(SystemdUnits, EachScheduleGivesAVerifiedTimer) {
  struct Case {
    BackupSchedule schedule;
    std::string expected;  // schedule lines, or part of the error text
    bool valid;
  };
  // Six hours divide a day evenly and fit a calendar line, 00/6. Five hours do not, and 48 exceed
  // a day, so those count from the timer's start and from the last run.
  const std::vector<Case> cases{
      {BackupSchedule::daily(22, 5), "OnCalendar=*-*-* 22:05:00\n", true},
      {BackupSchedule::daily(7, 0), "OnCalendar=*-*-* 07:00:00\n", true},
      {BackupSchedule::hourly(1), "OnCalendar=*-*-* *:00:00\n", true},
      {BackupSchedule::hourly(6), "OnCalendar=*-*-* 00/6:00:00\n", true},
      {BackupSchedule::hourly(5), "OnActiveSec=5h\nOnUnitActiveSec=5h\n", true},
      {BackupSchedule::hourly(48), "OnActiveSec=48h\nOnUnitActiveSec=48h\n", true},
      {BackupSchedule::manual(), "sob demanda", false},
      {BackupSchedule::hourly(0), "0 hora(s)", false},
      {BackupSchedule::daily(24, 0), "24:00", false},
  };
  testing::TempEnv env;
  const bool verify = haveSystemdAnalyze();
  for (const Case& c : cases) {
    // The percent sign and quotes test the escaping of the name.
    BackupJob job = newJob("Fotos 100% \"minhas\"", "/src", "local", "/dst", BackupMode::Copy);
    job.id = "job-42";
    job.schedule = c.schedule;
    const auto units = systemdUnitsFor(job, QUELMIRA_EXECUTABLE);
    if (!c.valid) {
      // Index 1 of the variant holds the error text, index 0 the two units.
      ASSERT_EQ(units.index(), 1U) << c.expected;
      EXPECT_NE(std::get<1>(units).find(c.expected), std::string::npos) << std::get<1>(units);
      continue;
    }
    ASSERT_EQ(units.index(), 0U) << c.expected;
    const SystemdUnits& u = std::get<0>(units);
    EXPECT_EQ(u.service_name, "quelmira-backup-job-42.service");
    EXPECT_EQ(u.timer_name, "quelmira-backup-job-42.timer");
    // Persistent= catches up missed calendar times only; a timer counted
    // from its start does not promise it.
    const bool calendar = c.expected.starts_with("OnCalendar=");
    // The lines must be adjacent, so a stray or missing Persistent= between schedule and Unit=
    // fails the match.
    EXPECT_NE(u.timer.find("[Timer]\n" + c.expected + (calendar ? "Persistent=true\n" : "") + "Unit="),
              std::string::npos)
        << u.timer;
    const std::string folder = fs::path(QUELMIRA_EXECUTABLE).parent_path().string();
    EXPECT_NE(u.service.find("WorkingDirectory=" + folder + "\nExecStart=\"" + QUELMIRA_EXECUTABLE +
                             "\" run --scheduled \"job-42\"\n"),
              std::string::npos)
        << u.service;
    // A single % starts a specifier in a unit file, so a literal one is doubled; the quotes stay
    // as they are.
    EXPECT_NE(u.service.find("Fotos 100%% \"minhas\""), std::string::npos);
    if (!verify) continue;
    // The files carry their real names because the timer refers to the service by name.
    std::ofstream(env.root() / u.service_name) << u.service;
    std::ofstream(env.root() / u.timer_name) << u.timer;
    // Both units are given from one folder so the timer's service can be resolved.
    const std::string command = "cd '" + env.root().string() + "' && systemd-analyze verify ./" + u.timer_name +
                                " ./" + u.service_name + " > verify.log 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << c.expected << u.timer;
  }
  // Marks the test as skipped only after the text checks have run for all the rows.
  if (!verify) GTEST_SKIP() << "systemd-analyze is not installed: texts checked, not verified";
}

}  // namespace
}  // namespace quelmira
