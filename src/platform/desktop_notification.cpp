/*
 * Makes one blocking Notify call over a bus connection opened just for it, and sorts the result
 * into three outcomes. A reply means Sent, and its content is dropped. A connection that can't be
 * opened, or a bus error saying that nobody owns the service name, means NoService; other call
 * errors mean Failed. Once opened, the connection is closed whether the call succeeded or not.
 */
#include "platform/desktop_notification.hpp"

#include "platform/session_bus.hpp"

namespace quelmira::platform {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr int kCallTimeoutMs = 5000;

}  // namespace

NotificationOutcome sendDesktopNotification(const DesktopNotification& notification) {
  // A connection of our own for this one call, closed afterwards: the
  // process-wide shared one would outlive the worker.
  std::string reason;
  GDBusConnection* bus = openSessionBus(reason);
  if (!bus) return {NotificationOutcome::Kind::NoService, reason};

  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(notification.urgent ? 2 : 1));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("quelmira-backup"));
  GError* error = nullptr;
  // The 0 replaces no earlier notification, the null array is an empty action list, and -1 leaves
  // the expiry time to the service. Building the arguments consumes the hints builder, so it needs
  // no clearing afterwards.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kService, kPath, kService, "Notify",
      g_variant_new("(susssasa{sv}i)", "Quelmira Backup Utility", 0u, "quelmira-backup",
                    notification.summary.c_str(), notification.body.c_str(), nullptr, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  NotificationOutcome outcome;
  if (reply) {
    g_variant_unref(reply);
  } else {
    const bool missing = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
    outcome = {missing ? NotificationOutcome::Kind::NoService : NotificationOutcome::Kind::Failed,
               takeBusError(error)};
  }
  closeSessionBus(bus);
  return outcome;
}

}  // namespace quelmira::platform
