/*
 * Answers questions about rclone from one JSON document on disk and starts rclone when an answer
 * is missing there. A key is built first, then the document is loaded if its stored key is equal;
 * what is missing is looked up, added, and the whole document written back. The program look-up
 * and the remote look-up fill different fields of that document, so both save the entry they
 * loaded instead of a fresh one. There is room for one key, so saving under another replaces the
 * former answers. Without a key both go straight to the uncached look-up.
 */
#include "rclone/rclone_cache.hpp"

#include "model/storage.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "model/atomic_file.hpp"

namespace quelmira {

namespace fs = std::filesystem;

namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The executable file `program` starts: a path as it is, a bare name
// through PATH.
std::optional<fs::path> executableOf(const std::string& program) {
  if (program.find('/') != std::string::npos) return fs::path(program);
  std::string_view folders = std::getenv("PATH") ? std::getenv("PATH") : "";
  while (!folders.empty()) {
    const std::size_t end = std::min(folders.find(':'), folders.size());
    const fs::path candidate = fs::path(folders.substr(0, end)) / program;
    // Drops the folder and its colon; the min keeps the last folder, which has no colon after it,
    // from running past the end. With "a:b", 2 characters go first, then 1, and the loop ends.
    folders.remove_prefix(std::min(end + 1, folders.size()));
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

struct FileStamp {
  std::int64_t size = -1;  // -1: no such file
  std::int64_t mtime_ns = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

FileStamp stampOf(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  // Seconds and nanoseconds are joined into one number, so 5 s and 7 ns give 5000000007. Two
  // writes within the same second then still differ where the file system records finer times.
  return {static_cast<std::int64_t>(info.st_size),
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

nlohmann::json keyJson(const RcloneLookupKey& k) {
  return {{"program", k.program},       {"resolved", k.resolved}, {"size", k.size},
          {"mtime_ns", k.mtime_ns},     {"rclone_config", k.rclone_config},
          {"home", k.home},             {"xdg_config_home", k.xdg_config_home}};
}

// The cached answers for `key`; an empty object when the cache holds
// another key's (or nothing readable).
nlohmann::json loadEntry(const RcloneLookupKey& key) {
  std::ifstream in(rcloneCachePath(), std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  // A missing file reads as empty text, which does not parse and counts as no entry. The object
  // test has to come before value(), which throws on other JSON types. Numbers compare by value,
  // so a signed time that reads back as unsigned still matches.
  if (doc.is_discarded() || !doc.is_object() || doc.value("key", nlohmann::json()) != keyJson(key))
    return nlohmann::json::object();
  return doc;
}

void saveEntry(const RcloneLookupKey& key, nlohmann::json entry) {
  entry["key"] = keyJson(key);
  const fs::path path = rcloneCachePath();
  std::error_code ignored;
  fs::create_directories(path.parent_path(), ignored);
  // A cache that cannot be written only costs the look-ups next time.
  writeFileAtomically(path, entry.dump(2), AtomicWriteOptions{.mode = 0600});
}

// Gives none both for a missing field and for a stored null. Callers that must tell the two apart
// also ask contains().
std::optional<std::string> textAt(const nlohmann::json& entry, const char* name) {
  const auto it = entry.find(name);
  if (it == entry.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::optional<RcloneLookupKey> rcloneLookupKey(const std::string& program) {
  const auto executable = executableOf(program);
  if (!executable) return std::nullopt;
  std::error_code error;
  // Symbolic links are followed to the end, so the stamp describes the real program: replacing the
  // file behind an unchanged link changes the key.
  const fs::path resolved = fs::canonical(*executable, error);
  if (error) return std::nullopt;
  const FileStamp stamp = stampOf(resolved);
  if (stamp.size < 0) return std::nullopt;
  // RCLONE_CONFIG, when set, is the whole answer of `config file`: the
  // folders rclone would otherwise look in do not matter then.
  const std::string config = variable("RCLONE_CONFIG");
  return RcloneLookupKey{program,
                         resolved.string(),
                         static_cast<std::uint64_t>(stamp.size),
                         stamp.mtime_ns,
                         config,
                         config.empty() ? variable("HOME") : std::string(),
                         config.empty() ? variable("XDG_CONFIG_HOME") : std::string()};
}

fs::path rcloneCachePath() { return cacheDir() / "rclone.json"; }

std::optional<RcloneInfo> cachedLocateRclone() {
  const std::optional<std::string> program = findRcloneProgram();
  const std::optional<RcloneLookupKey> key = program ? rcloneLookupKey(*program) : std::nullopt;
  if (!key) return locateRclone();
  nlohmann::json entry = loadEntry(*key);
  const auto version = textAt(entry, "version");
  const auto config_path = textAt(entry, "config_path");
  // A null config_path is a stored answer too: rclone was asked and named no file. Testing
  // contains() instead of the text keeps that case from asking again at every start.
  if (version && entry.contains("config_path")) {
    return RcloneInfo{*program, *version, config_path, *program != "rclone"};
  }
  // locateRclone also demands that the program works, so it may settle on another one: if ./rclone
  // is executable but fails "version", the answer can be "rclone" from PATH, which must not be
  // stored under the key of ./rclone.
  std::optional<RcloneInfo> found = locateRclone();
  // Only an answer about the program that was keyed is kept.
  if (!found || found->path != *program) return found;
  entry["version"] = found->version;
  entry["config_path"] = found->config_path ? nlohmann::json(*found->config_path) : nlohmann::json(nullptr);
  saveEntry(*key, std::move(entry));
  return found;
}

RemoteTraits cachedRemoteTraits(const std::string& program, std::string_view remote_name) {
  const std::optional<RcloneLookupKey> key = rcloneLookupKey(program);
  if (!key) return lookupRemoteTraits(program, remote_name);
  nlohmann::json entry = loadEntry(*key);
  std::optional<std::string> config_path = textAt(entry, "config_path");
  if (!entry.contains("config_path")) {
    config_path = findConfigFile(program);
    entry["config_path"] = config_path ? nlohmann::json(*config_path) : nlohmann::json(nullptr);
  }
  // The stamp is taken before the configuration is read below. If the file changes in between, the
  // older stamp is stored and the next call sees a difference and looks again. Without a file the
  // stamp is size -1, time 0, which compares like any other.
  const FileStamp stamp = config_path ? stampOf(*config_path) : FileStamp{};
  const nlohmann::json stamp_json = {{"size", stamp.size}, {"mtime_ns", stamp.mtime_ns}};
  // One changed stamp drops the answers for all remotes, since a wrapper's traits depend on other
  // sections of the same file.
  if (entry.value("config_stamp", nlohmann::json()) != stamp_json) {
    entry["config_stamp"] = stamp_json;
    entry["remotes"] = nlohmann::json::object();
  }
  // A reference into `entry`, so it must not be used once `entry` is moved into saveEntry.
  nlohmann::json& remotes = entry["remotes"];
  if (!remotes.is_object()) remotes = nlohmann::json::object();
  const std::string name(remote_name);
  if (const auto it = remotes.find(name); it != remotes.end() && it->is_object()) {
    return RemoteTraits{it->value("rate_limited", false), it->value("crypt", false)};
  }
  const RemoteTraits traits = lookupRemoteTraits(program, remote_name);
  remotes[name] = {{"rate_limited", traits.rate_limited}, {"crypt", traits.crypt}};
  saveEntry(*key, std::move(entry));
  return traits;
}

}  // namespace quelmira
