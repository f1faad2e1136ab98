#pragma once
// Downloading, verifying and installing a new version of the program.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "model/channel.hpp"
#include "updater/update_types.hpp"
#include "updater/updater_config.hpp"

namespace quelmira {

// Sends DownloadProgress and requests a repaint; a closed channel is ignored.
void reportProgress(const Sender<UpdateEvent>& sender, const RepaintHandle& repaint, std::string message,
                    float fraction);

// The expected body size from a content-length value: printable ASCII
// digits with at most one leading "+", fitting 64 bits; otherwise 0.
std::uint64_t parseContentLength(std::optional<std::string_view> value);

// The name the package is saved under: asset_name reduced to one plain file
// name, so it always lands directly inside the work folder.
std::string packageFileName(std::string_view asset_name);

// Downloads the package (https only, within config.limits), checks its
// signature against the release key and that it was signed for info.version,
// unpacks it, replaces the executable (and the packaged rclone beside it),
// reporting progress on the channel. The work folder is made fresh and
// private in the temporary folder and removed when the install ends, on
// success and on failure alike; on failure the installed program is
// untouched. Before it replaces anything, the unpacked program must answer
// --version with the offered version (config.check_start), and the replaced
// program is kept beside the new one (keptProgramPath) for the restart.
// Failure texts are valid UTF-8.
Status downloadAndInstall(const UpdateInfo& info, const std::optional<std::string>& settings_token,
                          const Sender<UpdateEvent>& sender, const RepaintHandle& repaint,
                          const UpdaterConfig& config = builtInUpdaterConfig());

// downloadAndInstall with a way to stop it: when `control` asks, the
// download stops within about a second and the install ends cancelled,
// its work folder removed. `detail` holds the network client's own text of
// a failure (for the log only).
struct InstallResult {
  Status status = succeeded();
  std::string detail;
  bool cancelled = false;
};
InstallResult installUpdate(const UpdateInfo& info, const std::optional<std::string>& settings_token,
                            const Sender<UpdateEvent>& sender, const RepaintHandle& repaint,
                            const UpdaterConfig& config, const InstallControl* control);

// " - cerca de 12 s restantes" (or min, or h and min) for a download that
// received `received` of `expected` bytes in `elapsed_seconds`; empty
// before a second has passed or when the size is unknown.
std::string timeLeftText(std::uint64_t received, std::uint64_t expected, double elapsed_seconds);

// Where an install puts the packaged rclone for an executable in `folder`:
// the first of the look-up's places (packagedRcloneCandidates) that already
// holds one, so the look-up finds the new copy first: <folder>/rclone when
// it exists (an installation prefix, bin/quelmira-backup beside bin/rclone,
// as `make install` and the release package lay it out), else
// <folder>/bin/rclone (also when neither exists yet).
std::filesystem::path rclonePlaceFor(const std::filesystem::path& folder);

// Runs installUpdate on a detached thread "quelmira-updater-install", marks
// `control` ended (when given), then sends InstallSucceeded, InstallFailed
// or InstallCancelled and requests a repaint.
void startUpdateInstall(UpdateInfo info, std::optional<std::string> settings_token, Sender<UpdateEvent> sender,
                        RepaintHandle repaint, const UpdaterConfig& config = builtInUpdaterConfig(),
                        std::shared_ptr<InstallControl> control = nullptr);

}  // namespace quelmira
