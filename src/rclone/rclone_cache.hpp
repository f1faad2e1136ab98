#pragma once
// The look-ups of rclone every start would make (its version, where its
// configuration file is, what the configuration says of a remote), kept
// between starts in "$XDG_CACHE_HOME/quelmira-backup/rclone.json". An
// answer is used again only while what decides it is unchanged: the rclone
// executable (its resolved path, size and modification time), the
// variables that move its configuration (RCLONE_CONFIG, HOME,
// XDG_CONFIG_HOME), and for a remote the configuration file's size and
// modification time.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "rclone/process.hpp"
#include "rclone/remotes.hpp"

namespace quelmira {

struct RcloneLookupKey {
  std::string program;  // the program as started ("rclone", "/opt/quelmira/bin/rclone")
  std::string resolved;  // the executable file it is
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::string rclone_config;
  std::string home;
  std::string xdg_config_home;
  friend bool operator==(const RcloneLookupKey&, const RcloneLookupKey&) = default;
};

// The key for `program` now; none when its executable cannot be found.
std::optional<RcloneLookupKey> rcloneLookupKey(const std::string& program);

std::filesystem::path rcloneCachePath();

// locateRclone, answered from the cache when the program findRcloneProgram
// picks is the one cached.
std::optional<RcloneInfo> cachedLocateRclone();
// lookupRemoteTraits, answered from the cache while neither rclone nor its
// configuration file changed.
RemoteTraits cachedRemoteTraits(const std::string& program, std::string_view remote_name);

}  // namespace quelmira
