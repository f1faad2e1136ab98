#pragma once
// A stand-in for NetworkManager: owns org.freedesktop.NetworkManager on
// the bus of the moment (a private one in tests) and answers its Metered
// property with a fixed value (1 yes, 2 no, 3 guess-yes, 4 guess-no).

#include <cstdint>

#include "bus_service.hpp"

namespace quelmira::testing {

class NetworkManagerStandIn {
 public:
  explicit NetworkManagerStandIn(std::uint32_t metered) : metered_(metered) {}
  bool owned() const { return service_.owned(); }

 private:
  static constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.NetworkManager">
    <property name="Metered" type="u" access="read"/>
  </interface>
</node>)";

  std::uint32_t metered_;
  BusService service_{kIntrospection, "/org/freedesktop/NetworkManager", "org.freedesktop.NetworkManager",
                      [](const gchar*, GVariant*, GDBusMethodInvocation*) {},
                      [this](const gchar* property) -> GVariant* {
                        return g_strcmp0(property, "Metered") == 0 ? g_variant_new_uint32(metered_) : nullptr;
                      }};
};

}  // namespace quelmira::testing
