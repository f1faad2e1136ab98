#pragma once
// The session bus for the platform code's own D-Bus calls: a connection of
// its own, opened for a worker's calls and closed after them, so that
// nothing of it outlives the worker. No bus is ever started for it.

#include <gio/gio.h>

#include <string>

namespace quelmira::platform {

// DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus when that socket
// exists; empty when neither names a bus.
std::string sessionBusAddress();

// A new connection to the session bus, or nullptr with `error` set to the
// reason (in Portuguese when there is no bus at all).
GDBusConnection* openSessionBus(std::string& error);
// Closes and releases a connection of openSessionBus.
void closeSessionBus(GDBusConnection* bus);

// The message of `error` (freed), without GIO's remote-error prefix.
std::string takeBusError(GError* error);

}  // namespace quelmira::platform
