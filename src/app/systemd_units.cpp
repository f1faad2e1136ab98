#include "app/systemd_units.hpp"

#include <fmt/format.h>

namespace quelmira {

namespace {

// A word of ExecStart= in double quotes: systemd's own escapes, and its
// specifiers and variables kept literal.
std::string execWord(std::string_view word) {
  std::string out = "\"";
  for (const char c : word) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    if (c == '$') out += '$';
    if (c == '\n' || c == '\r') {
      out += ' ';
      continue;
    }
    out += c;
  }
  out += '"';
  return out;
}

// Free text of a unit setting (Description=): one line, '%' literal.
std::string settingText(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n' || c == '\r') out += ' ';
    else if (c == '%') out += "%%";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}

// A job id as part of a unit name: letters, digits, ':', '_', '.' and '-'
// stay, every other byte becomes \xXX (as systemd-escape writes it).
std::string unitNamePart(std::string_view id) {
  std::string out;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const auto c = static_cast<unsigned char>(id[i]);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
                       c == '_' || c == '-' || (c == '.' && i > 0);
    if (plain) out += static_cast<char>(c);
    else out += fmt::format("\\x{:02x}", c);
  }
  return out;
}

}  // namespace

std::variant<std::string, std::string> timerSchedule(const BackupSchedule& schedule) {
  using Result = std::variant<std::string, std::string>;
  switch (schedule.kind) {
    case BackupSchedule::Kind::Manual:
      break;
    case BackupSchedule::Kind::Hourly: {
      const std::uint32_t n = schedule.hours;
      if (n == 0) return Result(std::in_place_index<1>, "o intervalo de 0 hora(s) não é um agendamento válido");
      if (n == 1) return Result(std::in_place_index<0>, "OnCalendar=*-*-* *:00:00\n");
      // Every n hours of the day from midnight when n divides the day,
      // otherwise every n hours from the timer's start (a run missed while
      // the computer was off is then not caught up: Persistent= only acts
      // on calendar times).
      if (24 % n == 0) return Result(std::in_place_index<0>, fmt::format("OnCalendar=*-*-* 00/{}:00:00\n", n));
      return Result(std::in_place_index<0>, fmt::format("OnActiveSec={}h\nOnUnitActiveSec={}h\n", n, n));
    }
    case BackupSchedule::Kind::Daily:
      if (schedule.hour > 23 || schedule.minute > 59)
        return Result(std::in_place_index<1>,
                      fmt::format("o horário {:02}:{:02} não existe", schedule.hour, schedule.minute));
      return Result(std::in_place_index<0>,
                    fmt::format("OnCalendar=*-*-* {:02}:{:02}:00\n", schedule.hour, schedule.minute));
  }
  return Result(std::in_place_index<1>, "a rotina é executada apenas sob demanda (agendamento Manual)");
}

// The service runs in the executable's folder. The program it starts looks
// for rclone beside its own real file (where an update puts the packaged
// one), then on PATH, whatever the working folder.
std::variant<SystemdUnits, std::string> systemdUnitsFor(const BackupJob& job, const std::filesystem::path& executable) {
  auto schedule = timerSchedule(job.schedule);
  if (schedule.index() == 1) return std::get<1>(schedule);
  const std::string base = "quelmira-backup-" + unitNamePart(job.id);
  const std::string label = settingText(scheduleLabel(job.schedule));
  SystemdUnits units;
  units.service_name = base + ".service";
  units.timer_name = base + ".timer";
  units.service = fmt::format(
      "[Unit]\n"
      "Description=Quelmira Backup Utility: rotina \"{}\"\n"
      "\n"
      "[Service]\n"
      "Type=oneshot\n"
      "WorkingDirectory={}\n"
      "ExecStart={} run --scheduled {}\n"
      "Nice=10\n"
      "IOSchedulingClass=idle\n",
      settingText(job.name), settingText(executable.parent_path().string()), execWord(executable.string()),
      execWord(job.id));
  units.timer = fmt::format(
      "[Unit]\n"
      "Description=Quelmira Backup Utility: agendamento da rotina \"{}\" ({})\n"
      "\n"
      "[Timer]\n"
      "{}"
      "{}"
      "Unit={}\n"
      "\n"
      "[Install]\n"
      "WantedBy=timers.target\n",
      settingText(job.name), label, std::get<0>(schedule),
      // A calendar time missed while the computer was off runs at its next start.
      std::get<0>(schedule).starts_with("OnCalendar=") ? "Persistent=true\n" : "", units.service_name);
  return units;
}

}  // namespace quelmira
