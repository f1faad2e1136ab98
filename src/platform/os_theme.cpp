/*
 * Follows the portal's color-scheme setting from one detached thread per source. The thread opens
 * its own connection, subscribes, reads the value once and then runs a GLib loop that delivers
 * later changes; both ways end in State::publish, which stores the theme and wakes waiters. State
 * is shared by the source and the thread, so either may go first. The destructor only asks the
 * loop to quit and does not wait for the thread.
 */
#include "platform/os_theme.hpp"

#include <gio/gio.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quelmira::platform {

struct OsThemeSource::State {
  std::mutex mutex;
  std::condition_variable answered_cv;
  bool answered = false;
  std::atomic<int> theme{static_cast<int>(OsTheme::Unknown)};
  std::atomic<bool> stopping{false};
  std::function<void()> changed;
  GMainContext* context = nullptr;  // owned by the thread
  GMainLoop* loop = nullptr;

  // The theme is stored before `answered` is set, so a caller woken in waitFirst reads the new
  // value. `changed` runs after the mutex is released and only for a different value: a first
  // answer of Unknown wakes waiters but calls nothing, since Unknown is also the starting value.
  void publish(OsTheme t) {
    const int old = theme.exchange(static_cast<int>(t));
    {
      std::lock_guard lock(mutex);
      answered = true;
    }
    answered_cv.notify_all();
    if (old != static_cast<int>(t) && changed && !stopping) changed();
  }
};

OsTheme osThemeFromColorScheme(unsigned value) {
  if (value == 1) return OsTheme::Dark;
  if (value == 2) return OsTheme::Light;
  return OsTheme::Unknown;
}

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";

// Unwraps variants (the portal's Read wraps the value twice) down to a u32.
std::optional<unsigned> unwrapU32(GVariant* v) {
  // Takes a reference of its own, so that each round can release the level it leaves while the
  // caller keeps `v`. A Read reply takes two rounds to reach the number; a signal's value, already
  // unpacked by the "v" format, may take none.
  GVariant* cur = g_variant_ref(v);
  for (int depth = 0; depth < 4 && g_variant_is_of_type(cur, G_VARIANT_TYPE_VARIANT); ++depth) {
    GVariant* inner = g_variant_get_variant(cur);
    g_variant_unref(cur);
    cur = inner;
  }
  std::optional<unsigned> out;
  if (g_variant_is_of_type(cur, G_VARIANT_TYPE_UINT32)) out = g_variant_get_uint32(cur);
  g_variant_unref(cur);
  return out;
}

void onSettingChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                      gpointer user) {
  auto* state = static_cast<OsThemeSource::State*>(user);
  const gchar* ns = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  // "&s" borrows the strings from `params`, while "v" hands back a reference that has to be
  // released below.
  g_variant_get(params, "(&s&sv)", &ns, &key, &value);
  if (ns && key && g_str_equal(ns, "org.freedesktop.appearance") && g_str_equal(key, "color-scheme")) {
    const auto u = unwrapU32(value);
    state->publish(u ? osThemeFromColorScheme(*u) : OsTheme::Unknown);
  }
  if (value) g_variant_unref(value);
}

void queryThread(std::shared_ptr<OsThemeSource::State> state) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GError* error = nullptr;
  // A connection of our own (not the process-wide shared one), closed when
  // this thread ends.
  GDBusConnection* bus = nullptr;
  if (gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error)) {
    bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
  }
  if (!bus) {
    if (error) g_error_free(error);
    // Publishing here too ends waitFirst at once instead of leaving it to run to its deadline.
    state->publish(OsTheme::Unknown);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return;
  }
  // Subscribe to changes before reading, so a change right after the read
  // is not missed; the signals wait in this thread's context until its loop
  // runs.
  const guint sub = g_dbus_connection_signal_subscribe(bus, kPortal, kSettings, "SettingChanged", kPath, nullptr,
                                                       G_DBUS_SIGNAL_FLAGS_NONE, onSettingChanged, state.get(), nullptr);
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kPortal, kPath, kSettings, "Read", g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 500, nullptr, &error);
  OsTheme theme = OsTheme::Unknown;
  if (reply) {
    GVariant* v = g_variant_get_child_value(reply, 0);
    if (const auto u = unwrapU32(v)) theme = osThemeFromColorScheme(*u);
    g_variant_unref(v);
    g_variant_unref(reply);
  } else if (error) {
    g_error_free(error);
    error = nullptr;
  }
  state->publish(theme);
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  {
    std::lock_guard lock(state->mutex);
    state->context = context;
    state->loop = loop;
  }
  // The pointers are set before this test: a destructor that ran earlier is seen through
  // `stopping`, and one that runs later finds the loop to quit.
  if (!state->stopping) g_main_loop_run(loop);
  {
    // Cleared under the mutex before the loop and context are released, so the destructor finds
    // either both still alive or null.
    std::lock_guard lock(state->mutex);
    state->loop = nullptr;
    state->context = nullptr;
  }
  g_dbus_connection_signal_unsubscribe(bus, sub);
  g_main_loop_unref(loop);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

}  // namespace

OsThemeSource::OsThemeSource(std::function<void()> changed) : state_(std::make_shared<State>()) {
  state_->changed = std::move(changed);
  // The thread's own copy of state_ keeps State alive after the source is gone, and with it the
  // raw pointer given to the signal subscription.
  std::thread(queryThread, state_).detach();
}

OsThemeSource::~OsThemeSource() {
  state_->stopping = true;
  std::lock_guard lock(state_->mutex);
  // Quits from inside the thread's loop, so it also works when the loop
  // has not started running yet.
  if (state_->context && state_->loop) {
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        state_->loop, nullptr);
    g_source_attach(quit, state_->context);
    g_source_unref(quit);
  }
}

OsTheme OsThemeSource::current() const { return static_cast<OsTheme>(state_->theme.load()); }

OsTheme OsThemeSource::waitFirst(std::chrono::milliseconds deadline) const {
  std::unique_lock lock(state_->mutex);
  state_->answered_cv.wait_for(lock, deadline, [&] { return state_->answered; });
  return current();
}

}  // namespace quelmira::platform
