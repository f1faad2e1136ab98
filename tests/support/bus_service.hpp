#pragma once
// A stand-in D-Bus service for tests: one object on the session bus of the
// moment (a private one in tests), served on a thread and main context of
// its own, that owns a well-known name when it can.

#include <gio/gio.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace quelmira::testing {

class BusService {
 public:
  // Called on the service's thread for every method call.
  using CallHandler = std::function<void(const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation)>;

  // Called on the service's thread for a property read; a new value.
  using PropertyHandler = std::function<GVariant*(const gchar* property)>;

  // Called on the service's thread once connected, before the name is
  // asked for: registers further objects, whose calls are then served there.
  using Setup = std::function<void(GDBusConnection* bus)>;

  // Serves `introspection` (one interface) at `path` and asks for `name`;
  // returns once the name request was answered.
  BusService(const char* introspection, const char* path, const char* name, CallHandler on_call,
             PropertyHandler on_get = {}, Setup setup = {})
      : on_call_(std::move(on_call)), on_get_(std::move(on_get)), setup_(std::move(setup)) {
    thread_ = std::thread([=, this] { serve(introspection, path, name); });
    std::unique_lock lock(mutex_);
    ready_cv_.wait(lock, [&] { return ready_; });
  }
  ~BusService() {
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit, [](gpointer loop) -> gboolean { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; },
        loop_, nullptr);
    g_source_attach(quit, context_);
    g_source_unref(quit);
    thread_.join();
  }
  BusService(const BusService&) = delete;
  BusService& operator=(const BusService&) = delete;

  // True when the name is ours (false without a bus, or when another
  // process holds it).
  bool owned() const { return owned_; }
  GDBusConnection* connection() const { return bus_; }

 private:
  static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    static_cast<BusService*>(self)->on_call_(method, parameters, invocation);
  }
  static GVariant* onGet(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                         gpointer self) {
    auto* service = static_cast<BusService*>(self);
    return service->on_get_ ? service->on_get_(property) : nullptr;
  }

  void serve(const char* introspection, const char* path, const char* name) {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    if (gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      bus_ = g_dbus_connection_new_for_address_sync(
          address,
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
      g_free(address);
    }
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(introspection, nullptr);
    if (bus_) {
      static const GDBusInterfaceVTable vtable = {onCall, onGet, nullptr, {}};
      g_dbus_connection_register_object(bus_, path, info->interfaces[0], &vtable, this, nullptr, nullptr);
      if (setup_) setup_(bus_);
      GVariant* reply = g_dbus_connection_call_sync(
          bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", name, 4u /* do not queue */), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
          nullptr, nullptr);
      if (reply) {
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        owned_ = result == 1;  // the primary owner
        g_variant_unref(reply);
      }
    }
    {
      std::lock_guard lock(mutex_);
      ready_ = true;
    }
    ready_cv_.notify_all();
    g_main_loop_run(loop_);
    g_dbus_node_info_unref(info);
    if (bus_) {
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  CallHandler on_call_;
  PropertyHandler on_get_;
  Setup setup_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ready_cv_;
  bool ready_ = false;
  bool owned_ = false;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
};

}  // namespace quelmira::testing
