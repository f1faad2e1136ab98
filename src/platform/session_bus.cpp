/*
 * Finds the session bus address, opens a private connection to it and turns GLib errors into text.
 * Callers pair openSessionBus with closeSessionBus; a failed open returns null, which
 * closeSessionBus accepts.
 */
#include "platform/session_bus.hpp"

#include <cstdlib>
#include <filesystem>

namespace quelmira::platform {

std::string sessionBusAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    // With XDG_RUNTIME_DIR=/run/user/1000 and the socket present, the result is
    // unix:path=/run/user/1000/bus; a check that fails counts as no socket.
    const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
    std::error_code ec;
    if (std::filesystem::exists(socket, ec)) return "unix:path=" + socket.string();
  }
  return {};
}

GDBusConnection* openSessionBus(std::string& error) {
  const std::string address = sessionBusAddress();
  if (address.empty()) {
    error = "nenhum barramento de sessão D-Bus";
    return nullptr;
  }
  GError* failure = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &failure);
  if (!bus) error = takeBusError(failure);
  return bus;
}

void closeSessionBus(GDBusConnection* bus) {
  if (!bus) return;
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
}

std::string takeBusError(GError* error) {
  if (!error) return "erro desconhecido";
  g_dbus_error_strip_remote_error(error);
  // Copied before g_error_free releases the message. The function takes ownership of `error`, so
  // the caller's pointer is no longer valid afterwards.
  std::string text = error->message;
  g_error_free(error);
  return text;
}

}  // namespace quelmira::platform
