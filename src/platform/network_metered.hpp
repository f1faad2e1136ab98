#pragma once
// Whether the connection in use is metered, as NetworkManager tells on the
// system bus (the one DBUS_SYSTEM_BUS_ADDRESS names, else the system's).

#include <chrono>

namespace quelmira::platform {

// True when NetworkManager's Metered property says yes or guess-yes.
// Without a system bus or NetworkManager, or when either does not answer
// within `limit` (connect and call each), false: the network is taken as
// not metered.
bool networkMetered(std::chrono::milliseconds limit = std::chrono::milliseconds(2000));

}  // namespace quelmira::platform
