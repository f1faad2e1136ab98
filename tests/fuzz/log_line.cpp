// rclone's standard error through the backup runner's parser, split into
// lines as the runner splits it: the line rule (a trailing "\r" dropped,
// blank and non-UTF-8 lines skipped), the quick JSON check agreeing with a
// full parser, and the statistics texts, fraction, current file and log
// lines following the reading rule, numbers far outside the fields' range
// included; a record about one file logged as "file: message".

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz_check.hpp"
#include "model/text_format.hpp"
#include "model/utf8.hpp"
#include "rclone/output_parser.hpp"
#include "rclone/json_scan.hpp"
#include "rclone/process.hpp"
#include "rclone/text_lines.hpp"

namespace {

using namespace quelmira;
using Json = nlohmann::json;

// Keeps the first parse error's text; builds nothing.
struct Verdict : nlohmann::json_sax<Json> {
  std::string error;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error = e.what();
    return false;
  }
};

// The full parser's verdict, or nullopt where it has none to give: it
// refuses numbers beyond a double's range, which JSON itself allows, takes
// a NUL byte for the end of the text, and the quick check stops at 512
// levels of nesting.
std::optional<bool> parserAccepts(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  if (std::count_if(text.begin(), text.end(), [](char c) { return c == '[' || c == '{'; }) > 500) {
    return std::nullopt;
  }
  Verdict verdict;
  if (Json::sax_parse(text.begin(), text.end(), &verdict)) return true;
  if (verdict.error.find("number overflow") != std::string::npos) return std::nullopt;
  return false;
}

// A number token that is a non-negative integer of at most 64 bits.
std::optional<std::uint64_t> unsignedToken(std::optional<std::string_view> token) {
  if (!token || token->find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::string_view digits = *token;
  while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
  if (digits.size() > 20 || (digits.size() == 20 && digits > "18446744073709551615")) return std::nullopt;
  return std::strtoull(std::string(digits).c_str(), nullptr, 10);
}

// The speed text for a "speed" token: its number truncated towards zero,
// below zero giving 0 and above the 64-bit range the largest value.
void checkSpeed(std::optional<std::string_view> token, const std::string& shown) {
  FUZZ_CHECK(shown.ends_with("/s"));
  const std::string size = shown.substr(0, shown.size() - 2);
  // strtold reads every digit and keeps 64 bits, so only the last byte of a
  // long number may differ from exact truncation.
  const long double value = token ? std::strtold(std::string(*token).c_str(), nullptr) : 0.0L;
  if (!(value >= 1.0L)) {
    FUZZ_CHECK(size == formatSize(0));
  } else if (value >= 18446744073709551616.0L) {
    FUZZ_CHECK(size == formatSize(std::numeric_limits<std::uint64_t>::max()));
  } else {
    const auto whole = static_cast<std::uint64_t>(value);
    FUZZ_CHECK(size == formatSize(whole) || size == formatSize(whole - 1) ||
               (whole < std::numeric_limits<std::uint64_t>::max() && size == formatSize(whole + 1)));
  }
}

bool isStamp(std::string_view line) {
  return line.size() >= 11 && line[0] == '[' && line[9] == ']' && line[10] == ' ';
}

void checkLine(BackupOutputParser& parser, std::string_view line) {
  const BackupProgress before = parser.progress();
  std::string_view content = line;
  if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
  const std::string_view trimmed = trimBlank(content);
  const bool counts = isValidUtf8(content) && !trimmed.empty();

  FUZZ_CHECK(parser.processLine(line) == counts);
  const BackupProgress after = parser.takeSnapshot();
  FUZZ_CHECK(after.fraction >= 0.0F && after.fraction <= 1.0F);
  if (!counts) {
    FUZZ_CHECK(after.log_lines.empty());
    FUZZ_CHECK(after.transferred_text == before.transferred_text && after.fraction == before.fraction);
    return;
  }

  LogRecordFields fields;
  const bool is_json = scanLogRecord(trimmed, fields);
  if (const auto verdict = parserAccepts(trimmed)) FUZZ_CHECK(*verdict == is_json);
  if (!is_json) {
    // rclone's own date before a plain line gives way to the reading time;
    // control characters are made visible.
    std::string_view plain = trimmed;
    const auto digitsAt = [&](std::initializer_list<int> at) {
      return std::all_of(at.begin(), at.end(), [&](int i) { return plain[i] >= '0' && plain[i] <= '9'; });
    };
    if (plain.size() >= 20 && plain[4] == '/' && plain[7] == '/' && plain[10] == ' ' && plain[13] == ':' &&
        plain[16] == ':' && plain[19] == ' ' && digitsAt({0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}))
      plain.remove_prefix(20);
    FUZZ_CHECK(after.log_lines.size() == 1);
    FUZZ_CHECK(isStamp(after.log_lines[0]) &&
               std::string_view(after.log_lines[0]).substr(11) == visibleControls(plain));
    return;
  }
  const Json record = Json::parse(trimmed.begin(), trimmed.end(), nullptr, false);

  const auto member = [&](const char* key) -> const Json* {
    if (!record.is_object()) return nullptr;  // also when discarded
    const auto it = record.find(key);
    return it == record.end() ? nullptr : &*it;
  };
  if (fields.stats) {
    StatsFields stats;
    scanStats(*fields.stats, stats);
    const std::uint64_t bytes = unsignedToken(stats.bytes).value_or(0);
    const std::uint64_t total = unsignedToken(stats.total_bytes).value_or(0);
    FUZZ_CHECK(after.transferred_text == formatSize(bytes) + " / " + formatSize(total));
    checkSpeed(stats.speed, after.speed_text);
    FUZZ_CHECK(after.eta_text == formatEta(unsignedToken(stats.eta)));
    if (total == 0) FUZZ_CHECK(after.fraction == before.fraction);
    if (const Json* full = record.is_discarded() ? nullptr : member("stats")) {
      // The quick scan found the same members as the full parser.
      const auto has_number = [&](const char* key) {
        return full->is_object() && full->contains(key) && full->at(key).is_number();
      };
      FUZZ_CHECK(has_number("bytes") == stats.bytes.has_value() &&
                 has_number("totalBytes") == stats.total_bytes.has_value() &&
                 has_number("speed") == stats.speed.has_value() && has_number("eta") == stats.eta.has_value());
    }
  } else {
    FUZZ_CHECK(after.transferred_text == before.transferred_text && after.speed_text == before.speed_text &&
               after.eta_text == before.eta_text && after.fraction == before.fraction);
  }
  if (record.is_discarded()) return;  // a number the full parser cannot hold
  const Json* object = member("object");
  FUZZ_CHECK(after.current_file ==
             (object && object->is_string() ? visibleControls(object->get<std::string>()) : before.current_file));
  const Json* msg = member("msg");
  // A statistics record's text is rclone's summary: never a log line.
  if (msg && msg->is_string() && !fields.stats) {
    // A record about one file reads "file: message", control characters
    // made visible.
    std::string expected = visibleControls(msg->get<std::string>());
    if (object && object->is_string()) expected = visibleControls(object->get<std::string>()) + ": " + expected;
    FUZZ_CHECK(after.log_lines.size() == 1);
    FUZZ_CHECK(isStamp(after.log_lines[0]) && after.log_lines[0].substr(11) == expected);
  } else {
    FUZZ_CHECK(after.log_lines.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  BackupOutputParser parser("job-1", "Fuzz");
  LineSplitter splitter;
  auto on_line = [&](std::string_view line) { checkLine(parser, line); };
  splitter.push(fuzz::asText(data, size), on_line);
  splitter.finish(on_line);
  return 0;
}
