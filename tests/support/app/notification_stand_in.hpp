#pragma once
// A stand-in for the desktop's notification service: owns
// org.freedesktop.Notifications on the session bus of the moment (a
// private one in tests) and records every Notify call.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "bus_service.hpp"

namespace quelmira::testing {

struct NotifyCall {
  std::string app_name;
  std::string summary;
  std::string body;
  int urgency = -1;  // the "urgency" hint, -1 when absent
};

class NotificationStandIn {
 public:
  // False when the name could not be taken (no bus).
  bool owned() const { return service_.owned(); }

  std::vector<NotifyCall> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Waits until at least `count` calls arrived or `timeout` passed.
  bool waitForCalls(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return calls_.size() >= count; });
  }

 private:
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

  void onCall(const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
    if (g_strcmp0(method, "Notify") != 0) return;
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    gint32 timeout = 0;
    GVariantIter* actions = nullptr;
    GVariant* hints = nullptr;
    g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                  &timeout);
    NotifyCall call{app, summary, body, -1};
    guchar urgency = 0;
    if (g_variant_lookup(hints, "urgency", "y", &urgency)) call.urgency = urgency;
    g_variant_iter_free(actions);
    g_variant_unref(hints);
    std::uint32_t id = 0;
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(std::move(call));
      id = static_cast<std::uint32_t>(calls_.size());
    }
    changed_.notify_all();
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<NotifyCall> calls_;
  // Last: it stops serving before the rest goes.
  BusService service_{kIntrospection, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                      [this](const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
                        onCall(method, parameters, invocation);
                      }};
};

}  // namespace quelmira::testing
