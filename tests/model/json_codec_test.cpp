/*
 * Pins the exact text the JSON codec writes for settings and backup jobs, and which texts it reads
 * or refuses. Two reference texts serve both as expected output and as the base for edits: a test
 * swaps one fragment, then checks that the result reads as a known record or not at all. Optional
 * keys added to the job format are tested from both sides: what a job without them looks like, and
 * what their absence or null reads as. Times depend on the process time zone, so the fixture sets
 * it before each test and clears it afterwards.
 */
#include "model/json_codec.hpp"

#include <ctime>
#include <regex>

#include <gtest/gtest.h>
#include <fmt/format.h>

#include "test_env.hpp"

namespace quelmira {
namespace {

using namespace std::chrono;

// Key order, the two-space indent and the missing final newline all count, since the text is
// compared whole with what a default AppSettings writes. Tests that replace fragments of it also
// rely on each fragment occurring once.
constexpr const char* kDefaultSettings = R"({
  "theme": "Dark",
  "preset": "SmallFiles",
  "transfers": 4,
  "checkers": 8,
  "fast_list": true,
  "drive_chunk_size": "64M",
  "tpslimit": 4,
  "buffer_size": "16M",
  "low_level_retries": 10,
  "ignored_update_version": null,
  "gitlab_token": null
})";

// Runs every test in a fixed zone so local times are predictable.
class JsonCodec : public ::testing::Test {
 protected:
  void SetUp() override {
    // POSIX zone strings count hours west of Greenwich, so "<-03>3" is a zone named -03 that lies
    // three hours behind UTC: 12:30 UTC is 09:30 local. It has no daylight saving rule, so the
    // offset is the same on every date. tzset() makes the C library take up the changed variable.
    env_.set("TZ", "<-03>3");
    ::tzset();
  }
  void TearDown() override {
    // Without a second tzset() the C library could keep the test zone cached after the variable is
    // gone, and later tests in the same process would see it.
    env_.unset("TZ");
    ::tzset();
  }
  testing::ScopedEnv env_;
};

// `jobs_json` with `from` replaced by `to` (which must occur exactly once).
std::string with(std::string text, const std::string& from, const std::string& to) {
  // `text` is a copy, so the reference texts stay untouched. The checks do not stop the function:
  // when `from` is missing, the failure is reported first, and then replace() at npos throws
  // std::out_of_range, which also fails the test.
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  EXPECT_EQ(text.find(from, at + 1), std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

// A job whose fields mostly differ from their defaults, so that a key lost in writing or reading
// shows up as an inequality. It must match kFullJob field by field. keep_versions_days,
// verify_level and run_automatically stay at their defaults, because a job that leaves them there
// must not write their keys.
BackupJob fullJob() {
  BackupJob job;
  job.id = "job-1742000000000";
  job.name = "Relatórios \"Q1\"\tçãé \x01";
  job.source_path = "~/Documentos\\Contratos";
  job.remote_name = "gdrive";
  job.remote_path = "Backups/Documentos";
  job.mode = BackupMode::Sync;
  job.schedule = BackupSchedule::daily(22, 5);
  // 12:30:05.250 UTC, which at the offset of -3 * 3600 seconds below is written as
  // 2025-03-14T09:30:05.250-03:00.
  const auto instant = UtcInstant{sys_days{year{2025} / 3 / 14}.time_since_epoch() + hours{12} +
                                  minutes{30} + seconds{5} + milliseconds{250}};
  job.last_run = DateTime{instant, -3 * 3600};
  job.last_status = JobStatus::failed("rclone terminou com código 1: ✕ falhou");
  job.last_transferred = "120 MB (14 arquivos)";
  job.performance = {PerformancePreset::LargeFiles, 16, 32, false, ""};
  job.bandwidth_limit = "10 MB/s";
  job.notify = false;
  job.verify_after_backup = true;
  job.symlinks = SymlinkMode::Follow;
  job.create_empty_dirs = true;
  return job;
}

// The raw string needs the ~ delimiter because "120 MB (14 arquivos)" contains a closing
// parenthesis followed by a quote, which would end a plain raw string there.
constexpr const char* kFullJob = R"~({
  "id": "job-1742000000000",
  "name": "Relatórios \"Q1\"\tçãé \u0001",
  "source_path": "~/Documentos\\Contratos",
  "remote_name": "gdrive",
  "remote_path": "Backups/Documentos",
  "mode": "Sync",
  "schedule": {
    "Daily": {
      "hour": 22,
      "minute": 5
    }
  },
  "last_run": "2025-03-14T09:30:05.250-03:00",
  "last_status": {
    "Failed": "rclone terminou com código 1: ✕ falhou"
  },
  "last_transferred": "120 MB (14 arquivos)",
  "performance": {
    "preset": "LargeFiles",
    "transfers": 16,
    "checkers": 32,
    "fast_list": false,
    "drive_chunk_size": ""
  },
  "bandwidth_limit": "10 MB/s",
  "notify": false,
  "last_result": null,
  "verify_after_backup": true,
  "symlinks": "Follow",
  "create_empty_dirs": true
})~";


TEST_F(JsonCodec, WritesSettingsByteExact) {
  EXPECT_EQ(settingsToJson(AppSettings{}), kDefaultSettings);
  AppSettings s;
  s.theme = AppTheme::System;
  s.gitlab_token = "glpat-abc";
  s.ignored_update_version = "v0.3.0";
  const std::string text = settingsToJson(s);
  EXPECT_NE(text.find("  \"theme\": \"System\",\n"), std::string::npos);
  // The pattern runs to the closing brace, so it also fixes the order of the last two keys and the
  // absence of a comma after the last one.
  EXPECT_NE(text.find("  \"ignored_update_version\": \"v0.3.0\",\n  \"gitlab_token\": \"glpat-abc\"\n}"),
            std::string::npos);
  EXPECT_EQ(settingsFromJson(text), s);
}

TEST_F(JsonCodec, WritesJobByteExactAndReadsItBack) {
  // Writing and reading are each checked against the fixed text. A round trip alone would still
  // pass if both sides changed the format in the same way.
  EXPECT_EQ(jobToJson(fullJob()), kFullJob);
  EXPECT_EQ(jobFromJson(kFullJob), fullJob());
  EXPECT_EQ(jobsToJson({}), "[]");
  EXPECT_EQ(jobsFromJson("[]"), std::vector<BackupJob>{});

  const std::string two = jobsToJson({fullJob(), fullJob()});
  // The first six characters are the bracket, a newline, two spaces, the brace and a newline:
  // inside a list each job is indented one level deeper than when written alone.
  EXPECT_EQ(two.substr(0, 6), "[\n  {\n");
  EXPECT_EQ(two.back(), ']');
  EXPECT_EQ(jobsFromJson(two), (std::vector<BackupJob>{fullJob(), fullJob()}));
}

TEST_F(JsonCodec, WritesEveryStatusAndScheduleForm) {
  BackupJob job = fullJob();
  // A status without data is a bare string. One with a message is an object with a single key, as
  // the "Failed" entry of kFullJob shows.
  const std::pair<JobStatus, std::string> statuses[] = {
      {JobStatus::neverRun(), R"("last_status": "NeverRun")"},
      {JobStatus::success(), R"("last_status": "Success")"},
  };
  for (const auto& [status, text] : statuses) {
    job.last_status = status;
    const std::string json = jobToJson(job);
    EXPECT_NE(json.find(text), std::string::npos) << text;
    EXPECT_EQ(jobFromJson(json)->last_status, status) << text;
  }
  // The same two shapes apply to schedules: "Manual" is a bare string and "Hourly" an object
  // holding its minute. 4294967295 is the largest 32-bit unsigned value and must survive the round
  // trip unchanged; an hour of 4294967296 is refused in a later test.
  const std::pair<BackupSchedule, std::string> schedules[] = {
      {BackupSchedule::manual(), R"("schedule": "Manual",)"},
      {BackupSchedule::hourly(0), "\"schedule\": {\n    \"Hourly\": 0\n  },"},
      {BackupSchedule::hourly(4294967295u), "\"Hourly\": 4294967295\n"},
  };
  for (const auto& [schedule, text] : schedules) {
    job.schedule = schedule;
    const std::string json = jobToJson(job);
    EXPECT_NE(json.find(text), std::string::npos) << json;
    EXPECT_EQ(jobFromJson(json)->schedule, schedule) << text;
  }
  // Empty optionals are written as null and their keys stay in place, so the set of these keys
  // does not depend on the job's history.
  job.last_run.reset();
  job.last_transferred.reset();
  const std::string json = jobToJson(job);
  EXPECT_NE(json.find("\"last_run\": null,"), std::string::npos);
  EXPECT_NE(json.find("\"last_transferred\": null,"), std::string::npos);
}

TEST_F(JsonCodec, LastRunIsWrittenInZuluAtZeroOffsetAndReadIntoLocalTime) {
  BackupJob job = fullJob();
  // Taking off the 250 milliseconds leaves a whole second, and the text then has no fraction at
  // all: 12:30:05Z, not 12:30:05.000Z.
  job.last_run = DateTime{job.last_run->instant - milliseconds{250}, 0};
  EXPECT_NE(jobToJson(job).find("\"last_run\": \"2025-03-14T12:30:05Z\""), std::string::npos);

  // 14:30:05.250 at +02:00 is 12:30:05.250 UTC, the instant of fullJob(). Reading must turn the
  // offset into the local -03:00, since the comparison is with a DateTime that carries that
  // offset.
  const auto read = jobFromJson(with(kFullJob, "2025-03-14T09:30:05.250-03:00", "2025-03-14T14:30:05.250+02:00"));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->last_run, fullJob().last_run);  // same instant, local offset
}

TEST_F(JsonCodec, MissingOptionalJobKeysTakeDefaults) {
  // An empty remote_path is a value and is accepted, while leaving the key out is an error. The
  // unknown key "extra" with its nested content is passed over.
  const auto job = jobFromJson(R"({"id": "job-9", "name": "n", "source_path": "/s",
      "remote_name": "r", "remote_path": "", "mode": "Copy", "last_status": "Success",
      "last_run": null, "extra": {"anything": [1, 2]}})");
  ASSERT_TRUE(job.has_value());
  EXPECT_EQ(job->schedule, BackupSchedule::manual());
  EXPECT_FALSE(job->last_run.has_value());
  EXPECT_FALSE(job->last_transferred.has_value());
  EXPECT_EQ(job->performance, JobPerformanceConfig{});
  EXPECT_EQ(job->last_status, JobStatus::success());
  EXPECT_EQ(job->bandwidth_limit, "Ilimitado");
  EXPECT_TRUE(job->notify);
}

// The bandwidth and notification keys come after every earlier key, so a
// file written now is the earlier file plus two keys that the reading
// rules (unknown keys ignored) pass over; a file without them reads with
// "Ilimitado" and notifications on, and null counts as absent.
TEST_F(JsonCodec, BandwidthAndNotifyKeysFollowTheEarlierOnes) {
  // The keys are peeled off the end in two steps, newest first. Each ends_with check proves that
  // the group really is last before its length is cut off, so a key added or moved in the writer
  // fails here instead of yielding a wrongly cut text.
  const std::string newest_keys =
      ",\n  \"last_result\": null,\n  \"verify_after_backup\": true,\n  \"symlinks\": \"Follow\",\n"
      "  \"create_empty_dirs\": true\n}";
  std::string written = jobToJson(fullJob());
  ASSERT_TRUE(written.ends_with(newest_keys));
  written = written.substr(0, written.size() - newest_keys.size()) + "\n}";
  const std::string later_keys = ",\n  \"bandwidth_limit\": \"10 MB/s\",\n  \"notify\": false\n}";
  ASSERT_TRUE(written.ends_with(later_keys));
  // The same job as a version before these keys wrote it.
  const std::string earlier = written.substr(0, written.size() - later_keys.size()) + "\n}";
  EXPECT_TRUE(earlier.ends_with("\"drive_chunk_size\": \"\"\n  }\n}")) << earlier;

  // Only the five fields whose keys were cut off go back to their defaults; the rest must still
  // read as in fullJob().
  BackupJob defaults = fullJob();
  defaults.bandwidth_limit = "Ilimitado";
  defaults.notify = true;
  defaults.verify_after_backup = false;
  defaults.symlinks = SymlinkMode::Skip;
  defaults.create_empty_dirs = false;
  EXPECT_EQ(jobFromJson(earlier), defaults);
  BackupJob notify_on = fullJob();
  notify_on.notify = true;
  EXPECT_EQ(jobFromJson(with(kFullJob, "\"notify\": false", "\"notify\": null")), notify_on);
  // notify is true for the last limit only, so the loop takes both of its values through the round
  // trip.
  for (const std::string limit : {"Ilimitado", "100 MB/s", "50 MB/s", "10 MB/s", "2 MB/s"}) {
    BackupJob job = fullJob();
    job.bandwidth_limit = limit;
    job.notify = limit == "2 MB/s";
    EXPECT_EQ(jobsFromJson(jobsToJson({job})), std::vector<BackupJob>{job}) << limit;
  }
  // A wrong type is an error like any other.
  EXPECT_FALSE(jobFromJson(with(kFullJob, "\"notify\": false", "\"notify\": \"false\"")));
  EXPECT_FALSE(jobFromJson(with(kFullJob, "\"10 MB/s\"", "10")));
}

// Kept versions: written last and only when on, so a job without them is
// byte for byte what earlier versions wrote and read; absent or null is off.
TEST_F(JsonCodec, KeepVersionsDaysIsWrittenOnlyWhenOn) {
  EXPECT_EQ(jobToJson(fullJob()).find("keep_versions_days"), std::string::npos);
  BackupJob keeping = fullJob();
  keeping.keep_versions_days = 3650;
  const std::string written = jobToJson(keeping);
  EXPECT_TRUE(written.ends_with("\"create_empty_dirs\": true,\n  \"keep_versions_days\": 3650\n}")) << written;
  EXPECT_EQ(jobFromJson(written), keeping);
  const std::string absent = kFullJob;
  // Null in place of the number equals a job that never had the key. A negative number or a number
  // in quotes is an error and does not count as off.
  EXPECT_EQ(jobFromJson(with(written, "3650", "null")), fullJob());
  EXPECT_EQ(jobFromJson(absent), fullJob());
  EXPECT_FALSE(jobFromJson(with(written, "3650", "-1")));
  EXPECT_FALSE(jobFromJson(with(written, "3650", "\"30\"")));
  // The default for a new job depends on its mode: Sync starts with kept versions on, Copy with 0,
  // which is off.
  EXPECT_EQ(newJob("n", "/s", "r", "p", BackupMode::Sync).keep_versions_days, kDefaultKeepVersionsDays);
  EXPECT_EQ(newJob("n", "/s", "r", "p", BackupMode::Copy).keep_versions_days, 0U);
}

// What the check compares without a common hash: written only when it is
// not the default (sizes), so older files read with the default and a job
// that keeps it writes as before.
TEST_F(JsonCodec, VerifyLevelIsWrittenOnlyWhenItIsNotTheDefault) {
  EXPECT_EQ(jobToJson(fullJob()).find("verify_level"), std::string::npos);
  EXPECT_EQ(fullJob().verify_level, VerifyLevel::SizeAndTime);
  BackupJob content = fullJob();
  content.verify_level = VerifyLevel::Content;
  const std::string written = jobToJson(content);
  EXPECT_TRUE(written.ends_with("\"create_empty_dirs\": true,\n  \"verify_level\": \"Content\"\n}")) << written;
  EXPECT_EQ(jobFromJson(written), content);
  EXPECT_EQ(jobFromJson(with(written, "\"Content\"", "null")), fullJob());
  // The default may also be spelled out in a file; it reads as the same job as one without the
  // key. An unknown level such as "Hashes" makes the job unreadable instead of falling back to the
  // default.
  EXPECT_EQ(jobFromJson(with(written, "\"Content\"", "\"SizeAndTime\"")), fullJob());
  EXPECT_FALSE(jobFromJson(with(written, "\"Content\"", "\"Hashes\"")));
}

// Automatic runs: written only when on, so older files and jobs without
// them read and write as before; absent or null is off.
TEST_F(JsonCodec, RunAutomaticallyIsWrittenOnlyWhenOn) {
  EXPECT_EQ(jobToJson(fullJob()).find("run_automatically"), std::string::npos);
  BackupJob automatic = fullJob();
  automatic.run_automatically = true;
  const std::string written = jobToJson(automatic);
  EXPECT_TRUE(written.ends_with("\"create_empty_dirs\": true,\n  \"run_automatically\": true\n}")) << written;
  EXPECT_EQ(jobFromJson(written), automatic);
  EXPECT_EQ(jobFromJson(with(written, "\"run_automatically\": true", "\"run_automatically\": null")), fullJob());
  EXPECT_EQ(jobFromJson(with(written, "\"run_automatically\": true", "\"run_automatically\": false")), fullJob());
  // The number 1 is not taken for true: the key accepts a boolean or null.
  EXPECT_FALSE(jobFromJson(with(written, "\"run_automatically\": true", "\"run_automatically\": 1")));
}

// A run that ended with errors or was interrupted is written as a failure
// with its message, which is what a version before these kinds reads; the
// finer kind travels in "last_result".
TEST_F(JsonCodec, ResultKindsReadAsFailuresByOlderVersions) {
  // Each case pairs a status with the exact "last_result" it must produce. Only the interrupted
  // and completed-with-errors kinds need the extra object; a plain failure is fully told by
  // "Failed" and leaves null there.
  const struct {
    JobStatus status;
    const char* last_result;
  } cases[] = {
      {JobStatus::completedWithErrors("2 arquivos falharam", 2),
       "\"last_result\": {\n    \"kind\": \"CompletedWithErrors\",\n    \"errors\": 2\n  }"},
      {JobStatus::interrupted("Backup de 'x' foi interrompido."), "\"last_result\": {\n    \"kind\": \"Interrupted\"\n  }"},
      {JobStatus::failed("falhou"), "\"last_result\": null"},
  };
  for (const auto& c : cases) {
    BackupJob job = fullJob();
    job.last_status = c.status;
    const std::string written = jobToJson(job);
    // The message goes into the pattern unescaped, so the case messages must hold no character
    // that JSON escapes. Single quotes are fine.
    EXPECT_NE(written.find(fmt::format("\"Failed\": \"{}\"", c.status.message)), std::string::npos) << written;
    EXPECT_NE(written.find(c.last_result), std::string::npos) << written;
    EXPECT_EQ(jobFromJson(written), job);
    // A run in progress is written as the result it replaced.
    BackupJob running = job;
    // The status given to running() is the one it replaced, and writing falls back to it, error
    // count included. The text therefore reads back as the job before the run began.
    running.last_status = JobStatus::running(c.status);
    EXPECT_EQ(jobFromJson(jobToJson(running)), job);
  }
  // A form this version does not know keeps the failure; the list stays readable.
  BackupJob failed = fullJob();
  // "last_result" is read more leniently than the other keys: an unknown kind, or even a number
  // instead of an object, is ignored and the status from "Failed" stands. Refusing it would make
  // the whole list unreadable, as a single bad job does.
  EXPECT_EQ(jobFromJson(with(kFullJob, "\"last_result\": null", "\"last_result\": {\"kind\": \"Later\"}")), failed);
  EXPECT_EQ(jobFromJson(with(kFullJob, "\"last_result\": null", "\"last_result\": 7")), failed);
  // An unknown link mode is an error like any other enumeration.
  EXPECT_FALSE(jobFromJson(with(kFullJob, "\"Follow\"", "\"follow\"")));
  EXPECT_EQ(newJob("n", "/s", "r", "p", BackupMode::Sync).verify_after_backup, true);
}

TEST_F(JsonCodec, AnyBadJobMakesTheWholeArrayUnreadable) {
  const std::string good = kFullJob;
  // Each pair is one edit that must leave well-formed JSON or a duplicate key, so that the refusal
  // comes from the codec's own rules. Where "schedule" or "performance" becomes null, the old
  // object moves under an unknown key, which is ignored. These two keys may be absent but not
  // null, and a "performance" that is present must have its fields.
  const std::pair<std::string, std::string> breakages[] = {
      {R"("mode": "Sync")", R"("mode": "sync")"},
      {R"("mode": "Sync")", R"("mode": "Mirror")"},
      {R"("id": "job-1742000000000",)", ""},
      {R"("remote_path": "Backups/Documentos",)", ""},
      {R"("id": "job-1742000000000")", R"("id": 17)"},
      {R"("id": "job-1742000000000")", R"("id": null)"},
      {R"("hour": 22)", R"("hour": 4294967296)"},
      {R"("hour": 22)", R"("hour": -1)"},
      {R"("hour": 22)", R"("hour": 22.0)"},
      {"\"hour\": 22,\n", ""},
      {R"("checkers": 32)", R"("checkers": "32")"},
      {R"("fast_list": false,)", R"("fast_list": 0,)"},
      {"    \"drive_chunk_size\": \"\"\n", "    \"x\": 1\n"},
      {R"("fast_list": false,)", ""},
      {R"("Failed": "rclone)", R"("failed": "rclone)"},
      {R"("Failed": "rclone terminou com código 1: ✕ falhou")", R"("Failed": null)"},
      {R"("last_run": "2025-03-14T09:30:05.250-03:00")", R"("last_run": "ontem")"},
      {R"("last_run": "2025-03-14T09:30:05.250-03:00")", R"("last_run": 1742000000)"},
      {R"~("last_transferred": "120 MB (14 arquivos)")~", R"("last_transferred": 120)"},
      {R"("name": )", R"("name": "dup", "name": )"},
      {R"("hour": 22,)", R"("hour": 22, "hour": 23,)"},
      {R"("preset": "LargeFiles")", R"("preset": "Large")"},
      {"\"schedule\": {\n    \"Daily\"", "\"schedule\": null, \"x\": {\n    \"Daily\""},
      {"\"schedule\": {\n    \"Daily\"", "\"schedule\": {\"Hourly\": 1,\n    \"Daily\""},
      {"\"schedule\": {\n    \"Daily\"", "\"schedule\": {\n    \"Weekly\""},
      {"\"performance\": {", "\"performance\": null, \"p\": {"},
  };
  for (const auto& [from, to] : breakages) {
    // The good job comes first, so a reader that skipped the bad one and returned the rest would
    // be caught.
    const std::string bad = with(good, from, to);
    EXPECT_FALSE(jobsFromJson("[" + good + "," + bad + "]").has_value()) << to;
  }
  // Shows that the way the list is put together is valid, so the refusals above come from the
  // edits. Two jobs with the same id are accepted here; duplicates are refused only as keys within
  // one object.
  EXPECT_TRUE(jobsFromJson("[" + good + "," + good + "]").has_value());
  for (const char* text : {"", "{}", "null", "[1]", "[null]", "[] []", "[\"job\"]", "[{}]"}) {
    EXPECT_FALSE(jobsFromJson(text).has_value()) << text;
  }
}

TEST_F(JsonCodec, SettingsReadingIsAllOrNothing) {
  const std::string good = kDefaultSettings;
  // Optional strings: missing or null both mean absent, and are written back as null.
  const auto no_version = settingsFromJson(with(good, "  \"ignored_update_version\": null,\n", ""));
  ASSERT_TRUE(no_version.has_value());
  EXPECT_EQ(*no_version, AppSettings{});
  EXPECT_EQ(settingsToJson(*no_version), kDefaultSettings);
  EXPECT_TRUE(settingsFromJson(with(good, "\"theme\": \"Dark\"", "\"theme\": \"Dark\", \"window\": [1]")));

  // Null is refused for "buffer_size" although it is fine for the two optional strings. Names must
  // match exactly: "dark" fails on its case and "Custom " on its trailing space. The first edit
  // takes the preceding comma along, so the text stays valid JSON and only the key is missing.
  const std::pair<std::string, std::string> breakages[] = {
      {",\n  \"low_level_retries\": 10", ""},
      {"\"theme\": \"Dark\"", "\"theme\": \"dark\""},
      {"\"theme\": \"Dark\"", "\"theme\": \"Dark\", \"theme\": \"Light\""},
      {"\"tpslimit\": 4", "\"tpslimit\": 4294967296"},
      {"\"tpslimit\": 4", "\"tpslimit\": -4"},
      {"\"tpslimit\": 4", "\"tpslimit\": \"4\""},
      {"\"fast_list\": true", "\"fast_list\": \"true\""},
      {"\"buffer_size\": \"16M\"", "\"buffer_size\": null"},
      {"\"gitlab_token\": null", "\"gitlab_token\": 5"},
      {"\"preset\": \"SmallFiles\"", "\"preset\": \"Custom \""},
  };
  for (const auto& [from, to] : breakages) {
    EXPECT_FALSE(settingsFromJson(with(good, from, to)).has_value()) << to;
  }
  EXPECT_FALSE(settingsFromJson("[]").has_value());
  // Text after the closing brace is an error too, even a lone comma.
  EXPECT_FALSE(settingsFromJson(good + ",").has_value());
}

// A run in progress is never written: a save during a run writes the status
// the run replaced, and a file that says "Running" anyway names a run that
// the end of the program cut short.
TEST_F(JsonCodec, RunningIsWrittenAsTheStatusBeforeTheRunAndReadAsInterrupted) {
  const JobStatus failed = JobStatus::failed("rclone saiu com código 3");
  // The expected status is the innermost one that is not running. In the last case
  // running(running(failed)) has to be unwrapped twice to reach the failure.
  const std::pair<JobStatus, JobStatus> cases[] = {
      {JobStatus::running(JobStatus::neverRun()), JobStatus::neverRun()},
      {JobStatus::running(JobStatus::success()), JobStatus::success()},
      {JobStatus::running(failed), failed},
      {JobStatus::running(JobStatus::running(failed)), failed},  // a second run over the first
  };
  BackupJob job = fullJob();
  for (const auto& [status, written] : cases) {
    job.last_status = status;
    const std::string json = jobToJson(job);
    EXPECT_EQ(json.find("Running"), std::string::npos) << json;
    BackupJob expected = job;
    expected.last_status = written;
    // Comparing whole texts shows that a save during a run leaves no trace of it in any other key
    // either.
    EXPECT_EQ(json, jobToJson(expected));
    EXPECT_EQ(jobFromJson(json)->last_status, written) << json;
  }
  // The edit puts the bare string "Running" where the failure object was. It reads as a failure
  // with a fixed message, so a job loaded from a file is not shown as still running, and its
  // last_run is kept.
  const auto read = jobFromJson(with(kFullJob, "{\n    \"Failed\": \"rclone terminou com código 1: ✕ falhou\"\n  }",
                                     "\"Running\""));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->last_status,
            JobStatus::failed("Execução interrompida: o programa foi encerrado durante a cópia."));
  EXPECT_EQ(read->last_run, fullJob().last_run);
}

TEST_F(JsonCodec, InvalidUtf8IsUnreadable) {
  EXPECT_FALSE(jobsFromJson(with(kFullJob, "\"gdrive\"", "\"g\xff\"")).has_value());
}

}  // namespace
}  // namespace quelmira
