#include "rclone/verify.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "rclone/process.hpp"
#include "rclone/process_registry.hpp"
#include "rclone/versions.hpp"

namespace quelmira {

namespace {

// The time-outs every command here runs with: an unreachable remote ends the
// command instead of holding the run's end.
void addTimeouts(std::vector<std::string>& args) {
  args.emplace_back("--contimeout=30s");
  args.emplace_back("--timeout=2m");
}

// Why the command failed, as rclone put it: its last error line (the final
// "Failed to ...", an "ERROR : ...", a usage "Error: ..."), else its last
// line; empty when it wrote nothing.
std::string lastErrorLine(std::string_view log) {
  std::string_view last_error;
  std::string_view last_line;
  for (std::string_view line : splitLines(log)) {
    line = trimBlank(withoutLogDate(line));
    if (line.empty()) continue;
    last_line = line;
    if (line.starts_with("ERROR : ")) {
      last_error = line.substr(8);
    } else if (line.starts_with("Failed to ") || line.starts_with("Error: ") || line.starts_with("CRITICAL")) {
      last_error = line;
    }
  }
  return decodeUtf8Lossy(last_error.empty() ? last_line : last_error);
}

}  // namespace

std::string rcloneFailureReason(const CommandResult& result) {
  std::string reason = lastErrorLine(result.stderr_bytes);
  if (!reason.empty()) return reason;
  if (result.status.signal) return fmt::format("rclone terminou pelo sinal {}", *result.status.signal);
  return fmt::format("rclone terminou com código {}", result.status.code.value_or(-1));
}

namespace {

// The lines of `--combined -`: "= path" same, "+ path" only at the source
// (missing at the destination), "- path" only at the destination, "* path"
// different, "! path" could not be compared. Counts every line but "=",
// and keeps the kNamedProblemsLimit first of their paths in name order,
// whatever order rclone's checkers finished in.
void readCombined(std::string_view text, RunVerification& verification) {
  auto& paths = verification.paths;
  for (std::string_view line : splitLines(text)) {
    if (line.size() < 3 || line[1] != ' ') continue;
    const char state = line[0];
    if (state != '+' && state != '-' && state != '*' && state != '!') continue;
    ++verification.differences;
    std::string path = decodeUtf8Lossy(line.substr(2));
    const auto at = std::lower_bound(paths.begin(), paths.end(), path);
    if (at != paths.end() && *at == path) continue;
    if (paths.size() == kNamedProblemsLimit) {
      if (at == paths.end()) continue;
      paths.pop_back();
    }
    paths.insert(at, std::move(path));
  }
}

}  // namespace

std::vector<std::string> checkArguments(const VerifyRequest& request) {
  std::vector<std::string> args{request.crypt ? "cryptcheck" : "check", request.source, request.target, "--combined",
                                "-"};
  if (request.mode == BackupMode::Copy) args.emplace_back("--one-way");
  if (request.symlinks == SymlinkMode::Copy) args.emplace_back("--links");
  if (request.symlinks == SymlinkMode::Follow) args.emplace_back("--copy-links");
  if (request.exclude_versions_folder) args.push_back(fmt::format("--exclude=/{}/**", kVersionsFolder));
  addTimeouts(args);
  return args;
}

RunVerification verifyBackup(const VerifyRequest& request, bool* stopped) {
  using Clock = std::chrono::steady_clock;
  if (stopped) *stopped = false;
  const Clock::time_point started = Clock::now();
  bool cancelled = false;
  const CommandResult result = runRegisteredCommand(request.rclone_path, checkArguments(request),
                                                    ProcessRegistry::global(), request.registry_key, cancelled,
                                                    request.stop_requested);
  RunVerification verification;
  verification.duration_ms =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
  auto fail = [&](const std::string& reason) {
    verification.kind = RunVerification::Kind::Failed;
    verification.differences = 0;
    verification.paths.clear();
    verification.message = fmt::format("Não foi possível verificar o backup: {}", reason);
    return verification;
  };
  if (!result.started()) return fail(*result.start_error);
  if (cancelled) {
    if (stopped) *stopped = true;
    return fail("a verificação foi interrompida");
  }
  readCombined(result.stdout_bytes, verification);
  // rclone ends with 1 both for differences and for most failures (a remote
  // it cannot reach, a missing config section): only the listed paths tell
  // them apart.
  const bool compared = result.status.code == 0 || result.status.code == 1;
  if (compared && verification.differences > 0) {
    verification.kind = RunVerification::Kind::Differences;
  } else if (result.status.code == 0) {
    verification.kind = RunVerification::Kind::Verified;
  } else {
    return fail(rcloneFailureReason(result));
  }
  return verification;
}

std::string joinRemotePath(const std::string& target, const std::string& name) {
  if (target.empty()) return name;
  if (target.back() == ':' || target.back() == '/') return target + name;
  return target + "/" + name;
}

namespace {

// The size the source file has now: the file itself when `source` is one,
// else source/name; the file a link names when it is a link. Absent when it
// is gone.
std::optional<std::uint64_t> sourceSize(const std::string& source, const std::string& name) {
  struct stat info {};
  std::string path = source;
  if (::stat(source.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) path = joinRemotePath(source, name);
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  if (S_ISLNK(info.st_mode) && ::stat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

// The size of the file at `path` on the remote; absent when there is none
// (or a folder, or the remote could not say).
std::optional<std::uint64_t> remoteFileSize(const std::string& rclone_path, const std::string& path) {
  std::vector<std::string> args{"lsjson", "--stat", path};
  addTimeouts(args);
  const CommandResult result = runRclone(rclone_path, args);
  if (!result.succeeded()) return std::nullopt;
  const auto entry = nlohmann::json::parse(result.stdout_bytes, nullptr, false);
  if (!entry.is_object() || entry.value("IsDir", false)) return std::nullopt;
  const auto size = entry.find("Size");
  if (size == entry.end() || !size->is_number_integer() || size->get<std::int64_t>() < 0) return std::nullopt;
  return size->get<std::uint64_t>();
}

}  // namespace

std::vector<std::string> removeCutFiles(const std::string& rclone_path, const std::string& source,
                                        const std::string& target, const std::vector<InFlightFile>& in_flight) {
  std::vector<std::string> removed;
  for (const InFlightFile& file : in_flight) {
    if (file.name.empty()) continue;
    const std::string path = joinRemotePath(target, file.name);
    const std::optional<std::uint64_t> copied = remoteFileSize(rclone_path, path);
    if (!copied) continue;
    // A source file gone since keeps the size rclone last reported.
    const std::uint64_t whole = sourceSize(source, file.name).value_or(file.size);
    if (*copied == whole) continue;
    std::vector<std::string> args{"deletefile", path};
    addTimeouts(args);
    if (runRclone(rclone_path, args).succeeded()) removed.push_back(file.name);
  }
  return removed;
}

}  // namespace quelmira
