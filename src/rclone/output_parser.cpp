#include "rclone/output_parser.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <limits>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "model/text_format.hpp"
#include "rclone/error_catalogue.hpp"
#include "rclone/json_scan.hpp"
#include "rclone/process.hpp"
#include "rclone/text_lines.hpp"

namespace quelmira {

BackupOutputParser::BackupOutputParser(std::string job_id, std::string job_name) {
  progress_.job_id = std::move(job_id);
  progress_.job_name = std::move(job_name);
}

std::string& BackupOutputParser::newLogLine() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  if (now.tv_sec != stamp_second_) {
    stamp_second_ = now.tv_sec;
    stamp_ = "[" + clockText(now.tv_sec) + "] ";
  }
  return progress_.log_lines.emplace_back(stamp_);
}

namespace {

bool isIntegerToken(std::string_view raw) { return raw.find_first_of(".eE") == std::string_view::npos; }

// A JSON number token that is a non-negative integer fitting in 64 bits.
std::optional<std::uint64_t> unsignedInteger(std::optional<std::string_view> raw) {
  if (!raw || raw->front() == '-' || !isIntegerToken(*raw)) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(raw->data(), raw->data() + raw->size(), value);
  if (ec != std::errc() || end != raw->data() + raw->size()) return std::nullopt;
  return value;
}

// Any JSON number, truncated towards zero into 0..2^64-1. Worked out on
// the decimal digits themselves, so a number of any length or exponent
// lands on the right side of the range, with no floating-point rounding.
std::uint64_t speedValue(std::optional<std::string_view> raw) {
  constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
  if (!raw || raw->front() == '-') return 0;
  std::string_view text = *raw;
  const auto exponent_at = text.find_first_of("eE");
  std::string_view mantissa = text.substr(0, exponent_at);
  // The exponent, saturated far beyond any digit count a line can hold.
  std::int64_t exponent = 0;
  if (exponent_at != std::string_view::npos) {
    std::string_view e = text.substr(exponent_at + 1);
    const bool negative = !e.empty() && e.front() == '-';
    if (!e.empty() && (e.front() == '-' || e.front() == '+')) e.remove_prefix(1);
    for (const char c : e) exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), 1'000'000'000'000);
    if (negative) exponent = -exponent;
  }
  const auto point = mantissa.find('.');
  const std::string_view whole = mantissa.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : mantissa.substr(point + 1);
  // All the digits, and how many of them stand before the decimal point.
  std::string digits;
  digits.reserve(whole.size() + fraction.size());
  digits.append(whole).append(fraction);
  const std::int64_t integer_digits = static_cast<std::int64_t>(whole.size()) + exponent;
  if (integer_digits <= 0) return 0;
  std::string_view integer_part(digits);
  std::int64_t trailing_zeros = 0;
  if (integer_digits < static_cast<std::int64_t>(digits.size())) {
    integer_part = integer_part.substr(0, static_cast<std::size_t>(integer_digits));
  } else {
    trailing_zeros = integer_digits - static_cast<std::int64_t>(digits.size());
  }
  while (!integer_part.empty() && integer_part.front() == '0') integer_part.remove_prefix(1);
  if (integer_part.empty()) return 0;
  if (static_cast<std::int64_t>(integer_part.size()) + trailing_zeros > 20) return kLargest;
  std::string value(integer_part);
  value.append(static_cast<std::size_t>(trailing_zeros), '0');
  std::uint64_t result = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), result);
  return ec == std::errc() ? result : kLargest;
}

}  // namespace

void BackupOutputParser::setSource(std::string root, bool single_file, bool follow_links) {
  root_fd_.reset();
  source_root_ = std::move(root);
  single_file_ = single_file;
  follow_links_ = follow_links;
}

std::uint64_t BackupOutputParser::sourceSize(const std::string& object) {
  if (source_root_.empty()) return 0;
  struct stat info {};
  const int no_follow = follow_links_ ? 0 : AT_SYMLINK_NOFOLLOW;
  if (single_file_) return ::fstatat(AT_FDCWD, source_root_.c_str(), &info, no_follow) == 0 ? info.st_size : 0;
  if (!root_fd_) {
    const int fd = ::open(source_root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) root_fd_ = std::shared_ptr<int>(new int(fd), [](int* f) { ::close(*f), delete f; });
  }
  const int status = root_fd_ && !object.starts_with('/')
                         ? ::fstatat(*root_fd_, object.c_str(), &info, no_follow)
                         : ::fstatat(AT_FDCWD, (source_root_ + "/" + object).c_str(), &info, no_follow);
  return status == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

std::optional<std::string> BackupOutputParser::serverSilent(std::chrono::steady_clock::time_point now,
                                                             std::chrono::milliseconds limit) const {
  if (now - last_progress_ < limit) return std::nullopt;
  if (unanswered_) return unanswered_;
  // An upload whose bytes stand still for that long is one the server no
  // longer takes (rclone 1.60 can wait for an HTTP server's answer for
  // minutes without a word).
  if (!tally_.in_flight.empty()) return std::string();
  return std::nullopt;
}

std::uint64_t BackupOutputParser::stalledSeconds(std::chrono::steady_clock::time_point now) const {
  if (now <= last_activity_) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now - last_activity_).count());
}

namespace {

// The files in flight of a statistics record's "transferring" value.
std::vector<InFlightFile> inFlightFiles(std::string_view raw) {
  std::vector<InFlightFile> files;
  if (raw.size() < 3 || raw.front() != '[') return files;
  const auto list = nlohmann::json::parse(raw, nullptr, false);
  if (!list.is_array()) return files;
  for (const auto& item : list) {
    if (!item.is_object()) continue;
    const auto name = item.find("name");
    const auto size = item.find("size");
    if (name == item.end() || !name->is_string()) continue;
    files.push_back({name->get<std::string>(), size != item.end() && size->is_number_unsigned() ? size->get<std::uint64_t>() : 0});
  }
  return files;
}

// "Attempt 2/3 failed with 1 errors and: ...": whether another attempt
// follows.
std::optional<bool> attemptSummary(std::string_view msg) {
  if (!msg.starts_with("Attempt ") || msg.find(" failed with ") == std::string_view::npos) return std::nullopt;
  unsigned attempt = 0;
  unsigned attempts = 0;
  const char* p = msg.data() + 8;
  const char* end = msg.data() + msg.size();
  auto r = std::from_chars(p, end, attempt);
  if (r.ec != std::errc() || r.ptr == end || *r.ptr != '/') return std::nullopt;
  r = std::from_chars(r.ptr + 1, end, attempts);
  if (r.ec != std::errc()) return std::nullopt;
  return attempt < attempts;
}

bool isErrorLevel(std::string_view level) { return level == "error" || level == "critical" || level == "fatal"; }

}  // namespace

void BackupOutputParser::applyStats(std::string_view stats_json) {
  StatsFields stats;
  scanStats(stats_json, stats);
  const std::uint64_t bytes = unsignedInteger(stats.bytes).value_or(0);
  const std::uint64_t total = unsignedInteger(stats.total_bytes).value_or(0);
  const std::uint64_t speed = speedValue(stats.speed);
  const std::optional<std::uint64_t> eta = unsignedInteger(stats.eta);
  const auto now = std::chrono::steady_clock::now();
  if (bytes != bytes_) last_activity_ = now;
  // A retried upload starts its bytes again from nought (the count drops):
  // progress is only past the most ever sent. After a network error, what a
  // retry pushes into a connection that then hangs (the system's buffers
  // take megabytes at once) is not either: only bytes that keep coming,
  // a megabyte past the count at the error and for kSustainedAfterTrouble
  // with no pause of kPauseAfterTrouble, are.
  if (bytes > most_bytes_) {
    if (!unanswered_) {
      last_progress_ = now;
    } else {
      if (!flowing_since_ || now - last_growth_ >= kPauseAfterTrouble) flowing_since_ = now;
      last_growth_ = now;
      if (bytes > bytes_at_trouble_ + kProgressAfterTrouble && now - *flowing_since_ >= kSustainedAfterTrouble) {
        last_progress_ = now;
        unanswered_.reset();
        flowing_since_.reset();
      }
    }
  }
  most_bytes_ = std::max(most_bytes_, bytes);
  bytes_ = bytes;
  if (stats.is_object) {
    tally_.stats_seen = true;
    tally_.stats_errors = unsignedInteger(stats.errors).value_or(tally_.stats_errors);
    const std::uint64_t checks = unsignedInteger(stats.checks).value_or(tally_.checks);
    const std::uint64_t deletes = unsignedInteger(stats.deletes).value_or(tally_.stats_deletes);
    if (checks != tally_.checks || deletes != tally_.stats_deletes) last_progress_ = std::chrono::steady_clock::now();
    tally_.checks = checks;
    tally_.stats_deletes = deletes;
    tally_.in_flight = stats.transferring ? inFlightFiles(*stats.transferring) : std::vector<InFlightFile>{};
    ++tally_.stats_count;
    for (const InFlightFile& f : tally_.in_flight) {
      if (journal_named_.insert(f.name).second) journal_notes_.push_back({JournalNote::Kind::Begun, f.name});
    }
    progress_.errors = tally_.stats_errors;
  }
  if (total != 0) {
    const float fraction = static_cast<float>(bytes) / static_cast<float>(total);
    progress_.fraction = fraction > 1.0F ? 1.0F : fraction;
  }
  progress_.bytes_done = bytes;
  progress_.bytes_total = total;
  progress_.bytes_per_second = speed;
  progress_.transferred_text = fmt::format("{} / {}", formatSize(bytes), formatSize(total));
  progress_.speed_text = fmt::format("{}/s", formatSize(speed));
  progress_.eta_text = formatEta(eta);
}

void BackupOutputParser::addProblem(const std::string& object, std::string_view msg) {
  // A file that failed again in the same attempt keeps one entry, with the
  // latest text.
  for (RunProblem& p : tally_.problems) {
    if (p.path == object) {
      p.detail = std::string(msg);
      p.reason = explainRcloneError(msg);
      return;
    }
  }
  ++tally_.problem_count;
  if (tally_.problems.size() >= kNamedProblemsLimit) return;
  RunProblem problem{object, explainRcloneError(msg), std::string(msg)};
  if (classifyRcloneError(msg) == ErrorCause::Other) {
    const auto earlier = std::find_if(tally_.earlier_problems.begin(), tally_.earlier_problems.end(),
                                      [&](const RunProblem& p) { return p.path == object; });
    if (earlier != tally_.earlier_problems.end()) problem = *earlier;
  }
  tally_.problems.push_back(std::move(problem));
}

void BackupOutputParser::applyRecord(std::string_view level, const std::string& object, std::string_view msg) {
  if (isErrorLevel(level)) {
    if (classifyRcloneError(msg) == ErrorCause::Network) {
      if (!unanswered_) {
        bytes_at_trouble_ = most_bytes_;
        flowing_since_.reset();
      }
      unanswered_ = std::string(msg);
    }
    if (auto another_follows = attemptSummary(msg)) {
      // rclone tries the whole run again: what failed is judged afresh.
      if (*another_follows) {
        for (RunProblem& p : tally_.problems) {
          if (classifyRcloneError(p.detail) == ErrorCause::Other) continue;
          std::erase_if(tally_.earlier_problems, [&](const RunProblem& e) { return e.path == p.path; });
          if (tally_.earlier_problems.size() < kNamedProblemsLimit) tally_.earlier_problems.push_back(std::move(p));
        }
        tally_.problems.clear();
        tally_.problem_count = 0;
        tally_.run_errors.clear();
      }
      return;
    }
    if (!object.empty()) {
      addProblem(object, msg);
    } else if (tally_.run_errors.size() < kNamedProblemsLimit) {
      tally_.run_errors.emplace_back(msg);
    }
    return;
  }
  if (object.empty()) return;
  last_progress_ = std::chrono::steady_clock::now();
  unanswered_.reset();
  if (msg.starts_with("Copied")) {
    if (journal_named_.count(object) != 0) journal_notes_.push_back({JournalNote::Kind::Copied, object});
    ++tally_.landed_files;
    tally_.landed_bytes += sourceSize(object);
    // A retry that succeeded takes the file off the failures.
    std::erase_if(tally_.problems, [&](const RunProblem& p) { return p.path == object; });
  } else if (msg == "Deleted") {
    ++tally_.deleted;
  } else if (msg == "Moved into backup dir") {
    // A deletion, with a backup folder: the file was moved there.
    ++tally_.deleted;
    if (journal_named_.count(object) != 0) journal_notes_.push_back({JournalNote::Kind::Deleted, object});
  } else if (msg == "Moved (server-side)") {
    // Into the backup folder, before its replacement is written or as its
    // deletion.
    ++tally_.moved;
    journal_named_.insert(object);
    journal_notes_.push_back({JournalNote::Kind::Moved, object});
  } else if (msg.starts_with("Can't follow symlink") || msg.starts_with("Can't transfer non file/dir")) {
    if (std::find(tally_.skipped.begin(), tally_.skipped.end(), object) != tally_.skipped.end()) return;
    ++tally_.skipped_count;
    if (tally_.skipped.size() < kNamedProblemsLimit) tally_.skipped.push_back(object);
  }
}

bool BackupOutputParser::processLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!isValidUtf8Text(line)) return false;
  const std::string_view text = trimBlank(line);
  if (text.empty()) return false;

  LogRecordFields fields;
  if (!scanLogRecord(text, fields)) {
    last_activity_ = std::chrono::steady_clock::now();
    const std::string_view plain = withoutLogDate(text);
    appendVisibleControls(plain, newLogLine());
    // rclone's own complaints before its JSON log starts ("Error: unknown
    // flag") and the failure it prints last.
    const bool failure = plain.starts_with("Error") || plain.starts_with("ERROR") || plain.starts_with("Fatal") ||
                         plain.starts_with("Failed to") || plain.starts_with("CRITICAL");
    if (failure) {
      if (!first_error_) first_error_ = visibleControls(plain);
      tally_.final_error = std::string(plain);
    }
    return true;
  }
  if (fields.stats) applyStats(*fields.stats);
  std::string object;
  if (fields.object) {
    appendJsonString(*fields.object, object);
    progress_.current_file.clear();
    appendVisibleControls(object, progress_.current_file);
  }
  // The statistics records' text is rclone's multi-line summary, which the
  // progress texts already show.
  if (fields.msg && !fields.stats) {
    last_activity_ = std::chrono::steady_clock::now();
    const std::string msg = decodeJsonString(*fields.msg);
    const std::string level = fields.level ? decodeJsonString(*fields.level) : std::string();
    // A record about one file (rclone 1.60 and later) names the file only in
    // "object"; the line then reads as rclone's own text log does,
    // "file: message", so that the user sees which file went and lines about
    // different files in the same second stay apart.
    std::string& log_line = newLogLine();
    const std::size_t text_at = log_line.size();
    if (fields.object) {
      log_line += progress_.current_file;
      log_line += ": ";
    }
    appendVisibleControls(msg, log_line);
    if (!first_error_ && isErrorLevel(level)) first_error_ = log_line.substr(text_at);
    applyRecord(level, object, msg);
  }
  return true;
}

BackupProgress BackupOutputParser::takeSnapshot() {
  std::vector<std::string> lines = std::move(progress_.log_lines);
  progress_.log_lines.clear();
  progress_.stalled_seconds = stalledSeconds(std::chrono::steady_clock::now());
  BackupProgress snapshot = progress_;
  snapshot.log_lines = std::move(lines);
  return snapshot;
}

}  // namespace quelmira
