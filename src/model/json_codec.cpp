/*
 * Turns backup jobs and application settings into indented JSON text and reads them back. Writing
 * builds an insertion-ordered JSON value for each struct and prints it, so keys appear in the
 * order the code sets them. Reading parses strictly, then passes the tree through small typed
 * converters that throw Unreadable at the first thing they cannot accept. One wrapper turns that
 * exception into an empty optional, so a caller gets either a complete value or none. Enumerations
 * are stored as the names toString gives, and the writers and readers must agree on keys and
 * shapes for a saved file to load again.
 */
#include "model/json_codec.hpp"

#include <cstdint>
#include <limits>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace quelmira {

namespace {

using OrderedJson = nlohmann::ordered_json;
using Json = nlohmann::json;

// ---- writing ---------------------------------------------------------------

// A run in progress is written as the status it replaced.
OrderedJson statusJson(const JobStatus& job_status) {
  const JobStatus status = job_status.stored();
  switch (status.kind) {
    case JobStatus::Kind::Success: return "Success";
    // Three kinds share the one shape {"Failed": "<message>"}. What tells them apart goes into the
    // separate value built by lastResultJson, and jobFrom joins the two again.
    case JobStatus::Kind::Failed:
    case JobStatus::Kind::CompletedWithErrors:
    case JobStatus::Kind::Interrupted: {
      OrderedJson failed = OrderedJson::object();
      failed["Failed"] = status.message;
      return failed;
    }
    case JobStatus::Kind::NeverRun:
    case JobStatus::Kind::Running:  // stored() never gives it
      break;
  }
  return "NeverRun";
}

// The finer kind of a result written as "Failed" in last_status.
OrderedJson lastResultJson(const JobStatus& job_status) {
  // Taken through stored() just as in statusJson, so that both keys describe the same status even
  // while a run is in progress.
  const JobStatus status = job_status.stored();
  OrderedJson out = OrderedJson::object();
  if (status.kind == JobStatus::Kind::CompletedWithErrors) {
    out["kind"] = "CompletedWithErrors";
    // The "Failed" shape has room for a message only, so this is the one place where the error
    // count is saved.
    out["errors"] = status.error_count;
    return out;
  }
  if (status.kind == JobStatus::Kind::Interrupted) {
    out["kind"] = "Interrupted";
    return out;
  }
  // Written as null for success, a plain failure or a job that never ran; jobFrom then has nothing
  // to refine.
  return nullptr;
}

// A schedule without data is a bare string, "Manual"; one with data is an object with a single
// key, such as {"Hourly": 6} or {"Daily": {"hour": 2, "minute": 30}}. scheduleFrom accepts exactly
// these shapes.
OrderedJson scheduleJson(const BackupSchedule& schedule) {
  switch (schedule.kind) {
    case BackupSchedule::Kind::Hourly: {
      OrderedJson hourly = OrderedJson::object();
      hourly["Hourly"] = schedule.hours;
      return hourly;
    }
    case BackupSchedule::Kind::Daily: {
      OrderedJson time = OrderedJson::object();
      time["hour"] = schedule.hour;
      time["minute"] = schedule.minute;
      OrderedJson daily = OrderedJson::object();
      daily["Daily"] = std::move(time);
      return daily;
    }
    case BackupSchedule::Kind::Manual: break;
  }
  return "Manual";
}

// An empty optional keeps its key with a null value, which asOptionalString reads the same way as
// a missing key.
template <typename T>
OrderedJson optionalJson(const std::optional<T>& value) {
  return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

// performanceFrom requires each of these keys, so dropping or renaming one here would make newly
// saved jobs unreadable.
OrderedJson performanceJson(const JobPerformanceConfig& p) {
  OrderedJson out = OrderedJson::object();
  out["preset"] = toString(p.preset);
  out["transfers"] = p.transfers;
  out["checkers"] = p.checkers;
  out["fast_list"] = p.fast_list;
  out["drive_chunk_size"] = p.drive_chunk_size;
  return out;
}

OrderedJson jobJson(const BackupJob& job) {
  OrderedJson out = OrderedJson::object();
  out["id"] = job.id;
  out["name"] = job.name;
  out["source_path"] = job.source_path;
  out["remote_name"] = job.remote_name;
  out["remote_path"] = job.remote_path;
  out["mode"] = toString(job.mode);
  out["schedule"] = scheduleJson(job.schedule);
  out["last_run"] = job.last_run ? OrderedJson(formatRfc3339(*job.last_run)) : OrderedJson(nullptr);
  out["last_status"] = statusJson(job.last_status);
  out["last_transferred"] = optionalJson(job.last_transferred);
  out["performance"] = performanceJson(job.performance);
  out["bandwidth_limit"] = job.bandwidth_limit;
  out["notify"] = job.notify;
  // Must come from the same last_status as the key above: on its own it carries no message, and it
  // is ignored on reading unless last_status holds a failure.
  out["last_result"] = lastResultJson(job.last_status);
  out["verify_after_backup"] = job.verify_after_backup;
  out["symlinks"] = toString(job.symlinks);
  out["create_empty_dirs"] = job.create_empty_dirs;
  // This key and the next two are left out when they hold the value tested here. A missing key
  // leaves the BackupJob default in place on reading, so the value left out has to stay equal to
  // that default or it would change on a round trip.
  if (job.keep_versions_days != 0) out["keep_versions_days"] = job.keep_versions_days;
  if (job.verify_level != VerifyLevel::SizeAndTime) out["verify_level"] = toString(job.verify_level);
  if (job.run_automatically) out["run_automatically"] = true;
  return out;
}

std::string pretty(const OrderedJson& value) {
  // Invalid UTF-8 in a field becomes U+FFFD rather than failing the save.
  return value.dump(2, ' ', false, OrderedJson::error_handler_t::replace);
}

// ---- reading ---------------------------------------------------------------

struct Unreadable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Parses strictly: a key repeated inside any object, or a NUL byte anywhere,
// makes the text unreadable.
std::optional<Json> parseStrict(std::string_view text) {
  // The parser takes a NUL byte for the end of the text; JSON allows none
  // outside strings, and inside them only escaped.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  // A stack with one key set per object still open, because a name may recur at different depths:
  // {"a": {"a": 1}} is accepted, while {"a": 1, "a": 2} sets `repeated`. The parser by itself
  // would accept the second form.
  std::vector<std::set<std::string>> open_objects;
  bool repeated = false;
  auto callback = [&](int /*depth*/, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second) {
          repeated = true;
        }
        break;
      default:
        break;
    }
    // Returning true keeps every parsed element; the callback only watches for repeats and filters
    // nothing out.
    return true;
  };
  // With exceptions off, a syntax error, empty text or extra text after the value yields a
  // discarded value, which the next line turns into nullopt.
  Json value = Json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
  if (value.is_discarded() || repeated) return std::nullopt;
  return value;
}

// Returns null only when the key is absent (or the value is not an object). A key holding JSON
// null gives a valid pointer, so callers that treat null as absent test is_null() themselves. The
// pointer refers into the parsed tree and is good only while that tree lives.
const Json* find(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Checks presence only: a JSON null passes here and is refused by the type converter that receives
// it.
const Json& require(const Json& object, const char* key) {
  const Json* value = find(object, key);
  if (value == nullptr) throw Unreadable(std::string("missing key ") + key);
  return *value;
}

std::string asString(const Json& value) {
  if (!value.is_string()) throw Unreadable("expected a string");
  return value.get<std::string>();
}

// Accepts whole numbers from 0 to 4294967295. A number written as 3.0 is a float to the parser and
// is refused, and so is an integer too large for 64 bits, which the parser also stores as a float.
std::uint32_t asU32(const Json& value) {
  if (!value.is_number_integer()) throw Unreadable("expected an integer");
  // Tested before the unsigned read below, where -1 would turn into 18446744073709551615.
  if (!value.is_number_unsigned() && value.get<std::int64_t>() < 0) {
    throw Unreadable("negative integer");
  }
  const auto number = value.get<std::uint64_t>();
  if (number > std::numeric_limits<std::uint32_t>::max()) throw Unreadable("outside u32");
  return static_cast<std::uint32_t>(number);
}

bool asBool(const Json& value) {
  if (!value.is_boolean()) throw Unreadable("expected a boolean");
  return value.get<bool>();
}

// Missing and null both mean no value, but another type, such as a number, still throws through
// asString.
std::optional<std::string> asOptionalString(const Json& object, const char* key) {
  const Json* value = find(object, key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  return asString(*value);
}

const Json& asObject(const Json& value) {
  if (!value.is_object()) throw Unreadable("expected an object");
  return value;
}

// The single key and value of an enumeration variant that carries data.
std::pair<std::string, const Json*> variantWithData(const Json& value) {
  // Exactly one key is required, so an object naming two variants, such as both "Hourly" and
  // "Daily", is refused instead of one being picked.
  if (!value.is_object() || value.size() != 1) throw Unreadable("expected one variant");
  const auto it = value.begin();
  return {it.key(), &it.value()};
}

// Enumeration names are matched exactly, case included.
template <typename Enum, std::size_t N>
Enum enumFrom(const Json& value, const Enum (&variants)[N]) {
  // Compares against toString of each listed variant, so the names used for writing are also the
  // ones read, with no second table to keep in step.
  const std::string name = asString(value);
  for (const Enum variant : variants) {
    if (toString(variant) == name) return variant;
  }
  throw Unreadable("unknown variant " + name);
}

// A variant that can be saved but is not listed here would make its file unreadable, so a new
// enumerator has to be added to the list. The same holds for the other enumFrom calls.
BackupMode modeFrom(const Json& value) {
  return enumFrom(value, {BackupMode::Copy, BackupMode::Sync});
}

PerformancePreset presetFrom(const Json& value) {
  return enumFrom(value, {PerformancePreset::SmallFiles, PerformancePreset::LargeFiles,
                          PerformancePreset::Custom});
}

AppTheme themeFrom(const Json& value) {
  return enumFrom(value, {AppTheme::Dark, AppTheme::Light, AppTheme::System});
}

JobStatus statusFrom(const Json& value) {
  if (value.is_string()) {
    const std::string name = value.get<std::string>();
    if (name == "NeverRun") return JobStatus::neverRun();
    // Nothing runs when a file is read: the run it names was cut short.
    if (name == "Running") return JobStatus::interruptedRun();
    if (name == "Success") return JobStatus::success();
    throw Unreadable("unknown status");
  }
  const auto [name, data] = variantWithData(value);
  // Gives a plain failure for now; jobFrom may narrow it to a run completed with errors or an
  // interrupted one.
  if (name == "Failed") return JobStatus::failed(asString(*data));
  throw Unreadable("unknown status");
}

BackupSchedule scheduleFrom(const Json& value) {
  if (value.is_string()) {
    if (value.get<std::string>() == "Manual") return BackupSchedule::manual();
    throw Unreadable("unknown schedule");
  }
  const auto [name, data] = variantWithData(value);
  if (name == "Hourly") return BackupSchedule::hourly(asU32(*data));
  if (name == "Daily") {
    const Json& time = asObject(*data);
    return BackupSchedule::daily(asU32(require(time, "hour")), asU32(require(time, "minute")));
  }
  throw Unreadable("unknown schedule");
}

JobPerformanceConfig performanceFrom(const Json& value) {
  const Json& object = asObject(value);
  JobPerformanceConfig p;
  p.preset = presetFrom(require(object, "preset"));
  p.transfers = asU32(require(object, "transfers"));
  p.checkers = asU32(require(object, "checkers"));
  p.fast_list = asBool(require(object, "fast_list"));
  p.drive_chunk_size = asString(require(object, "drive_chunk_size"));
  return p;
}

BackupJob jobFrom(const Json& value) {
  const Json& object = asObject(value);
  BackupJob job;
  job.id = asString(require(object, "id"));
  job.name = asString(require(object, "name"));
  job.source_path = asString(require(object, "source_path"));
  job.remote_name = asString(require(object, "remote_name"));
  job.remote_path = asString(require(object, "remote_path"));
  job.mode = modeFrom(require(object, "mode"));
  // A missing schedule keeps the default, but a null one is refused by scheduleFrom, unlike the
  // null values of the optional keys further down. "performance" behaves the same way.
  if (const Json* schedule = find(object, "schedule")) job.schedule = scheduleFrom(*schedule);
  if (auto text = asOptionalString(object, "last_run")) {
    const auto parsed = parseRfc3339(*text);
    if (!parsed) throw Unreadable("bad date-time");
    // The saved text may carry any UTC offset; the instant it names is kept and shown in local
    // time.
    job.last_run = toLocal(parsed->instant);
  }
  // Has to be read before "last_result" below, which tests this status and reuses its message.
  job.last_status = statusFrom(require(object, "last_status"));
  job.last_transferred = asOptionalString(object, "last_transferred");
  if (const Json* performance = find(object, "performance")) {
    job.performance = performanceFrom(*performance);
  }
  // Written by later versions; a file without them (or with null) keeps
  // the defaults.
  if (auto limit = asOptionalString(object, "bandwidth_limit")) job.bandwidth_limit = std::move(*limit);
  // Only absence and null are forgiven in this group of keys: a value of the wrong type, such as
  // "notify": 1, still throws and makes the whole text unreadable.
  if (const Json* notify = find(object, "notify"); notify != nullptr && !notify->is_null()) {
    job.notify = asBool(*notify);
  }
  if (const Json* verify = find(object, "verify_after_backup"); verify != nullptr && !verify->is_null()) {
    job.verify_after_backup = asBool(*verify);
  }
  if (const Json* links = find(object, "symlinks"); links != nullptr && !links->is_null()) {
    job.symlinks = enumFrom(*links, {SymlinkMode::Skip, SymlinkMode::Copy, SymlinkMode::Follow});
  }
  if (const Json* empty = find(object, "create_empty_dirs"); empty != nullptr && !empty->is_null()) {
    job.create_empty_dirs = asBool(*empty);
  }
  if (const Json* days = find(object, "keep_versions_days"); days != nullptr && !days->is_null()) {
    job.keep_versions_days = asU32(*days);
  }
  if (const Json* level = find(object, "verify_level"); level != nullptr && !level->is_null()) {
    job.verify_level = enumFrom(*level, {VerifyLevel::SizeAndTime, VerifyLevel::Content});
  }
  if (const Json* automatic = find(object, "run_automatically"); automatic != nullptr && !automatic->is_null()) {
    job.run_automatically = asBool(*automatic);
  }
  // A last_result next to "Success" or "NeverRun" is ignored. With last_status {"Failed": "x"} and
  // last_result {"kind": "CompletedWithErrors", "errors": 3}, the job ends up completed with 3
  // errors and the message "x".
  if (const Json* result = find(object, "last_result");
      result != nullptr && !result->is_null() && job.last_status.is(JobStatus::Kind::Failed)) {
    // Only a refinement of the failure above: a form this version does not
    // know leaves it a failure rather than losing the whole list.
    const Json* kind = result->is_object() ? find(*result, "kind") : nullptr;
    const Json* errors = result->is_object() ? find(*result, "errors") : nullptr;
    // A count that is missing, negative or fractional fails this test without throwing, and the
    // status stays a plain failure.
    if (kind && kind->is_string() && *kind == "CompletedWithErrors" && errors && errors->is_number_unsigned()) {
      job.last_status = JobStatus::completedWithErrors(job.last_status.message, errors->get<std::uint64_t>());
    } else if (kind && kind->is_string() && *kind == "Interrupted") {
      job.last_status = JobStatus::interrupted(job.last_status.message);
    }
  }
  return job;
}

// Every key but the last two is required, so settings text lacking one is refused as a whole. A
// key added later needs the optional form if files saved before it are to keep loading.
AppSettings settingsFrom(const Json& value) {
  const Json& object = asObject(value);
  AppSettings s;
  s.theme = themeFrom(require(object, "theme"));
  s.preset = presetFrom(require(object, "preset"));
  s.transfers = asU32(require(object, "transfers"));
  s.checkers = asU32(require(object, "checkers"));
  s.fast_list = asBool(require(object, "fast_list"));
  s.drive_chunk_size = asString(require(object, "drive_chunk_size"));
  s.tpslimit = asU32(require(object, "tpslimit"));
  s.buffer_size = asString(require(object, "buffer_size"));
  s.low_level_retries = asU32(require(object, "low_level_retries"));
  s.ignored_update_version = asOptionalString(object, "ignored_update_version");
  s.gitlab_token = asOptionalString(object, "gitlab_token");
  return s;
}

// The single place where reading errors become nullopt. `parsed` is destroyed on return, so a
// converter must hand back a value that owns its data, not pointers or references into the tree.
template <typename T, typename Convert>
std::optional<T> readWith(std::string_view text, Convert convert) {
  const auto parsed = parseStrict(text);
  if (!parsed) return std::nullopt;
  try {
    return convert(*parsed);
  } catch (const Unreadable&) {
    return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::string jobToJson(const BackupJob& job) { return pretty(jobJson(job)); }

// Starts from an explicit array so that an empty list is written as [], which jobsFromJson
// accepts; a default JSON value would print null, which it refuses.
std::string jobsToJson(const std::vector<BackupJob>& jobs) {
  OrderedJson array = OrderedJson::array();
  for (const auto& job : jobs) array.push_back(jobJson(job));
  return pretty(array);
}

std::string settingsToJson(const AppSettings& s) {
  OrderedJson out = OrderedJson::object();
  out["theme"] = toString(s.theme);
  out["preset"] = toString(s.preset);
  out["transfers"] = s.transfers;
  out["checkers"] = s.checkers;
  out["fast_list"] = s.fast_list;
  out["drive_chunk_size"] = s.drive_chunk_size;
  out["tpslimit"] = s.tpslimit;
  out["buffer_size"] = s.buffer_size;
  out["low_level_retries"] = s.low_level_retries;
  out["ignored_update_version"] = optionalJson(s.ignored_update_version);
  out["gitlab_token"] = optionalJson(s.gitlab_token);
  return pretty(out);
}

// An empty list and unreadable text stay distinguishable: [] gives an empty vector, a failure
// gives nullopt.
std::optional<std::vector<BackupJob>> jobsFromJson(std::string_view text) {
  return readWith<std::vector<BackupJob>>(text, [](const Json& value) {
    if (!value.is_array()) throw Unreadable("expected an array");
    std::vector<BackupJob> jobs;
    jobs.reserve(value.size());
    // One unreadable job throws out of the loop and fails the entire list, so a caller never gets
    // a list with entries silently missing.
    for (const auto& element : value) jobs.push_back(jobFrom(element));
    return jobs;
  });
}

// Expects one job object at the top level, as jobToJson writes it; an array is refused even if it
// holds a single job.
std::optional<BackupJob> jobFromJson(std::string_view text) {
  return readWith<BackupJob>(text, jobFrom);
}

std::optional<AppSettings> settingsFromJson(std::string_view text) {
  return readWith<AppSettings>(text, settingsFrom);
}

}  // namespace quelmira
