/*
 * Runs a small D-Bus service on a thread of its own, with its own GLib context, and keeps the
 * notifications it receives in memory. The constructor returns only after the thread has tried to
 * take the bus name, so owned() is settled and a test may send at once. Calls enter the list under
 * the mutex, and the condition variable wakes a waiting test. Destruction stops the loop from
 * inside that thread, joins it and leaves it to release its GLib objects.
 */
#pragma once
// A stand-in for the desktop's notification service: owns
// org.freedesktop.Notifications on the session bus of the moment (a
// private one in tests) and records every Notify call.

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quelmira::testing {

struct NotifyCall {
  std::string app_name;
  std::string summary;
  std::string body;
  int urgency = -1;  // the "urgency" hint, -1 when absent
};

class NotificationStandIn {
 public:
  NotificationStandIn() {
    thread_ = std::thread([this] { serve(); });
    std::unique_lock lock(mutex_);
    // ready_ is set even without a bus, so this wait ends in that case too.
    changed_.wait(lock, [&] { return ready_; });
  }
  ~NotificationStandIn() {
    // The quit runs as a source inside the loop. The constructor can return before g_main_loop_run
    // starts, and a direct g_main_loop_quit at that moment would be lost and leave join() waiting
    // forever.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit, [](gpointer loop) -> gboolean { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; },
        loop_, nullptr);
    g_source_attach(quit, context_);
    g_source_unref(quit);
    thread_.join();
  }
  NotificationStandIn(const NotificationStandIn&) = delete;
  NotificationStandIn& operator=(const NotificationStandIn&) = delete;

  // False when the name could not be taken (no bus).
  bool owned() const { return owned_; }

  std::vector<NotifyCall> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Waits until at least `count` calls arrived or `timeout` passed.
  bool waitForCalls(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Returns the condition's value at the end, so a timeout gives false unless enough calls have
    // arrived; a count of 0 returns at once.
    return changed_.wait_for(lock, timeout, [&] { return calls_.size() >= count; });
  }

 private:
  // GDBus checks incoming calls against this description, so the argument types here must agree
  // with the format string in onCall.
  static constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" name="app_name" direction="in"/>
      <arg type="u" name="replaces_id" direction="in"/>
      <arg type="s" name="app_icon" direction="in"/>
      <arg type="s" name="summary" direction="in"/>
      <arg type="s" name="body" direction="in"/>
      <arg type="as" name="actions" direction="in"/>
      <arg type="a{sv}" name="hints" direction="in"/>
      <arg type="i" name="expire_timeout" direction="in"/>
      <arg type="u" name="id" direction="out"/>
    </method>
  </interface>
</node>)";

  static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self_ptr) {
    auto* self = static_cast<NotificationStandIn*>(self_ptr);
    if (g_strcmp0(method, "Notify") != 0) return;
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    gint32 timeout = 0;
    GVariantIter* actions = nullptr;
    GVariant* hints = nullptr;
    // The "&s" strings are borrowed from `parameters` and are copied into NotifyCall; the actions
    // iterator and the hints are owned here and released below.
    g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                  &timeout);
    NotifyCall call{app, summary, body, -1};
    guchar urgency = 0;
    // Matches only a byte value; a hint of another type leaves -1, as an absent one does.
    if (g_variant_lookup(hints, "urgency", "y", &urgency)) call.urgency = urgency;
    g_variant_iter_free(actions);
    g_variant_unref(hints);
    std::uint32_t id = 0;
    {
      // Recorded before the reply is sent, so a sender that waited for its reply finds the call in
      // calls().
      std::lock_guard lock(self->mutex_);
      self->calls_.push_back(std::move(call));
      // The size after the push serves as the id: the first call gets 1, the second 2. replaces_id
      // is not used, so a replacement is one more entry.
      id = static_cast<std::uint32_t>(self->calls_.size());
    }
    self->changed_.notify_all();
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  }

  void serve() {
    context_ = g_main_context_new();
    // GDBus delivers method calls to the context that is the thread's default at registration;
    // without this push they would go to the global one, which this thread does not run.
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (address) {
      bus_ = g_dbus_connection_new_for_address_sync(
          address,
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
      g_free(address);
    }
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    if (bus_) {
      static const GDBusInterfaceVTable vtable = {onCall, nullptr, nullptr, {}};
      // Registered before the name is requested, so whoever sees the name owned gets an answer
      // from the object.
      g_dbus_connection_register_object(bus_, "/org/freedesktop/Notifications", info->interfaces[0], &vtable, this,
                                        nullptr, nullptr);
      GVariant* reply = g_dbus_connection_call_sync(
          bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.Notifications", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (reply) {
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        // Written before ready_ is set under the mutex, which lets owned() read it without a lock
        // once the constructor has returned.
        owned_ = result == 1;  // primary owner
        g_variant_unref(reply);
      }
    }
    {
      std::lock_guard lock(mutex_);
      ready_ = true;
    }
    changed_.notify_all();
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

  // Started in the constructor's body, when the members below already exist for serve() to use.
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false;
  bool owned_ = false;
  std::vector<NotifyCall> calls_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
};

}  // namespace quelmira::testing
