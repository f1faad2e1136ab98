#include "rclone/backup_command.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "model/storage.hpp"
#include "rclone/presets.hpp"
#include "rclone/process.hpp"
#include "rclone/restore.hpp"
#include "rclone/run_journal.hpp"
#include "rclone/versions.hpp"

namespace quelmira {

BackupRequest makeBackupRequest(const BackupJob& job, const AppSettings& settings,
                                std::optional<std::string> rclone_path, WorkerSender events,
                                RepaintHandle repaint) {
  BackupRequest request;
  request.job_id = job.id;
  request.job_name = job.name;
  request.source_path = job.source_path;
  request.target = fmt::format("{}:{}", job.remote_name, job.remote_path);
  request.mode = job.mode;
  request.transfers = job.performance.transfers;
  request.checkers = job.performance.checkers;
  request.fast_list = job.performance.fast_list;
  request.drive_chunk_size = job.performance.drive_chunk_size;
  request.tpslimit = settings.tpslimit;
  request.buffer_size = settings.buffer_size;
  request.low_level_retries = settings.low_level_retries;
  request.bandwidth_limit = job.bandwidth_limit;
  request.symlinks = job.symlinks;
  request.create_empty_dirs = job.create_empty_dirs;
  request.verify = job.verify_after_backup;
  request.verify_level = job.verify_level;
  request.keep_versions_days = job.keep_versions_days;
  // Also for a job that keeps no versions: its runs' safety folders go there.
  request.versions_root = versionsRoot(job);
  if (job.keep_versions_days != 0) request.versions_memory = versionsMemoryPath(job.id);
  request.rclone_path = std::move(rclone_path);
  request.events = std::move(events);
  request.repaint = std::move(repaint);
  return request;
}

std::vector<std::string> backupArguments(const BackupRequest& request,
                                         const std::string& expanded_source) {
  std::vector<std::string> args{
      request.mode == BackupMode::Sync ? "sync" : "copy",
      decodeUtf8Lossy(expanded_source),
      request.target,
      "--use-json-log",
      "--stats=500ms",
      "-v",
      fmt::format("--transfers={}", request.transfers),
      fmt::format("--checkers={}", request.checkers),
  };
  if (request.fast_list) args.emplace_back("--fast-list");
  if (auto chunk = trimBlank(request.drive_chunk_size); !chunk.empty()) {
    args.push_back(fmt::format("--drive-chunk-size={}", chunk));
  }
  // The request-rate limit is meant for providers that publish one; on an
  // sftp or local destination it would only slow every run down.
  const bool rate_limited = request.remote_traits && request.remote_traits->rate_limited;
  if (request.tpslimit != 0 && rate_limited) args.push_back(fmt::format("--tpslimit={}", request.tpslimit));
  if (auto buffer = trimBlank(request.buffer_size); !buffer.empty()) {
    args.push_back(fmt::format("--buffer-size={}", buffer));
  }
  if (request.low_level_retries != 0) {
    args.push_back(fmt::format("--low-level-retries={}", request.low_level_retries));
  }
  if (auto limit = bandwidthLimitValue(request.bandwidth_limit)) args.push_back(fmt::format("--bwlimit={}", *limit));
  switch (request.symlinks) {
    case SymlinkMode::Copy: args.emplace_back("--links"); break;
    case SymlinkMode::Follow: args.emplace_back("--copy-links"); break;
    case SymlinkMode::Skip: break;
  }
  if (request.create_empty_dirs) args.emplace_back("--create-empty-src-dirs");
  args.push_back(fmt::format("--contimeout={}", request.connect_timeout));
  args.push_back(fmt::format("--timeout={}", request.idle_timeout));
  if (const std::string folder = runBackupFolder(request); !folder.empty()) {
    args.push_back(fmt::format("--backup-dir={}", folder));
    if (versionsInsideDestination(request.versions_root)) {
      args.push_back(fmt::format("--exclude=/{}/**", kVersionsFolder));
    }
  }
  // A restore cut short inside the source folder (or any folder below it)
  // leaves its staging folder there until the next start puts it away.
  args.push_back(fmt::format("--exclude={}*/**", kRestoreStagingPrefix));
  return args;
}

std::string runBackupFolder(const BackupRequest& request) {
  if (request.versions_root.empty()) return {};
  if (request.keep_versions_days != 0) {
    const std::string_view stamp = request.version_stamp.empty() ? kVersionStampPlaceholder : request.version_stamp;
    return fmt::format("{}/{}", request.versions_root, stamp);
  }
  // A destination that cannot move a file on the server takes no backup
  // folder at all (rclone would refuse the run); its uploads are not made
  // in place anyway.
  if (request.remote_traits && !request.remote_traits->moves_files) return {};
  const std::string_view id = request.run_id.empty() ? kVersionStampPlaceholder : request.run_id;
  return fmt::format("{}/{}{}", request.versions_root, kSafetyFolderPrefix, id);
}

std::string shellWord(std::string_view word) {
  const auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
  };
  if (!word.empty() && std::all_of(word.begin(), word.end(), plain)) return std::string(word);
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string jobCommandPreview(const BackupJob& job, const AppSettings& settings, const RemoteTraits& traits) {
  BackupJob shown = job;
  const auto orSample = [](std::string_view value, std::string_view sample) {
    const std::string_view trimmed = trimBlank(value);
    return std::string(trimmed.empty() ? sample : trimmed);
  };
  shown.source_path = orSample(job.source_path, "/home/usuario/Documentos");
  shown.remote_name = orSample(job.remote_name, "gdrive");
  shown.remote_path = orSample(job.remote_path, "Backups/Documentos");
  BackupRequest request = makeBackupRequest(shown, settings, std::nullopt, {}, {});
  request.remote_traits = traits;
  std::string text = "rclone";
  for (const std::string& arg : backupArguments(request, expandTilde(shown.source_path))) {
    text += ' ';
    text += shellWord(arg);
  }
  return text;
}

std::string globalFlagsText(const AppSettings& settings) {
  // A job that adds nothing of its own, to a remote that publishes a rate
  // limit: what is left besides the command, its paths and the job's
  // --transfers and --checkers (and the folder the run moves what it
  // replaces to, with its excludes, which follow the job's destination) is
  // what every run gets from the settings.
  BackupJob plain;
  plain.performance.fast_list = false;
  plain.performance.drive_chunk_size.clear();
  plain.bandwidth_limit = "Ilimitado";
  plain.symlinks = SymlinkMode::Skip;
  plain.create_empty_dirs = false;
  BackupRequest request = makeBackupRequest(plain, settings, std::nullopt, {}, {});
  RemoteTraits traits;
  traits.rate_limited = true;
  request.remote_traits = traits;
  const std::vector<std::string> args = backupArguments(request, "");
  std::string text;
  for (std::size_t i = 3; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg.starts_with("--transfers=") || arg.starts_with("--checkers=") || arg.starts_with("--backup-dir=") ||
        arg.starts_with("--exclude="))
      continue;
    if (!text.empty()) text += ' ';
    text += arg;
    if (arg.starts_with("--tpslimit=")) text += " (Drive e outros remotos com limite de taxa)";
  }
  return text;
}

}  // namespace quelmira
