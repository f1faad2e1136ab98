// What rclone prints for the short commands, decoded as the engine decodes
// it, through each reader: `config dump` (remotes sorted by name bytes, one
// per key, kind from the type), `listremotes` (names without colons or
// leading blanks), `version` (a trimmed "rclone v" line or the fallback),
// `config file` (a trimmed path ending in rclone.conf) and `about --json`
// (three size texts or nothing).

#include <algorithm>

#include <nlohmann/json.hpp>

#include "fuzz_check.hpp"
#include "model/text_format.hpp"
#include "model/utf8.hpp"
#include "rclone/process.hpp"
#include "rclone/remotes.hpp"

namespace {

using namespace quelmira;

bool isTrimmed(std::string_view text) { return trimBlank(text) == text; }

void checkDump(std::string_view text) {
  const auto remotes = remotesFromDump(text);
  const auto json = nlohmann::json::parse(text, nullptr, false);
  const bool readable = json.is_object() && std::all_of(json.begin(), json.end(), [](const auto& v) {
    return v.is_object();
  });
  FUZZ_CHECK(remotes.has_value() == readable);
  if (!remotes) return;
  FUZZ_CHECK(remotes->size() == json.size());
  FUZZ_CHECK(std::is_sorted(remotes->begin(), remotes->end(),
                            [](const RemoteInfo& a, const RemoteInfo& b) { return a.name < b.name; }));
  for (const RemoteInfo& remote : *remotes) {
    const auto& settings = json.at(remote.name);
    const auto type = settings.find("type");
    FUZZ_CHECK(remote.kind == remoteKindFromType(type != settings.end() && type->is_string()
                                                     ? type->template get<std::string>()
                                                     : "unknown"));
    // A listing knows nothing of a connection: only a test does.
    FUZZ_CHECK(remote.status == RemoteStatus::untested() && !remote.total_text);
  }
}

void checkListing(std::string_view text) {
  for (const RemoteInfo& remote : remotesFromListing(text)) {
    // Trimmed before its colons are removed, so a blank may end it.
    FUZZ_CHECK(!remote.name.empty() && remote.name.back() != ':');
    FUZZ_CHECK(trimBlank(remote.name.substr(0, 1)).size() == 1);
    FUZZ_CHECK(remote.name.find('\n') == std::string::npos);
    FUZZ_CHECK(text.find(remote.name) != std::string_view::npos);
    FUZZ_CHECK(remote.kind == RemoteKind::drive());
  }
}

void checkVersion(std::string_view text) {
  const std::string version = readVersionLine(text);
  if (version == "rclone v1.6x" && text.find("rclone v1.6x") == std::string_view::npos) return;
  FUZZ_CHECK(version.starts_with("rclone v") && isTrimmed(version));
  FUZZ_CHECK(version.find('\n') == std::string::npos);
  FUZZ_CHECK(text.find(version) != std::string_view::npos);
}

void checkConfigFile(std::string_view text) {
  const auto path = configFileLine(text);
  if (!path) return;
  FUZZ_CHECK(path->ends_with("rclone.conf") && isTrimmed(*path));
  FUZZ_CHECK(path->find('\n') == std::string::npos && text.find(*path) != std::string_view::npos);
}

void checkAbout(std::string_view text) {
  const auto quota = quotaFromAbout("remote", text);
  const auto json = nlohmann::json::parse(text, nullptr, false);
  const auto size = [&](const char* key) -> std::optional<std::string> {
    if (!json.is_object() || !json.contains(key) || !json.at(key).is_number_unsigned()) return std::nullopt;
    return formatSize(json.at(key).get<std::uint64_t>());
  };
  const auto total = size("total"), used = size("used"), free = size("free");
  FUZZ_CHECK(quota.has_value() == (total && used && free));
  if (!quota) return;
  FUZZ_CHECK(quota->remote_name == "remote");
  FUZZ_CHECK(quota->total_text == *total && quota->used_text == *used && quota->free_text == *free);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = decodeUtf8Lossy(fuzz::asText(data, size));
  checkDump(text);
  checkListing(text);
  checkVersion(text);
  checkConfigFile(text);
  checkAbout(text);
  return 0;
}
