#pragma once
// The systemd user manager (org.freedesktop.systemd1 on the session bus)
// as the program uses it for its jobs' timers: reload the unit files,
// enable, disable, start, stop and restart a unit, and read a timer's
// state. Every call blocks for the manager's answer (a few seconds at
// most): for a worker thread, never the GUI thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quelmira::platform {

// A timer unit as the manager sees it.
struct TimerUnitState {
  std::string load_state;       // "loaded", "not-found", ...
  std::string active_state;     // "active", "inactive", "failed", ...
  std::string unit_file_state;  // "enabled", "disabled", ...
  // The next elapse of a calendar timer, in µs since the epoch (0: none),
  // and of a timer counted from its start, on CLOCK_MONOTONIC (0: none).
  std::uint64_t next_elapse_realtime_usec = 0;
  std::uint64_t next_elapse_monotonic_usec = 0;
};

class SystemdUserBus {
 public:
  // Connects to the bus of the moment (DBUS_SESSION_BUS_ADDRESS, else
  // $XDG_RUNTIME_DIR/bus) and checks that the manager's name is owned
  // there; nullptr with `reason` set when it is not (no bus, another init
  // system, a container).
  static std::unique_ptr<SystemdUserBus> connect(std::string& reason);
  ~SystemdUserBus();
  SystemdUserBus(const SystemdUserBus&) = delete;
  SystemdUserBus& operator=(const SystemdUserBus&) = delete;

  // Each answers nothing on success, else the manager's error text.
  std::optional<std::string> reload();
  std::optional<std::string> enableUnitFiles(const std::vector<std::string>& names);
  std::optional<std::string> disableUnitFiles(const std::vector<std::string>& names);
  std::optional<std::string> startUnit(const std::string& name);
  std::optional<std::string> stopUnit(const std::string& name);
  std::optional<std::string> restartUnit(const std::string& name);
  // The timer's state (LoadUnit, then its properties), or the error text.
  std::variant<TimerUnitState, std::string> timerState(const std::string& name);

 private:
  struct Connection;
  explicit SystemdUserBus(std::unique_ptr<Connection> connection);
  std::unique_ptr<Connection> connection_;
};

}  // namespace quelmira::platform
