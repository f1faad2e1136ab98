#pragma once
// One desktop notification through the freedesktop notification service
// (org.freedesktop.Notifications) on the session bus.

#include <string>

namespace quelmira::platform {

struct DesktopNotification {
  std::string summary;
  std::string body;
  bool urgent = false;  // shown as critical (a failure)
};

struct NotificationOutcome {
  enum class Kind { Sent, NoService, Failed };
  Kind kind = Kind::Sent;
  std::string error;  // NoService and Failed: what went wrong
};

// Sends `notification` and waits for the service's answer (a few seconds
// at most); for a worker thread. Without a session bus, or with no
// notification service on it, the outcome is NoService. The bus is the
// one DBUS_SESSION_BUS_ADDRESS names, else $XDG_RUNTIME_DIR/bus; no bus is
// ever started for it.
NotificationOutcome sendDesktopNotification(const DesktopNotification& notification);

}  // namespace quelmira::platform
