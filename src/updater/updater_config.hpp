#pragma once
// Where updates come from, what they are checked against, and what an
// install replaces. The program uses builtInUpdaterConfig(); the other
// values exist so every step can run against a stand-in server and files.

#include <chrono>
#include <cstdint>
#include <optional>
#include <filesystem>
#include <string>
#include <string_view>

#include "updater/archive.hpp"
#include "updater/http_client.hpp"

namespace quelmira {

// Platform tokens of this build: package names, asset matching, CI job name.
inline constexpr const char* kPlatformOs = "linux";
#if defined(__aarch64__)
inline constexpr const char* kPlatformArch = "arm64";
#else
inline constexpr const char* kPlatformArch = "x86_64";
#endif
inline constexpr const char* kPackageExtension = "tar.gz";

// How much time and space a check or an install may take. The defaults
// are the program's; tests shrink them to exercise each bound quickly.
struct UpdaterLimits {
  std::uint64_t max_download_bytes = 512ull * 1024 * 1024;  // the package file
  UnpackLimits unpack;     // what the package may unpack to, and how deep the search goes
  HttpTimeouts timeouts;   // every request: connect time-out and low-speed limit
  // How long the unpacked program has to answer --version before it may
  // replace the installed one.
  std::chrono::milliseconds start_check{10000};
};

struct UpdaterConfig {
  std::string api_base_url;     // https://host/api/v4
  std::string project_id;       // path segment of the releases URL
  std::string project_web_url;  // https://host/group/project
  std::string ca_bundle_pem;    // the only roots trusted for HTTPS
  std::string release_public_key;  // minisign public key text packages must match
  std::filesystem::path executable_path;  // the file an install replaces
  std::filesystem::path temp_dir;          // parent of work folders; empty: the system's
  UpdaterLimits limits;
  // Whether the unpacked program must answer --version with the offered
  // version before it replaces the installed one (off only in tests whose
  // packages hold no real program).
  bool check_start = true;
  // A release server address that was given but not used, and why.
  std::string ignored_server;
  std::string ignored_server_reason;
  // Whether this copy installs new versions itself. Off in a build made for
  // a distribution (QUELMIRA_SELF_UPDATE=OFF) and for an executable this
  // user cannot replace (selfUpdateProblem): the system manages that copy.
  // The release check still runs and tells of a new version, but nothing is
  // downloaded and no install is offered.
  bool self_update = true;
  std::string managed_reason;  // why not, in Portuguese; empty while self_update
};

// The release server (or the one QUELMIRA_RELEASE_SERVER names), roots and
// release key built into the program, the executable this process was
// started from, whether it may replace itself (decided once, at the first
// call) and the system temporary folder.
const UpdaterConfig& builtInUpdaterConfig();

// managed_reason when the copy does not update itself; nothing when it does.
inline std::optional<std::string> systemManagedReason(const UpdaterConfig& config) {
  if (config.self_update) return std::nullopt;
  return config.managed_reason;
}

// Why this user cannot replace `executable` (its real folder refuses
// writes, also on a read-only file system, or a sticky folder keeps another
// user's file), in Portuguese; nothing when an install could replace it.
std::optional<std::string> selfUpdateProblem(const std::filesystem::path& executable);

// Sets self_update and managed_reason: off when the build says so
// (`built_to_self_update` false) or selfUpdateProblem finds a reason.
void applySelfUpdatePolicy(UpdaterConfig& config, bool built_to_self_update);

// Points `config` at another release server: `server` is its https
// address, with a path when the server lives under one (for example
// https://mirror.example.org or https://example.org/gitlab). The releases
// list is read from <server>/api/v4 and the CI artifacts from <server> and
// the built-in project path. Roots and release key stay as they are, so a
// mirror can only offer packages the built-in key signed. Returns false and
// leaves `config` unchanged when `server` is not such an address.
bool useReleaseServer(UpdaterConfig& config, std::string_view server);

// Why `server` cannot be a release server's address (in Portuguese), or
// nothing when it can.
std::optional<std::string> releaseServerProblem(std::string_view server);

// Uses the address `raw` names (the value of kReleaseServerVariable; null
// or empty: none) when it is a usable https address; otherwise leaves the
// server as it is and records the address and the reason in
// ignored_server and ignored_server_reason.
void applyReleaseServerOverride(UpdaterConfig& config, const char* raw);

// The notice for an ignored release server address: "Servidor de
// atualizações ignorado: <address> (<reason>)"; empty when none was ignored.
std::string ignoredServerNotice(const UpdaterConfig& config);

// The variable builtInUpdaterConfig() reads the server's address from.
inline constexpr const char* kReleaseServerVariable = "QUELMIRA_RELEASE_SERVER";

}  // namespace quelmira
