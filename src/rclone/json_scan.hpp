#pragma once
// A strict, allocation-free check that a log line is exactly one JSON value,
// picking out the raw text of the few top-level keys the backup runner
// reads. rclone writes one record per progress line, so this keeps the
// per-line cost low; the rare statistics value is handed to a full parser.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quelmira {

struct LogRecordFields {
  bool is_object = false;
  std::optional<std::string_view> stats;   // raw value text of "stats"
  std::optional<std::string_view> object;  // raw string token (quotes included) of "object"
  std::optional<std::string_view> msg;     // raw string token of "msg"
  std::optional<std::string_view> level;   // raw string token of "level"
};

// True when `text` is one JSON value (RFC 8259, surrounding blanks allowed,
// nesting at most 512 deep). For an object, fills the last occurrence of each
// key; "object", "msg" and "level" only when that occurrence is a string.
bool scanLogRecord(std::string_view text, LogRecordFields& fields);

// The numbers rclone's statistics object carries that the runner reads:
// raw number tokens, last occurrence of each key, absent when missing or
// not a number.
struct StatsFields {
  bool is_object = false;
  std::optional<std::string_view> bytes;
  std::optional<std::string_view> total_bytes;
  std::optional<std::string_view> speed;
  std::optional<std::string_view> eta;
  std::optional<std::string_view> transfers;  // files transferred so far
  std::optional<std::string_view> errors;     // errors of the current attempt
  std::optional<std::string_view> checks;
  std::optional<std::string_view> deletes;
  // Raw value text of "transferring" (an array of the files in flight),
  // any JSON type.
  std::optional<std::string_view> transferring;
};

// `raw` is a value accepted inside scanLogRecord.
void scanStats(std::string_view raw, StatsFields& fields);

// True when `text` is exactly one JSON object (the same strict check as
// scanLogRecord); `member` sees each top-level key (decoded) with the raw
// text of its value, as the scan reaches it, so a caller keeps what it
// gathered only when the answer is true.
bool scanObjectMembers(std::string_view text,
                       const std::function<void(std::string_view key, std::string_view raw)>& member);

// Strict UTF-8 check with a fast path for ASCII text.
bool isValidUtf8Text(std::string_view text);

// The text of a string token already accepted by scanLogRecord.
std::string decodeJsonString(std::string_view token);
// Same, appended to `out`.
void appendJsonString(std::string_view token, std::string& out);

}  // namespace quelmira
