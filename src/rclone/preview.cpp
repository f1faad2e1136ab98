/*
 * Simulates a backup by running rclone with the backup's own arguments plus --dry-run, and reports
 * what it would copy, update and delete. runPreview posts an unfinished report first, then checks
 * the request, runs rclone while PreviewParser turns its output into counts and path lists, and
 * posts the report again as finished. The parser also keeps the latest error, which explains a
 * failed run in the final message.
 */
#include "rclone/preview.hpp"

#include <fmt/format.h>

#include "rclone/error_catalogue.hpp"
#include "rclone/json_scan.hpp"
#include "rclone/process.hpp"
#include "rclone/registered_run.hpp"
#include "rclone/run_journal.hpp"
#include "rclone/start_checks.hpp"
#include "rclone/text_lines.hpp"
#include "rclone/versions.hpp"

namespace quelmira {

std::vector<std::string> previewArguments(const BackupRequest& request, const std::string& expanded_source) {
  std::vector<std::string> args = backupArguments(request, expanded_source);
  args.emplace_back("--dry-run");
  return args;
}

// The prefix keeps a preview's key apart from the bare job id: job "a1" registers as "preview:a1".
std::string previewRegistryKey(std::string_view job_id) { return fmt::format("preview:{}", job_id); }

namespace {

// The counter goes up before the limit is checked, so it stays exact while the list holds only the
// first kPreviewListLimit paths. Folders get a trailing slash to tell them from files.
void count(std::uint64_t& counter, std::vector<std::string>& paths, std::string_view object_token, bool folder) {
  ++counter;
  if (paths.size() >= kPreviewListLimit) return;
  std::string& path = paths.emplace_back();
  appendJsonString(object_token, path);
  if (folder) path += '/';
}

}  // namespace

void PreviewParser::processLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // rclone's failure before its JSON log starts (an rclone.conf it cannot
  // read) is a plain line.
  if (const std::string_view plain = withoutLogDate(trimBlank(line));
      plain.starts_with("Failed to") || plain.starts_with("Error")) {
    if (isValidUtf8Text(plain)) last_error_.assign(plain);
    return;
  }
  // Only the records of skipped actions and errors matter; a cheap look
  // first.
  const bool error = line.find("\"level\":\"error\"") != std::string_view::npos;
  // The level is matched as raw text before any JSON is scanned, and an error takes precedence
  // over a dry-run notice in the same line.
  if (!error && line.find("as --dry-run is set") == std::string_view::npos) return;
  if (!isValidUtf8Text(line)) return;
  LogRecordFields fields;
  if (!scanLogRecord(trimBlank(line), fields) || !fields.msg) return;
  if (error) {
    // Each error replaces the one before, so the final message quotes the last, as "file: message"
    // when the record names an object.
    last_error_.clear();
    if (fields.object) last_error_.append(decodeJsonString(*fields.object)).append(": ");
    appendJsonString(*fields.msg, last_error_);
    return;
  }
  if (!fields.object) return;
  const std::string msg = decodeJsonString(*fields.msg);
  constexpr std::string_view kSkipped = "Skipped ";
  const auto as = msg.find(" as --dry-run is set");
  if (msg.rfind(kSkipped, 0) != 0 || as == std::string::npos) return;
  // In "Skipped copy as --dry-run is set" the tail starts at 12 and the prefix is 8 long, which
  // leaves the 4 characters "copy".
  const std::string_view action = std::string_view(msg).substr(kSkipped.size(), as - kSkipped.size());
  if (action == "copy") {
    count(report_.to_copy, report_.copy_paths, *fields.object, false);
  } else if (action == "delete" || action == "move into backup dir") {
    // A job that keeps versions moves what a sync removes into its dated
    // folder: gone from the destination all the same.
    count(report_.to_delete, report_.delete_paths, *fields.object, false);
  } else if (action == "remove directory") {
    count(report_.to_delete, report_.delete_paths, *fields.object, true);
  } else if (action.rfind("update", 0) == 0) {
    // Matched by its beginning, so a longer action such as "update modification time" counts as
    // well. Actions that fit no branch are left out of the report.
    count(report_.to_update, report_.update_paths, *fields.object, false);
  }
}

void runPreview(BackupRequest request, std::uint64_t serial, PreviewSender events, RepaintHandle repaint) {
  // Both identifiers are filled in only when the caller left them empty, and before the request is
  // checked and made into arguments.
  if (request.version_stamp.empty()) {
    request.version_stamp = versionStamp(std::chrono::time_point_cast<Nanoseconds>(std::chrono::system_clock::now()));
  }
  if (request.run_id.empty()) request.run_id = newRunId();
  PreviewReport report;
  report.job_id = request.job_id;
  report.job_name = request.job_name;
  report.serial = serial;
  // Posted as a copy, because the same report is filled in further and posted once more. Setting
  // finished right afterwards marks the later post on either path, a failed check included.
  events.post(report, repaint);
  report.finished = true;

  std::string source;
  if (auto failure = checkBeforeStart(request, source)) {
    report.message = std::move(*failure);
    events.post(std::move(report), repaint);
    return;
  }
  PreviewParser parser(report);
  const RcloneEnd end = runRegisteredRclone(
      *request.rclone_path, previewArguments(request, source), previewRegistryKey(request.job_id), [&](int fd) {
        // The batch callback does nothing: no partial counts are posted while rclone runs.
        readLinesInBatches(fd, [&](std::string_view line) { parser.processLine(line); }, [] {});
      },
      request.stop_requested.get());
  // The exit status is looked at only once the process is known to have exited; otherwise
  // end.error is the message.
  if (!end.exited) {
    report.message = end.error;
  } else if (end.status.success()) {
    report.success = true;
    report.message = "Simulação concluída: nada foi alterado no destino.";
  } else if (end.status.signal || (end.status.code && (*end.status.code == 130 || *end.status.code == 137))) {
    // Codes 130 and 137 follow the shell convention of 128 plus the signal number (2 and 9), so
    // they count as an interruption like a signal itself.
    report.message = "Simulação interrompida.";
  } else {
    report.message = fmt::format("Simulação finalizada com código de erro {}", end.status.code.value_or(-1));
    // A cause the catalogue knows is told in its words; rclone's own text
    // otherwise.
    if (const std::string& last = parser.lastError(); !last.empty()) {
      // With code 1 and a text of unknown cause, the message ends in "erro 1: " and that text.
      const ErrorCause cause = classifyRcloneError(last);
      report.message += fmt::format(": {}", cause == ErrorCause::Other ? last : causeSentence(cause));
    }
  }
  events.post(std::move(report), repaint);
}

}  // namespace quelmira
