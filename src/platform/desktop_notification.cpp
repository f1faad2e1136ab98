#include "platform/desktop_notification.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>

namespace quelmira::platform {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr int kCallTimeoutMs = 5000;

// The session bus's address, without GIO's fallback of launching a bus.
std::string sessionBusAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
    std::error_code ec;
    if (std::filesystem::exists(socket, ec)) return "unix:path=" + socket.string();
  }
  return {};
}

std::string takeMessage(GError* error) {
  std::string text = error ? error->message : "erro desconhecido";
  if (error) g_error_free(error);
  return text;
}

}  // namespace

NotificationOutcome sendDesktopNotification(const DesktopNotification& notification) {
  const std::string address = sessionBusAddress();
  if (address.empty()) return {NotificationOutcome::Kind::NoService, "nenhum barramento de sessão D-Bus"};

  // A connection of our own for this one call, closed afterwards: the
  // process-wide shared one would outlive the worker.
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!bus) return {NotificationOutcome::Kind::NoService, takeMessage(error)};

  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(notification.urgent ? 2 : 1));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("quelmira-backup"));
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
               takeMessage(error)};
  }
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return outcome;
}

}  // namespace quelmira::platform
