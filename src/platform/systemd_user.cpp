/*
 * Drives the user's systemd manager over the session bus with blocking GDBus calls. connect hands
 * out an object only when the manager's name has an owner, and that object keeps the connection
 * until it is destroyed. Requests that just succeed or fail go through Connection::manager, which
 * gives nothing on success and the error text otherwise. timerState instead loads a unit, then
 * reads properties from the object path in the reply.
 */
#include "platform/systemd_user.hpp"

#include "platform/session_bus.hpp"

namespace quelmira::platform {

namespace {

constexpr const char* kName = "org.freedesktop.systemd1";
constexpr const char* kPath = "/org/freedesktop/systemd1";
constexpr const char* kManager = "org.freedesktop.systemd1.Manager";
// Bounds each call, not a whole operation: timerState on a loaded unit makes six (LoadUnit, three
// unit properties, two timer ones), so it can block for close to 60 s.
constexpr int kCallTimeoutMs = 10000;

// One call's reply (to unref), or nullptr with `error` set.
GVariant* call(GDBusConnection* bus, const char* name, const char* path, const char* interface, const char* method,
               GVariant* parameters, const GVariantType* reply_type, std::string& error) {
  GError* failure = nullptr;
  // GDBus consumes floating `parameters`, so callers pass fresh values and don't unref them. A
  // reply that does not match a given reply_type comes back as an error, so the g_variant_get
  // calls below need no type check.
  GVariant* reply = g_dbus_connection_call_sync(bus, name, path, interface, method, parameters, reply_type,
                                                G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &failure);
  if (!reply) error = takeBusError(failure);
  return reply;
}

// Returns a floating array, which the enclosing g_variant_new takes over through its @as. The type
// given up front makes an empty list a valid empty array.
GVariant* unitNames(const std::vector<std::string>& names) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
  for (const std::string& name : names) g_variant_builder_add(&list, "s", name.c_str());
  return g_variant_builder_end(&list);
}

}  // namespace

struct SystemdUserBus::Connection {
  GDBusConnection* bus = nullptr;
  // Also runs when connect gives up after opening the bus, so its early returns need no clean-up.
  ~Connection() { closeSessionBus(bus); }

  std::optional<std::string> manager(const char* method, GVariant* parameters, const GVariantType* reply_type) {
    std::string error;
    GVariant* reply = call(bus, kName, kPath, kManager, method, parameters, reply_type, error);
    if (!reply) return error;
    g_variant_unref(reply);
    return std::nullopt;
  }

  // A property of `interface` on the unit at `path`, or nullptr.
  GVariant* property(const char* path, const char* interface, const char* name, std::string& error) {
    GVariant* reply = call(bus, kName, path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", interface, name), G_VARIANT_TYPE("(v)"), error);
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    // Get wraps the value in a variant; unpacking it with "v" gives a reference of its own, so it
    // outlives the reply and the caller must unref it.
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
  }
};

SystemdUserBus::SystemdUserBus(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}
SystemdUserBus::~SystemdUserBus() = default;

std::unique_ptr<SystemdUserBus> SystemdUserBus::connect(std::string& reason) {
  auto connection = std::make_unique<Connection>();
  connection->bus = openSessionBus(reason);
  if (!connection->bus) return nullptr;
  // Asks the bus daemon itself, since a session bus can run without systemd on it.
  GVariant* reply = call(connection->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "NameHasOwner", g_variant_new("(s)", kName), G_VARIANT_TYPE("(b)"), reason);
  if (!reply) return nullptr;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  if (!owned) {
    reason = "nenhum processo atende org.freedesktop.systemd1 no barramento de sessão";
    return nullptr;
  }
  return std::unique_ptr<SystemdUserBus>(new SystemdUserBus(std::move(connection)));
}

std::optional<std::string> SystemdUserBus::reload() { return connection_->manager("Reload", nullptr, nullptr); }

std::optional<std::string> SystemdUserBus::enableUnitFiles(const std::vector<std::string>& names) {
  // Not only for this boot (runtime false); links replaced (force true).
  return connection_->manager("EnableUnitFiles", g_variant_new("(@asbb)", unitNames(names), FALSE, TRUE),
                              G_VARIANT_TYPE("(ba(sss))"));
}

std::optional<std::string> SystemdUserBus::disableUnitFiles(const std::vector<std::string>& names) {
  return connection_->manager("DisableUnitFiles", g_variant_new("(@asb)", unitNames(names), FALSE),
                              G_VARIANT_TYPE("(a(sss))"));
}

std::optional<std::string> SystemdUserBus::startUnit(const std::string& name) {
  // The reply is the path of a queued job: success means that systemd accepted the request, not
  // that the unit is already running. Stopping and restarting work the same way.
  return connection_->manager("StartUnit", g_variant_new("(ss)", name.c_str(), "replace"), G_VARIANT_TYPE("(o)"));
}

std::optional<std::string> SystemdUserBus::stopUnit(const std::string& name) {
  return connection_->manager("StopUnit", g_variant_new("(ss)", name.c_str(), "replace"), G_VARIANT_TYPE("(o)"));
}

std::optional<std::string> SystemdUserBus::restartUnit(const std::string& name) {
  return connection_->manager("RestartUnit", g_variant_new("(ss)", name.c_str(), "replace"), G_VARIANT_TYPE("(o)"));
}

std::variant<TimerUnitState, std::string> SystemdUserBus::timerState(const std::string& name) {
  std::string error;
  // LoadUnit, unlike GetUnit, also answers for a unit not yet in memory; a name without a unit
  // file still gets a path, and LoadState then tells.
  GVariant* reply = call(connection_->bus, kName, kPath, kManager, "LoadUnit", g_variant_new("(s)", name.c_str()),
                         G_VARIANT_TYPE("(o)"), error);
  if (!reply) return error;
  const gchar* path_view = nullptr;
  g_variant_get(reply, "(&o)", &path_view);
  // path_view points into the reply, so it is copied before the unref.
  const std::string path = path_view;
  g_variant_unref(reply);

  TimerUnitState state;
  const auto text = [&](const char* property, std::string& into) {
    GVariant* value = connection_->property(path.c_str(), "org.freedesktop.systemd1.Unit", property, error);
    if (!value) return false;
    // A value of another type leaves the field as it was and still counts as read; only a failed
    // call gives false.
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) into = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
    return true;
  };
  const auto usec = [&](const char* property, std::uint64_t& into) {
    GVariant* value = connection_->property(path.c_str(), "org.freedesktop.systemd1.Timer", property, error);
    if (!value) return false;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT64)) into = g_variant_get_uint64(value);
    g_variant_unref(value);
    return true;
  };
  if (!text("LoadState", state.load_state) || !text("ActiveState", state.active_state) ||
      !text("UnitFileState", state.unit_file_state))
    return error;
  // A unit that is not loaded has no timer properties to read.
  if (state.load_state == "loaded" && (!usec("NextElapseUSecRealtime", state.next_elapse_realtime_usec) ||
                                       !usec("NextElapseUSecMonotonic", state.next_elapse_monotonic_usec)))
    return error;
  return state;
}

}  // namespace quelmira::platform
