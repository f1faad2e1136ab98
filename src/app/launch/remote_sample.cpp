/*
 * Builds a fixed remote by value from literal texts and flags, without asking rclone or Google
 * Drive.
 */
#include "app/launch/remote_sample.hpp"

namespace quelmira {

RemoteInfo sampleRemote() {
  return RemoteInfo{"gdrive",   RemoteKind::drive(),       "200.0 GB",
                    "142.8 GB", "57.2 GB",                 RemoteStatus::connected(),
                    RemoteTraits{.rate_limited = true, .crypt = false}};
}

}  // namespace quelmira
