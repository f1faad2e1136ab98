// The desktop preference read through the portal's Settings interface, with
// a stand-in portal on a private session bus.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/os_theme.hpp"

namespace quelmira::platform {
namespace {

constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
  </interface>
</node>)";

// A portal on its own thread that answers Read with `scheme` (wrapped
// twice, as the real one does) or, when `answer` is false, never answers.
class FakePortal {
 public:
  FakePortal(unsigned scheme, bool answer) : scheme_(scheme), answer_(answer) {
    thread_ = std::thread([this] { serve(); });
    std::unique_lock lock(mutex_);
    ready_cv_.wait(lock, [&] { return ready_; });
  }
  ~FakePortal() {
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit, [](gpointer loop) -> gboolean { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; },
        loop_, nullptr);
    g_source_attach(quit, context_);
    g_source_unref(quit);
    thread_.join();
  }

  // Emits SettingChanged for the colour scheme.
  void change(unsigned scheme) {
    GVariant* value = g_variant_new_variant(g_variant_new_uint32(scheme));
    g_dbus_connection_emit_signal(bus_, nullptr, "/org/freedesktop/portal/desktop",
                                  "org.freedesktop.portal.Settings", "SettingChanged",
                                  g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme", value),
                                  nullptr);
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  }

 private:
  static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                     GDBusMethodInvocation* invocation, gpointer self_ptr) {
    auto* self = static_cast<FakePortal*>(self_ptr);
    if (!self->answer_) {
      self->pending_.push_back(invocation);  // kept, never answered
      g_object_ref(invocation);
      return;
    }
    if (g_strcmp0(method, "Read") != 0) return;
    GVariant* inner = g_variant_new_variant(g_variant_new_uint32(self->scheme_));
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", inner));
  }

  void serve() {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    bus_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {onCall, nullptr, nullptr, {}};
    g_dbus_connection_register_object(bus_, "/org/freedesktop/portal/desktop", info->interfaces[0], &vtable, this,
                                      nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.portal.Desktop", 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        nullptr);
    if (reply) g_variant_unref(reply);
    {
      std::lock_guard lock(mutex_);
      ready_ = true;
    }
    ready_cv_.notify_all();
    g_main_loop_run(loop_);
    for (auto* inv : pending_) g_object_unref(inv);
    g_dbus_node_info_unref(info);
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  unsigned scheme_;
  bool answer_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ready_cv_;
  bool ready_ = false;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::vector<GDBusMethodInvocation*> pending_;
};

class OsThemeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!g_find_program_in_path("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
  }
  void TearDown() override {
    if (!bus_) return;
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }
  GTestDBus* bus_ = nullptr;
};

TEST(OsThemeValue, ColorSchemeValues) {
  EXPECT_EQ(osThemeFromColorScheme(0), OsTheme::Unknown);
  EXPECT_EQ(osThemeFromColorScheme(1), OsTheme::Dark);
  EXPECT_EQ(osThemeFromColorScheme(2), OsTheme::Light);
  EXPECT_EQ(osThemeFromColorScheme(7), OsTheme::Unknown);
}

TEST_F(OsThemeTest, ReadsTheDoublyWrappedValueAndFollowsChanges) {
  FakePortal portal(2, true);
  std::atomic<int> changes{0};
  OsThemeSource source([&] { ++changes; });
  EXPECT_EQ(source.waitFirst(std::chrono::seconds(5)), OsTheme::Light);
  const int before = changes.load();
  portal.change(1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (source.current() != OsTheme::Dark && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(source.current(), OsTheme::Dark);
  EXPECT_GT(changes.load(), before);
}

TEST_F(OsThemeTest, APortalThatNeverAnswersCostsOnlyTheDeadline) {
  FakePortal portal(2, false);
  OsThemeSource source;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(source.waitFirst(std::chrono::milliseconds(300)), OsTheme::Unknown);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(source.current(), OsTheme::Unknown);
}

TEST(OsThemeNoBus, NoSessionBusMeansNoPreference) {
  g_setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quelmira-test-bus", TRUE);
  OsThemeSource source;
  EXPECT_EQ(source.waitFirst(std::chrono::seconds(5)), OsTheme::Unknown);
}

}  // namespace
}  // namespace quelmira::platform
