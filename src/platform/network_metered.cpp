#include "platform/network_metered.hpp"

#include <gio/gio.h>

#include <memory>

namespace quelmira::platform {

namespace {

// NetworkManager's NMMetered values that mean metered.
constexpr guint32 kMeteredYes = 1;
constexpr guint32 kMeteredGuessYes = 3;

// The pending connect, shared with its callback: a connect given up on
// finishes (and is released) on its own later.
struct PendingConnect {
  GDBusConnection* bus = nullptr;
  bool done = false;
};

void connected(GObject*, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<std::shared_ptr<PendingConnect>*>(data);
  (*pending)->bus = g_dbus_connection_new_for_address_finish(result, nullptr);
  (*pending)->done = true;
  delete pending;
}

// A connection of our own to the bus at `address`, or null when it does
// not come within `limit`.
GDBusConnection* connectWithin(const char* address, std::chrono::milliseconds limit) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GCancellable* cancel = g_cancellable_new();
  auto pending = std::make_shared<PendingConnect>();
  g_dbus_connection_new_for_address(address,
                                    static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                    nullptr, cancel, connected, new std::shared_ptr<PendingConnect>(pending));
  const gint64 deadline = g_get_monotonic_time() + std::chrono::microseconds(limit).count();
  while (!pending->done && g_get_monotonic_time() < deadline) {
    // Wakes at least every 50 ms to look at the deadline.
    GSource* tick = g_timeout_source_new(50);
    g_source_set_callback(tick, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(tick, context);
    g_main_context_iteration(context, TRUE);
    g_source_destroy(tick);
    g_source_unref(tick);
  }
  GDBusConnection* bus = pending->done ? pending->bus : nullptr;
  if (!pending->done) g_cancellable_cancel(cancel);
  g_object_unref(cancel);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return bus;
}

}  // namespace

bool networkMetered(std::chrono::milliseconds limit) {
  // No bus is ever started for it: an address GIO cannot name is no bus.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  if (!address) return false;
  GDBusConnection* bus = connectWithin(address, limit);
  g_free(address);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager", "org.freedesktop.DBus.Properties",
      "Get", g_variant_new("(ss)", "org.freedesktop.NetworkManager", "Metered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<gint>(limit.count()), nullptr, nullptr);
  bool metered = false;
  if (reply) {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
      const guint32 m = g_variant_get_uint32(value);
      metered = m == kMeteredYes || m == kMeteredGuessYes;
    }
    g_variant_unref(value);
    g_variant_unref(reply);
  }
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return metered;
}

}  // namespace quelmira::platform
