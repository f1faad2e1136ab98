#pragma once
// A user service and timer that start one job's run at the times of its
// schedule: printed by `timer`, installed for a job that runs automatically.

#include <filesystem>
#include <string>
#include <variant>

#include "model/model.hpp"

namespace quelmira {

struct SystemdUnits {
  std::string service_name;  // "quelmira-backup-<job>.service"
  std::string service;
  std::string timer_name;  // "quelmira-backup-<job>.timer"
  std::string timer;
};

// The pair for `job`, started as `executable run --scheduled <job id>`; an error text
// for a job that is run by hand only or whose schedule names no real time.
std::variant<SystemdUnits, std::string> systemdUnitsFor(const BackupJob& job, const std::filesystem::path& executable);

// The timer's schedule lines for a schedule ("OnCalendar=..."), or an
// error text.
std::variant<std::string, std::string> timerSchedule(const BackupSchedule& schedule);

}  // namespace quelmira
