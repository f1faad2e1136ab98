#include "updater/updater_config.hpp"

#include <cstddef>

#include "updater/build_settings.hpp"
#include "updater/self_replace.hpp"

namespace quelmira {
namespace embedded {
extern const unsigned char ca_bundle[];
extern const std::size_t ca_bundle_size;
extern const unsigned char release_public_key[];
extern const std::size_t release_public_key_size;
}  // namespace embedded

const UpdaterConfig& builtInUpdaterConfig() {
  static const UpdaterConfig config = [] {
    UpdaterConfig c;
    c.api_base_url = build_settings::kReleaseApiUrl;
    c.project_id = build_settings::kReleaseProjectId;
    c.project_web_url = build_settings::kReleaseProjectUrl;
    c.ca_bundle_pem.assign(reinterpret_cast<const char*>(embedded::ca_bundle), embedded::ca_bundle_size);
    c.release_public_key.assign(reinterpret_cast<const char*>(embedded::release_public_key),
                                embedded::release_public_key_size);
    c.executable_path = runningExecutablePath();
    return c;
  }();
  return config;
}

}  // namespace quelmira
