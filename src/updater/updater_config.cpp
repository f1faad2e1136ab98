#include "updater/updater_config.hpp"

#include <cstddef>

#include "updater/build_settings.hpp"
#include "updater/self_replace.hpp"
#include "updater/text.hpp"

namespace quelmira {
namespace embedded {
extern const unsigned char ca_bundle[];
extern const std::size_t ca_bundle_size;
extern const unsigned char release_public_key[];
extern const std::size_t release_public_key_size;
}  // namespace embedded

bool useReleaseServer(UpdaterConfig& config, std::string_view server) {
  constexpr std::string_view scheme = "https://";
  if (server.substr(0, scheme.size()) != scheme) return false;
  while (server.size() > scheme.size() && server.back() == '/') server.remove_suffix(1);
  const std::string_view rest = server.substr(scheme.size());
  const std::string_view host = rest.substr(0, rest.find('/'));
  if (host.empty() || host.find('@') != std::string_view::npos) return false;
  for (const char c : server) {
    // Printable ASCII without blanks, queries or fragments.
    const auto u = static_cast<unsigned char>(c);
    if (u <= ' ' || u > '~' || c == '?' || c == '#' || c == '\\') return false;
  }
  // The project's path on the server: what follows the built-in address's host.
  const std::string_view web = config.project_web_url;
  const std::size_t authority = web.find("://");
  const std::size_t path = authority == std::string_view::npos ? std::string_view::npos : web.find('/', authority + 3);
  config.api_base_url = std::string(server) + "/api/v4";
  config.project_web_url = std::string(server) + std::string(path == std::string_view::npos ? "" : web.substr(path));
  return true;
}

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
    if (const auto server = utf8EnvironmentVariable(kReleaseServerVariable)) useReleaseServer(c, *server);
    return c;
  }();
  return config;
}

}  // namespace quelmira
