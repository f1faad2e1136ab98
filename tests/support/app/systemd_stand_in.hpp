/*
 * Requests take two routes that meet in one small state. A Manager call is turned into a line of
 * text, applied to the unit it names and answered with that unit's object path; a later property
 * read on that path is mapped back to the unit name and answered from the same state. A path
 * resolves only after some Manager call has named its unit. The recorded calls, units, paths and
 * next elapse time share one mutex, and a condition variable wakes tests waiting for calls.
 */
#pragma once
// A stand-in for the systemd user manager: owns org.freedesktop.systemd1 on
// the session bus of the moment (a private one in tests), answers the
// Manager calls the program makes, records them, and serves each unit's
// LoadState, ActiveState, UnitFileState and timer properties from a small
// state of its own (a unit is loaded when its file is in `unit_dir`).

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "bus_service.hpp"

namespace quelmira::testing {

// The object's address goes to GDBus as user data, so it must stay where it was built; the mutex
// member already rules out copying and moving.
class SystemdStandIn {
 public:
  explicit SystemdStandIn(std::filesystem::path unit_dir) : unit_dir_(std::move(unit_dir)) {}

  bool owned() const { return service_.owned(); }

  // "Reload", "EnableUnitFiles a.timer false true", "StartUnit a.timer replace", ...
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void clearCalls() {
    // Empties the record alone: units and paths keep their state, and waitForCalls counts from
    // zero again.
    std::lock_guard lock(mutex_);
    calls_.clear();
  }
  // Waits until `last` is the latest call, or `timeout` passed.
  bool waitForCall(const std::string& last, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    // Compares the newest entry only, so a matching call counts while no other recorded call has
    // followed it. GetUnit and LoadUnit are not recorded and do not disturb the match.
    return changed_.wait_for(lock, timeout, [&] { return !calls_.empty() && calls_.back() == last; });
  }
  // Waits until at least `count` calls arrived or `timeout` passed.
  bool waitForCalls(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return calls_.size() >= count; });
  }
  // What an active timer reports as NextElapseUSecRealtime.
  void setNextElapse(std::uint64_t usec) {
    std::lock_guard lock(mutex_);
    next_elapse_ = usec;
  }
  // A unit's state as if changed outside the program (systemctl).
  void setUnit(const std::string& name, bool enabled, std::string active) {
    std::lock_guard lock(mutex_);
    // Replaces the whole entry without recording a call or waking a waiter. The active state is
    // reported only while the unit's file exists; the enabled flag is reported either way.
    units_[name] = {enabled, std::move(active)};
  }

 private:
  struct Unit {
    bool enabled = false;
    std::string active = "inactive";
  };

  // The argument types must agree with the format strings in onCall, which unpacks the parameters
  // by them.
  static constexpr const char* kManager = R"xml(<node>
  <interface name="org.freedesktop.systemd1.Manager">
    <method name="Reload"/>
    <method name="EnableUnitFiles">
      <arg type="as" direction="in"/><arg type="b" direction="in"/><arg type="b" direction="in"/>
      <arg type="b" direction="out"/><arg type="a(sss)" direction="out"/>
    </method>
    <method name="DisableUnitFiles">
      <arg type="as" direction="in"/><arg type="b" direction="in"/><arg type="a(sss)" direction="out"/>
    </method>
    <method name="StartUnit"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
    <method name="StopUnit"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
    <method name="RestartUnit"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
    <method name="GetUnit"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
    <method name="LoadUnit"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
  </interface>
</node>)xml";
  // The order of the two interfaces matters: registerUnits picks them by index, Unit first and
  // Timer second.
  static constexpr const char* kUnit = R"xml(<node>
  <interface name="org.freedesktop.systemd1.Unit">
    <property name="LoadState" type="s" access="read"/>
    <property name="ActiveState" type="s" access="read"/>
    <property name="UnitFileState" type="s" access="read"/>
  </interface>
  <interface name="org.freedesktop.systemd1.Timer">
    <property name="NextElapseUSecRealtime" type="t" access="read"/>
    <property name="NextElapseUSecMonotonic" type="t" access="read"/>
  </interface>
</node>)xml";
  static constexpr const char* kUnitRoot = "/org/freedesktop/systemd1/unit";

  // Units are served as children of kUnitRoot, named as systemd escapes them.
  static std::string escape(const std::string& name) {
    std::string out;
    // Unsigned, because a negative char would be invalid for isalnum and would index outside the
    // digit table. The dot is 0x2e, so "a.timer" becomes "a_2etimer"; an underscore is escaped
    // too, as "_5f", which keeps different names apart.
    for (const unsigned char c : name) {
      if (std::isalnum(c)) out += static_cast<char>(c);
      else out += "_" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
    }
    return out;
  }
  std::string unitOfPath(const gchar* path) const {
    // Takes the mutex itself, so the caller must not hold it. A path that no call has produced
    // gives an empty name.
    std::lock_guard lock(mutex_);
    const auto it = paths_.find(path);
    return it != paths_.end() ? it->second : std::string();
  }

  void onCall(const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
    std::string call = method;
    std::string unit;
    // The branch is chosen by argument shape: one or two strings here, a list of names below, and
    // nothing at all for Reload. The "&s" strings point into the parameters and are not freed.
    if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ss)")) ||
        g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) {
      const gchar* name = nullptr;
      g_variant_get_child(parameters, 0, "&s", &name);
      unit = name;
      call += " " + unit;
      if (g_variant_n_children(parameters) == 2) {
        const gchar* mode = nullptr;
        g_variant_get_child(parameters, 1, "&s", &mode);
        call += std::string(" ") + mode;
      }
    } else if (g_str_has_suffix(method, "UnitFiles")) {
      GVariantIter* names = nullptr;
      gboolean runtime = FALSE, force = FALSE;
      if (g_strcmp0(method, "EnableUnitFiles") == 0) g_variant_get(parameters, "(asbb)", &names, &runtime, &force);
      else g_variant_get(parameters, "(asb)", &names, &runtime);
      const gchar* name = nullptr;
      while (g_variant_iter_next(names, "&s", &name)) {
        // Each name joins the text, while the last one stays in `unit` for the state change below.
        unit = name;
        call += " " + unit;
      }
      g_variant_iter_free(names);
      call += runtime ? " true" : " false";
      if (g_strcmp0(method, "EnableUnitFiles") == 0) call += force ? " true" : " false";
    }
    // Reload names no unit and counts as loaded. The file is looked up on each request, so a test
    // may add or remove unit files at any time.
    const bool loaded = unit.empty() || std::filesystem::exists(unit_dir_ / unit);
    std::string path = std::string(kUnitRoot) + "/" + escape(unit);
    {
      std::lock_guard lock(mutex_);
      // Look-ups stay out of the record, so waiting tests see just the calls that act on
      // something.
      if (g_strcmp0(method, "GetUnit") != 0 && g_strcmp0(method, "LoadUnit") != 0) calls_.push_back(call);
      Unit& u = units_[unit];
      if (g_strcmp0(method, "EnableUnitFiles") == 0) u.enabled = true;
      if (g_strcmp0(method, "DisableUnitFiles") == 0) u.enabled = false;
      if (g_strcmp0(method, "StartUnit") == 0 || g_strcmp0(method, "RestartUnit") == 0) u.active = "active";
      if (g_strcmp0(method, "StopUnit") == 0) u.active = "inactive";
      // Remembered for look-ups too, since clients read properties through the path returned here.
      paths_[path] = unit;
    }
    // Comes before the reply, so a client that has its answer can rely on the call being in the
    // record.
    changed_.notify_all();
    if (!loaded && (g_strcmp0(method, "GetUnit") == 0 || g_str_has_suffix(method, "Unit"))) {
      // LoadUnit succeeds even without a file, and the client then reads "not-found" from
      // LoadState. The other unit calls get the error and return, as an invocation may be answered
      // only once.
      if (g_strcmp0(method, "LoadUnit") != 0) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.systemd1.NoSuchUnit",
                                                   ("Unit " + unit + " not loaded.").c_str());
        return;
      }
    }
    if (g_str_has_suffix(method, "Unit")) {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
    } else if (g_strcmp0(method, "EnableUnitFiles") == 0) {
      // A null pointer for the array part makes an empty list of changes.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ba(sss))", TRUE, nullptr));
    } else if (g_strcmp0(method, "DisableUnitFiles") == 0) {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(sss))", nullptr));
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  GVariant* property(const gchar* path, const gchar* name) {
    // Resolved before locking, because unitOfPath locks the same non-recursive mutex.
    const std::string unit = unitOfPath(path);
    const bool loaded = std::filesystem::exists(unit_dir_ / unit);
    std::lock_guard lock(mutex_);
    const Unit u = units_[unit];
    if (g_strcmp0(name, "LoadState") == 0) return g_variant_new_string(loaded ? "loaded" : "not-found");
    if (g_strcmp0(name, "ActiveState") == 0) return g_variant_new_string(loaded ? u.active.c_str() : "inactive");
    if (g_strcmp0(name, "UnitFileState") == 0) return g_variant_new_string(u.enabled ? "enabled" : "disabled");
    if (g_strcmp0(name, "NextElapseUSecRealtime") == 0)
      return g_variant_new_uint64(u.active == "active" ? next_elapse_ : 0);
    // NextElapseUSecMonotonic ends here: timers report a realtime elapse only.
    return g_variant_new_uint64(0);
  }

  // Registers the unit objects' interfaces for every path below kUnitRoot.
  void registerUnits(GDBusConnection* bus) {
    unit_info_ = g_dbus_node_info_new_for_xml(kUnit, nullptr);
    static const GDBusSubtreeVTable subtree = {
        [](GDBusConnection*, const gchar*, const gchar*, gpointer self) -> gchar** {
          auto* me = static_cast<SystemdStandIn*>(self);
          std::lock_guard lock(me->mutex_);
          GPtrArray* nodes = g_ptr_array_new();
          // Children are listed by the part after the root and its slash, such as "a_2etimer".
          // GDBus frees the strings and the null-terminated array.
          for (const auto& [path, unit] : me->paths_) g_ptr_array_add(nodes, g_strdup(path.c_str() + std::strlen(kUnitRoot) + 1));
          g_ptr_array_add(nodes, nullptr);
          return reinterpret_cast<gchar**>(g_ptr_array_free(nodes, FALSE));
        },
        [](GDBusConnection*, const gchar*, const gchar*, const gchar* node, gpointer self) -> GDBusInterfaceInfo** {
          // A null node is the root itself, which carries no interfaces.
          if (!node) return nullptr;
          auto* me = static_cast<SystemdStandIn*>(self);
          // Two entries plus the terminating null. Each gets its own reference because GDBus
          // releases them after use.
          GDBusInterfaceInfo** list = g_new0(GDBusInterfaceInfo*, 3);
          list[0] = g_dbus_interface_info_ref(me->unit_info_->interfaces[0]);
          list[1] = g_dbus_interface_info_ref(me->unit_info_->interfaces[1]);
          return list;
        },
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, gpointer* out_self,
           gpointer self) -> const GDBusInterfaceVTable* {
          *out_self = self;
          static const GDBusInterfaceVTable vtable = {
              nullptr,
              [](GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* name, GError**,
                 gpointer self) -> GVariant* { return static_cast<SystemdStandIn*>(self)->property(path, name); },
              nullptr,
              {}};
          return &vtable;
        },
        {}};
    // The flag lets reads reach paths the enumeration has not listed.
    g_dbus_connection_register_subtree(bus, kUnitRoot, &subtree, G_DBUS_SUBTREE_FLAGS_DISPATCH_TO_UNENUMERATED_NODES,
                                       this, nullptr, nullptr);
  }

  std::filesystem::path unit_dir_;
  // Guards calls_, units_, paths_ and next_elapse_; mutable so that const readers can lock it.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
  std::map<std::string, Unit> units_;
  std::map<std::string, std::string> paths_;  // object path -> unit name
  std::uint64_t next_elapse_ = 0;
  GDBusNodeInfo* unit_info_ = nullptr;
  // Last: it stops serving before the rest goes.
  BusService service_{kManager, "/org/freedesktop/systemd1", "org.freedesktop.systemd1",
                      [this](const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
                        onCall(method, parameters, invocation);
                      },
                      {}, [this](GDBusConnection* bus) { registerUnits(bus); }};
};

}  // namespace quelmira::testing
