#pragma once
// A generated rclone JSON log, as `rclone copy --use-json-log -v
// --stats=500ms` writes it for a large tree, with a few plain-text, blank
// and broken lines mixed in. Shared by the log pipeline test and benchmark.

#include <cstddef>
#include <string>

#include <fmt/format.h>

namespace quelmira::testing {

enum class LogLineKind { File, Stats, Plain, Blank, InvalidUtf8 };

inline LogLineKind logLineKind(std::size_t i) {
  if (i % 1000 == 999) return LogLineKind::Blank;
  if (i % 1000 == 998) return LogLineKind::InvalidUtf8;
  if (i % 97 == 0) return LogLineKind::Plain;
  if (i % 10 == 0) return LogLineKind::Stats;
  return LogLineKind::File;
}

inline std::string logObject(std::size_t i) { return fmt::format("pasta/{}/arquivo-{}.txt", i % 64, i); }

// The text the log shows for line i (after the time), or "" when the line
// adds nothing to the log.
inline std::string expectedLogText(std::size_t i, std::size_t /*n*/) {
  switch (logLineKind(i)) {
    case LogLineKind::File: return logObject(i) + ": Copied (new)";
    // rclone's date before a plain line is not repeated after the reading time.
    case LogLineKind::Plain: return fmt::format("NOTICE: linha simples {}", i);
    // A statistics record's text is rclone's summary, which the progress
    // texts show: no log line.
    default: return "";
  }
}

// Line i of n, with its "\n".
inline void appendLogLine(std::string& out, std::size_t i, std::size_t n) {
  switch (logLineKind(i)) {
    case LogLineKind::File:
      out += fmt::format(
          R"j({{"level":"info","msg":"Copied (new)","object":"{}","objectType":"*local.Object","source":"operations/operations.go:566","time":"2026-12-15T06:21:36.63793+00:00"}})j",
          logObject(i));
      break;
    case LogLineKind::Stats:
      out += fmt::format(
          R"({{"level":"info","msg":"{}","source":"accounting/stats.go:482","stats":{{"bytes":{},"checks":0,"deletedDirs":0,"deletes":0,"elapsedTime":1.5,"errors":0,"eta":{},"fatalError":false,"renames":0,"retryError":false,"speed":{}.25,"totalBytes":{},"totalChecks":0,"totalTransfers":{},"transferTime":1.2,"transfers":{}}},"time":"2026-12-15T06:21:36.638979+00:00"}})",
          fmt::format("Transferred: {} / {}", i, n), i * 1048576, n - i, i * 1024, n * 1048576, n, i);
      break;
    case LogLineKind::Plain:
      out += "2026/12/15 06:21:36 " + expectedLogText(i, n);
      break;
    case LogLineKind::Blank:
      out += "   \r";
      break;
    case LogLineKind::InvalidUtf8:
      out += "{\"msg\":\"bad \xC3\x28\"}";
      break;
  }
  out += '\n';
}

}  // namespace quelmira::testing
