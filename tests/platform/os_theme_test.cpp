// The desktop preference read through the portal's Settings interface, with
// a stand-in portal on a private session bus.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <thread>
#include <vector>

#include "bus_service.hpp"
#include "platform/os_theme.hpp"

namespace quelmira::platform {
namespace {

// The signatures here have to agree with the tuples built below: Read answers with one variant,
// sent as "(v)", and SettingChanged carries "(ssv)".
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

// A portal that answers Read with `scheme` (wrapped twice, as the real one
// does) or, when `answer` is false, never answers.
class FakePortal {
 public:
  FakePortal(unsigned scheme, bool answer)
      : scheme_(scheme),
        answer_(answer),
        service_(std::make_unique<testing::BusService>(
            kIntrospection, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Desktop",
            [this](const gchar* method, GVariant*, GDBusMethodInvocation* invocation) { onCall(method, invocation); })) {}
  ~FakePortal() {
    // The service goes first: its thread appends to pending_, so the list may be walked without a
    // lock only after that thread has ended.
    service_.reset();
    for (auto* inv : pending_) g_object_unref(inv);
  }

  // Emits SettingChanged for the colour scheme.
  void change(unsigned scheme) {
    // The "v" in "(ssv)" boxes this variant once more, so the signal carries its number wrapped
    // twice, like the answer to Read. The floating references are taken over by the enclosing
    // variants and the emit call, which leaves nothing to unref.
    GVariant* value = g_variant_new_variant(g_variant_new_uint32(scheme));
    g_dbus_connection_emit_signal(service_->connection(), nullptr, "/org/freedesktop/portal/desktop",
                                  "org.freedesktop.portal.Settings", "SettingChanged",
                                  g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme", value),
                                  nullptr);
    // Emitting only queues the message; the flush blocks until it has been written out.
    g_dbus_connection_flush_sync(service_->connection(), nullptr, nullptr);
  }

 private:
  void onCall(const gchar* method, GDBusMethodInvocation* invocation) {
    if (!answer_) {
      pending_.push_back(invocation);  // kept, never answered
      // The destructor gives this reference back.
      g_object_ref(invocation);
      return;
    }
    if (g_strcmp0(method, "Read") != 0) return;
    GVariant* inner = g_variant_new_variant(g_variant_new_uint32(scheme_));
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", inner));
  }

  unsigned scheme_;
  bool answer_;
  std::vector<GDBusMethodInvocation*> pending_;  // touched by the service's thread only while it runs
  // Declared last so that it is built last: calls may arrive as soon as the service exists, and
  // the handler reads the members above.
  std::unique_ptr<testing::BusService> service_;
};

class OsThemeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!g_find_program_in_path("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    // Also points DBUS_SESSION_BUS_ADDRESS at the new daemon, so it has to happen before a test
    // body creates its portal and its source.
    g_test_dbus_up(bus_);
  }
  void TearDown() override {
    // TearDown runs after a skipped SetUp too, and then no bus was made.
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
  // Taken after the first answer, so a notification already given for it cannot pass for the one
  // that the change to 1 must cause.
  const int before = changes.load();
  portal.change(1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The signal arrives asynchronously, and this loop only sleeps without running a main context,
  // so the update has to come from another thread; hence the atomic counter.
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
  // Far above the 300 ms asked for, to allow for a slow machine, yet low enough to expose a wait
  // that ignores its limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(source.current(), OsTheme::Unknown);
}

TEST(OsThemeNoBus, NoSessionBusMeansNoPreference) {
  // Replaces the address of a real session bus, if there is one, with a socket path that cannot be
  // connected to.
  g_setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quelmira-test-bus", TRUE);
  OsThemeSource source;
  EXPECT_EQ(source.waitFirst(std::chrono::seconds(5)), OsTheme::Unknown);
}

}  // namespace
}  // namespace quelmira::platform
