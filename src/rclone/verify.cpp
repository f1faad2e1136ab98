#include "rclone/verify.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "rclone/process.hpp"
#include "rclone/process_registry.hpp"
#include "rclone/text_lines.hpp"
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

std::vector<std::string> checkArguments(const VerifyRequest& request, CheckPass pass) {
  const bool crypt = request.crypt && pass == CheckPass::Hashes;
  std::vector<std::string> args{crypt ? "cryptcheck" : "check", request.source, request.target, "--combined", "-"};
  if (pass == CheckPass::Content) args.emplace_back("--download");
  if (request.mode == BackupMode::Copy) args.emplace_back("--one-way");
  if (request.symlinks == SymlinkMode::Copy) args.emplace_back("--links");
  if (request.symlinks == SymlinkMode::Follow) args.emplace_back("--copy-links");
  if (request.exclude_versions_folder) args.push_back(fmt::format("--exclude=/{}/**", kVersionsFolder));
  addTimeouts(args);
  return args;
}

bool noCommonHash(std::string_view check_log) {
  for (std::string_view line : splitLines(check_log)) {
    if (line.find("No common hash found") != std::string_view::npos) return true;
    if (line.find("hashes could not be checked") != std::string_view::npos) return true;
    // cryptcheck over a remote without hashes stops at once.
    if (line.find("does not support any hashes") != std::string_view::npos) return true;
  }
  return false;
}

RunVerification verifyBackup(const VerifyRequest& request, bool* stopped) {
  using Clock = std::chrono::steady_clock;
  if (stopped) *stopped = false;
  const Clock::time_point started = Clock::now();
  bool cancelled = false;
  const auto runPass = [&](CheckPass pass) {
    return runRegisteredCommand(request.rclone_path, checkArguments(request, pass), ProcessRegistry::global(),
                                request.registry_key, cancelled, request.stop_requested);
  };
  CommandResult result = runPass(CheckPass::Hashes);
  RunVerification verification;
  if (result.started() && !cancelled && noCommonHash(result.stderr_bytes)) {
    // Sizes alone prove little: the job says whether to read every copy
    // back. A crypt destination's cryptcheck compared nothing at all.
    if (request.level == VerifyLevel::Content) {
      verification.compared = RunVerification::Compared::Content;
      result = runPass(CheckPass::Content);
    } else {
      verification.compared = RunVerification::Compared::SizeAndTime;
      if (request.crypt) result = runPass(CheckPass::Sizes);
    }
  }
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

}  // namespace quelmira
