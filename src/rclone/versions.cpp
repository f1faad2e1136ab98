/*
 * Builds the names and rclone flags that let a run move replaced files into a dated folder, and
 * clears out the dated folders that have grown too old. The stamp ties it together: versionStamp
 * writes it, keptVersionArguments puts it under the versions root, and expiredVersions reads the
 * age back from the folder name. After a run, tendVersions counts the run's folder, consults a
 * small JSON memory to see whether a listing is due, then lists, deletes and updates that memory.
 * Its commands go through one UpkeepRunner, which writes errors and the stop flag into the shared
 * result, so a stop seen by one command keeps the later ones from starting.
 */
#include "rclone/versions.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "rclone/process.hpp"
#include "rclone/process_registry.hpp"
#include "rclone/text_lines.hpp"
#include "rclone/verify.hpp"
#include "model/atomic_file.hpp"
#include "model/text_format.hpp"

namespace quelmira {

namespace {

// The result is a view into the caller's text, so it must not outlive it. A path made only of
// slashes comes back empty, which is how a remote's root is recognised.
std::string_view trimSlashes(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

// Reads exactly `digits` decimal digits at `at`.
bool readNumber(std::string_view text, std::size_t at, std::size_t digits, unsigned& value) {
  if (at + digits > text.size()) return false;
  // from_chars stops at the first character that is not a digit and still reports success ("1x"
  // would read as 1), so the whole field is checked first.
  for (std::size_t i = at; i < at + digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return std::from_chars(text.data() + at, text.data() + at + digits, value).ec == std::errc();
}

}  // namespace

std::string versionsRoot(std::string_view remote_name, std::string_view remote_path) {
  const bool absolute = remote_path.starts_with('/');
  const std::string_view path = trimSlashes(remote_path);
  // The leading slash is kept because it can change what the remote resolves: "" gives
  // "r:quelmira-versoes" and "/" gives "r:/quelmira-versoes".
  if (path.empty()) return fmt::format("{}:{}{}", remote_name, absolute ? "/" : "", kVersionsFolder);
  if (!absolute) return fmt::format("{}:{}/{}", remote_name, kVersionsFolder, path);
  // An absolute path (a local disk, an sftp server's file system): the
  // versions folder goes beside the destination, where it can be written,
  // rather than at the top of the file system.
  const auto slash = path.rfind('/');
  // A single component has the root as its parent: "/fotos" gives "r:/quelmira-versoes/fotos".
  if (slash == std::string_view::npos) return fmt::format("{}:/{}/{}", remote_name, kVersionsFolder, path);
  return fmt::format("{}:/{}/{}/{}", remote_name, path.substr(0, slash), kVersionsFolder, path.substr(slash + 1));
}

std::string versionsRoot(const BackupJob& job) { return versionsRoot(job.remote_name, job.remote_path); }

bool destinationAtRemoteRoot(std::string_view remote_path) { return trimSlashes(remote_path).empty(); }

// Decides from the shape of the root alone: versionsRoot leaves nothing but the folder name after
// the colon only when the destination path is empty or all slashes. "r:/quelmira-versoes" is
// inside, "r:quelmira-versoes/fotos" is not. A change to versionsRoot's layout must keep this test
// in step.
bool versionsInsideDestination(std::string_view versions_root) {
  const auto colon = versions_root.find(':');
  if (colon == std::string_view::npos) return false;
  return trimSlashes(versions_root.substr(colon + 1)) == kVersionsFolder;
}

std::string versionStamp(UtcInstant at) {
  const CivilTime t = DateTime{at, 0}.civil();
  // Subtracting the floor keeps the fraction between 0 and 999 even before 1970, where truncating
  // towards zero would make it negative. Anything finer than a millisecond is dropped.
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                          at - std::chrono::floor<std::chrono::seconds>(at))
                          .count();
  return fmt::format("{:04}-{:02}-{:02}T{:02}-{:02}-{:02}.{:03}Z", t.year, t.month, t.day, t.hour, t.minute, t.second,
                     millis);
}

std::optional<UtcInstant> parseVersionStamp(std::string_view name) {
  // "YYYY-MM-DDTHH-MM-SS.mmmZ", or "YYYY-MM-DDTHH-MM-SSZ" as earlier
  // versions of the program named them (to the second).
  const bool millis = name.size() == 24;
  // The length is tested first, since the fixed positions after it are read without further bounds
  // checks; position 19 is the dot in the 24-character form and the closing Z in the 20-character
  // one.
  if ((name.size() != 20 && !millis) || name[4] != '-' || name[7] != '-' || name[10] != 'T' || name[13] != '-' ||
      name[16] != '-' || name.back() != 'Z' || (millis && name[19] != '.'))
    return std::nullopt;
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milli = 0;
  if (!readNumber(name, 0, 4, year) || !readNumber(name, 5, 2, month) || !readNumber(name, 8, 2, day) ||
      !readNumber(name, 11, 2, hour) || !readNumber(name, 14, 2, minute) || !readNumber(name, 17, 2, second) ||
      (millis && !readNumber(name, 20, 3, milli)))
    return std::nullopt;
  using namespace std::chrono;
  const year_month_day date{std::chrono::year(static_cast<int>(year)), std::chrono::month(month),
                            std::chrono::day(day)};
  // ok() turns away dates such as 30 February, which the digit checks let through.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const sys_seconds at = sys_days(date) + hours(hour) + minutes(minute) + seconds(second);
  // Four digits allow years 0000 to 9999, so the range is checked in whole seconds before the
  // value becomes a UtcInstant.
  if (at < kFirstRepresentable || at >= kEndRepresentable) return std::nullopt;
  return UtcInstant(at) + milliseconds(milli);
}

std::vector<std::string> keptVersionArguments(std::string_view versions_root, std::uint32_t keep_days,
                                              std::string_view stamp) {
  std::vector<std::string> args;
  if (keep_days == 0 || versions_root.empty()) return args;
  args.push_back(fmt::format("--backup-dir={}/{}", versions_root, stamp));
  // The leading slash anchors the filter at the top of the destination, so a folder of the same
  // name deeper down is still backed up.
  if (versionsInsideDestination(versions_root)) args.push_back(fmt::format("--exclude=/{}/**", kVersionsFolder));
  return args;
}

std::vector<std::string> keptVersionArguments(const BackupJob& job, std::string_view stamp) {
  return keptVersionArguments(versionsRoot(job), job.keep_versions_days, stamp);
}

}  // namespace quelmira

namespace quelmira {

std::vector<std::string> expiredVersions(const std::vector<std::string>& names, std::uint32_t keep_days,
                                         UtcInstant now, std::string_view current) {
  std::vector<std::string> expired;
  if (keep_days == 0) return expired;
  // The limit is exclusive: with 7 days and now at 2026-12-16T06-44-00.250Z, a folder stamped
  // 2026-12-09T06-44-00.250Z stays and one stamped a millisecond earlier is expired.
  const UtcInstant limit = now - std::chrono::hours(24) * static_cast<std::int64_t>(keep_days);
  for (const std::string& name : names) {
    if (name == current) continue;
    const auto taken = parseVersionStamp(name);
    if (taken && *taken < limit) expired.push_back(name);
  }
  // Fixed-width fields with the year first make text order follow time, to the second.
  std::sort(expired.begin(), expired.end());
  return expired;
}

namespace {

// rclone's code for a folder that does not exist.
constexpr int kDirectoryNotFound = 3;

// Holds references only, so both the request and the result must outlive it.
struct UpkeepRunner {
  const VersionUpkeep& upkeep;
  VersionUpkeepResult& result;

  // One command; nothing when a stop ended it or it could not start.
  std::optional<CommandResult> run(std::vector<std::string> args) {
    // Once a stop is recorded no further command starts, so callers need not test the flag between
    // steps.
    if (result.stopped) return std::nullopt;
    args.emplace_back("--contimeout=30s");
    args.emplace_back("--timeout=2m");
    bool cancelled = false;
    CommandResult done = runRegisteredCommand(upkeep.rclone_path, args, ProcessRegistry::global(),
                                              upkeep.registry_key, cancelled, upkeep.stop_requested);
    // The flag is read again after the command ends: a stop that arrives too late to interrupt it
    // still discards its output.
    if (cancelled || (upkeep.stop_requested && upkeep.stop_requested->load())) {
      result.stopped = true;
      return std::nullopt;
    }
    // A failed start is reported here, so callers just give up on an empty result. A command that
    // ran and exited with an error is returned, because only the caller knows which exit codes are
    // acceptable.
    if (!done.started()) {
      result.errors.push_back(fmt::format("Não foi possível iniciar o rclone: {}", *done.start_error));
      return std::nullopt;
    }
    return done;
  }

  void fail(std::string_view what, const CommandResult& done) {
    result.errors.push_back(fmt::format("{}: {}", what, rcloneFailureReason(done)));
  }
};

}  // namespace

namespace {

// What the upkeep of one job's versions folder remembers between runs.
struct UpkeepMemory {
  std::string versions_root;
  std::uint32_t keep_days = 0;
  std::string listed;       // stamp of the last listing
  std::string next_expiry;  // stamp when the oldest dated folder expires; empty: none known
};

std::optional<UpkeepMemory> readUpkeepMemory(const std::filesystem::path& file) {
  if (file.empty()) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  // With exceptions off, a missing or malformed file yields a discarded value, which is not an
  // object, and so counts as nothing remembered.
  const auto doc = nlohmann::json::parse(in, nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  UpkeepMemory memory;
  memory.versions_root = doc.value("versions_root", "");
  memory.keep_days = doc.value("keep_days", 0u);
  memory.listed = doc.value("listed", "");
  memory.next_expiry = doc.value("next_expiry", "");
  // An empty expiry is valid and means none is known; an empty or unreadable listing stamp voids
  // the whole memory, which leads to a fresh listing.
  if (!parseVersionStamp(memory.listed) || (!memory.next_expiry.empty() && !parseVersionStamp(memory.next_expiry)))
    return std::nullopt;
  return memory;
}

void writeUpkeepMemory(const std::filesystem::path& file, const UpkeepMemory& memory) {
  if (file.empty()) return;
  std::error_code ignored;
  std::filesystem::create_directories(file.parent_path(), ignored);
  const nlohmann::json doc{{"versions_root", memory.versions_root},
                           {"keep_days", memory.keep_days},
                           {"listed", memory.listed},
                           {"next_expiry", memory.next_expiry}};
  // Losing it costs one listing: a failed write is not reported.
  (void)writeFileAtomically(file, doc.dump(2) + "\n");
}

// Kept as a stamp so that parseVersionStamp can read it back: 2026-12-09T06-44-00.250Z with 7 days
// gives 2026-12-16T06-44-00.250Z.
std::string expiryOf(const UtcInstant& taken, std::uint32_t keep_days) {
  return versionStamp(taken + std::chrono::hours(24) * static_cast<std::int64_t>(keep_days));
}

// Whether the versions folder must be listed now: nothing remembered for
// this folder and number of days, an expiry reached, or a day since the
// last listing (dated folders another computer added).
bool listingDue(const std::optional<UpkeepMemory>& memory, const VersionUpkeep& upkeep) {
  if (!memory || memory->versions_root != upkeep.versions_root || memory->keep_days != upkeep.keep_days) return true;
  const auto listed = parseVersionStamp(memory->listed);
  // A clock set back to before the last listing also forces one, since the remembered times can no
  // longer be compared with now.
  if (!listed || upkeep.now < *listed || upkeep.now >= *listed + std::chrono::hours(24)) return true;
  const auto expiry = parseVersionStamp(memory->next_expiry);
  return expiry && upkeep.now >= *expiry;
}

}  // namespace

VersionUpkeepResult tendVersions(const VersionUpkeep& upkeep) {
  VersionUpkeepResult result;
  if (upkeep.keep_days == 0 || upkeep.versions_root.empty()) return result;
  UpkeepRunner runner{upkeep, result};
  const std::string current = fmt::format("{}/{}", upkeep.versions_root, upkeep.stamp);

  // A missing folder is no error here: the run kept nothing and the counts stay at zero. After a
  // failed count the upkeep still goes on to the expiry check.
  if (auto size = upkeep.count_kept ? runner.run({"size", "--json", current}) : std::nullopt) {
    const auto counts = nlohmann::json::parse(size->stdout_bytes, nullptr, false);
    if (size->status.success() && counts.is_object()) {
      result.kept_files = counts.value("count", std::uint64_t{0});
      result.kept_bytes = counts.value("bytes", std::uint64_t{0});
    } else if (size->status.code != kDirectoryNotFound) {
      runner.fail("Não foi possível contar as versões guardadas", *size);
    }
  }

  const std::optional<UpkeepMemory> memory = readUpkeepMemory(upkeep.memory_file);
  if (!listingDue(memory, upkeep)) {
    // The first dated folder kept since the last listing sets the expiry.
    if (result.kept_files != 0 && memory->next_expiry.empty()) {
      // listingDue returned false, so memory holds a value. An expiry already known belongs to an
      // older folder and is left alone, and the listing stamp is unchanged so that the daily
      // listing still falls due.
      UpkeepMemory updated = *memory;
      if (const auto taken = parseVersionStamp(upkeep.stamp)) updated.next_expiry = expiryOf(*taken, upkeep.keep_days);
      writeUpkeepMemory(upkeep.memory_file, updated);
    }
    return result;
  }
  auto listed = runner.run({"lsf", "--dirs-only", upkeep.versions_root});
  if (!listed) return result;
  // Starts with no expiry; it is filled in below from the folders that remain.
  UpkeepMemory remembered{upkeep.versions_root, upkeep.keep_days, versionStamp(upkeep.now), {}};
  if (!listed->status.success()) {
    if (listed->status.code != kDirectoryNotFound) {
      runner.fail("Não foi possível listar as versões guardadas", *listed);
    } else {
      writeUpkeepMemory(upkeep.memory_file, remembered);  // no versions folder yet
    }
    return result;
  }
  std::vector<std::string> names;
  for (std::string_view line : splitLines(listed->stdout_bytes)) {
    // lsf marks folders with a trailing slash, which would keep the name from parsing as a stamp.
    if (line.ends_with('/')) line.remove_suffix(1);
    if (!line.empty()) names.emplace_back(line);
  }
  for (const std::string& stamp : expiredVersions(names, upkeep.keep_days, upkeep.now, upkeep.stamp)) {
    const std::string folder = fmt::format("{}/{}", upkeep.versions_root, stamp);
    // `delete` removes files but leaves the folders, hence the `rmdirs` after it. A folder already
    // gone passes both steps and counts as removed.
    auto deleted = runner.run({"delete", folder});
    // A stop or a failed start ends the loop, while a folder rclone could not delete is only
    // skipped so that the others still get their turn.
    if (!deleted) break;
    if (!deleted->status.success() && deleted->status.code != kDirectoryNotFound) {
      runner.fail(fmt::format("Não foi possível remover a versão de {}", dateTimeText(*parseVersionStamp(stamp))),
                  *deleted);
      continue;
    }
    // The dated folder's own empty folders, and the folder itself; nothing
    // else under the versions folder.
    auto emptied = runner.run({"rmdirs", folder});
    if (!emptied) break;
    if (!emptied->status.success() && emptied->status.code != kDirectoryNotFound) {
      runner.fail(fmt::format("Não foi possível remover a pasta da versão de {}", dateTimeText(*parseVersionStamp(stamp))),
                  *emptied);
      continue;
    }
    result.removed.push_back(stamp);
  }
  // Remembered only when every expired folder went: otherwise the next run
  // tries again.
  if (result.errors.empty() && !result.stopped) {
    // The names were listed before the deletions, so removed folders are passed over. This run's
    // own folder takes part if it exists, and may be the one that sets the next expiry.
    std::optional<UtcInstant> oldest;
    for (const std::string& name : names) {
      const auto taken = parseVersionStamp(name);
      if (!taken || std::find(result.removed.begin(), result.removed.end(), name) != result.removed.end()) continue;
      if (!oldest || *taken < *oldest) oldest = taken;
    }
    if (oldest) remembered.next_expiry = expiryOf(*oldest, upkeep.keep_days);
    writeUpkeepMemory(upkeep.memory_file, remembered);
  }
  return result;
}

}  // namespace quelmira
