#pragma once
// The release check: asks the release server for its newest release,
// compares it with the running version and picks the package for this
// platform.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/channel.hpp"
#include "updater/update_types.hpp"
#include "updater/updater_config.hpp"

namespace quelmira {

// The fields read from the server's releases list.
struct ReleaseAssetLink {
  std::string name;
  std::string url;
  std::optional<std::string> direct_asset_url;
};
struct ReleaseAssets {
  std::uint64_t count = 0;
  std::vector<ReleaseAssetLink> links;
};
struct GitLabRelease {
  std::string tag_name;
  std::string name;
  std::string description;
  std::string released_at;
  bool upcoming = false;
  ReleaseAssets assets;
};

// How deep a releases list may nest arrays and objects.
inline constexpr int kMaxReleasesDepth = 64;

// Strictly parses a releases list (a JSON array). A text field holding
// null, a wrong type or a missing required field fails the whole list with
// the parser's error text, and so does nesting deeper than
// kMaxReleasesDepth. Keys the program does not read are skipped, not built.
Outcome<std::vector<GitLabRelease>> parseReleases(std::string_view body);

// The settings token, else QUELMIRA_UPDATE_TOKEN, else GITLAB_TOKEN; each
// trimmed and used only when not empty and free of control characters (a
// line break would add headers to the request).
std::optional<std::string> resolveUpdateToken(const std::optional<std::string>& settings_token);

// resolveUpdateToken's choice, and whether a token was passed over for its
// control characters. The check and the install then go on without it and
// end a failure message with kRefusedTokenNote.
struct ResolvedToken {
  std::optional<std::string> value;
  bool refused = false;
};
ResolvedToken resolveUpdateTokenNoting(const std::optional<std::string>& settings_token);
inline constexpr const char* kRefusedTokenNote = " (token de acesso ignorado: contém caracteres de controle)";

// "quelmira-backup-utility-<tag>-<os>-<arch>.<extension>".
std::string packageAssetName(std::string_view tag);

// The URL of a package's signature when no link names it: the download URL
// with ".minisig" appended to its path.
std::string defaultSignatureUrl(std::string_view download_url);

struct SelectedAsset {
  std::string download_url;
  std::string asset_name;
  std::string signature_url;
};

// The first asset link for this operating system, processor and package
// kind (signature files aside), else the CI artifact of the tag. Its
// signature is the link named "<link name>.minisig" when there is one.
SelectedAsset selectReleaseAsset(const GitLabRelease& release,
                                 const UpdaterConfig& config = builtInUpdaterConfig());

// The check itself; returns UpdateAvailable, UpToDate or CheckFailed.
// QUELMIRA_MOCK_UPDATE (a version) offers that version without any request.
// A CheckFailed text is valid UTF-8 whatever bytes the server sent.
UpdateEvent checkForUpdates(const std::string& current_version, const std::optional<std::string>& ignored_version,
                            const std::optional<std::string>& settings_token,
                            const UpdaterConfig& config = builtInUpdaterConfig());

// Runs checkForUpdates on a detached thread "quelmira-updater-check", sends
// its outcome and requests a repaint. Returns at once.
void startUpdateCheck(std::string current_version, std::optional<std::string> ignored_version,
                      std::optional<std::string> settings_token, Sender<UpdateEvent> sender, RepaintHandle repaint,
                      const UpdaterConfig& config = builtInUpdaterConfig());

}  // namespace quelmira
