#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "rclone/output_parser.hpp"
#include "test_env.hpp"

namespace quelmira {
namespace {

// "[HH:MM:SS] " followed by the expected text.
void expectLogLine(const std::string& line, const std::string& text) {
  static const std::regex stamp(R"(^\[\d\d:\d\d:\d\d\] )");
  EXPECT_TRUE(std::regex_search(line, stamp)) << line;
  EXPECT_EQ(line.substr(11), text);
}

TEST(BackupOutputParser, StatisticsBecomeTextsAndFraction) {
  struct Case {
    std::string stats;
    std::string transferred, speed, eta;
    float fraction;
  };
  const std::vector<Case> cases{
      {R"({"bytes":52428800,"totalBytes":104857600,"speed":1048576,"eta":50})",
       "50.0 MB / 100.0 MB", "1.0 MB/s", "00:00:50", 0.5F},
      {R"({"bytes":5,"totalBytes":0,"speed":0,"eta":null})", "0.0 MB / 0.0 MB", "0.0 MB/s",
       "--:--:--", 0.25F},  // total 0 keeps the previous fraction
      {R"({"bytes":300,"totalBytes":200,"speed":1572864.9,"eta":360000})", "0.0 MB / 0.0 MB",
       "1.5 MB/s", "100:00:00", 1.0F},
      {R"({"bytes":-1,"totalBytes":1.5,"speed":-3.5,"eta":-2})", "0.0 MB / 0.0 MB", "0.0 MB/s",
       "--:--:--", 0.25F},
      {R"({"speed":1e30,"eta":3725})", "0.0 MB / 0.0 MB", "17179869184.0 GB/s", "01:02:05", 0.25F},
      {R"("not an object")", "0.0 MB / 0.0 MB", "0.0 MB/s", "--:--:--", 0.25F},
      // Integers beyond 64 bits are no byte counts; a huge speed saturates.
      {R"({"bytes":18446744073709551616,"totalBytes":2,"speed":18446744073709551616,"eta":1e2})",
       "0.0 MB / 0.0 MB", "17179869184.0 GB/s", "--:--:--", 0.0F},
      {R"({"bytes":"5","totalBytes":[4],"speed":1e400,"eta":"7"})", "0.0 MB / 0.0 MB",
       "17179869184.0 GB/s", "--:--:--", 0.25F},
      {R"({"speed":1e-400,"bytes":1,"bytes":3,"totalBytes":4})", "0.0 MB / 0.0 MB", "0.0 MB/s",
       "--:--:--", 0.75F},
      // The side of the range is decided by the digits, not by the exponent's sign.
      {R"({"speed":0.)" + std::string(400, '0') + R"(1})", "0.0 MB / 0.0 MB", "0.0 MB/s", "--:--:--", 0.25F},
      {R"({"speed":1)" + std::string(500, '0') + R"(e-10})", "0.0 MB / 0.0 MB", "17179869184.0 GB/s",
       "--:--:--", 0.25F},
      {R"({"speed":0.00000000000000000000000002097152e+32})", "0.0 MB / 0.0 MB", "2.0 MB/s", "--:--:--",
       0.25F},
  };
  for (const auto& c : cases) {
    BackupOutputParser parser("j", "Job");
    ASSERT_TRUE(parser.processLine(R"({"stats":{"bytes":1,"totalBytes":4}})"));
    ASSERT_TRUE(parser.processLine(R"({"level":"info","stats":)" + c.stats + "}"));
    const BackupProgress p = parser.takeSnapshot();
    EXPECT_EQ(p.transferred_text, c.transferred) << c.stats;
    EXPECT_EQ(p.speed_text, c.speed) << c.stats;
    EXPECT_EQ(p.eta_text, c.eta) << c.stats;
    EXPECT_FLOAT_EQ(p.fraction, c.fraction) << c.stats;
    EXPECT_TRUE(p.log_lines.empty());
  }
}

TEST(BackupOutputParser, StartsFromTheInitialTexts) {
  BackupOutputParser parser("job-1", "Docs");
  const BackupProgress p = parser.takeSnapshot();
  EXPECT_EQ(p.job_id, "job-1");
  EXPECT_EQ(p.job_name, "Docs");
  EXPECT_EQ(p.transferred_text, "Iniciando sincronização...");
  EXPECT_EQ(p.speed_text, "0 B/s");
  EXPECT_EQ(p.eta_text, "--:--:--");
  EXPECT_EQ(p.current_file, "Examinando arquivos...");
  EXPECT_EQ(p.fraction, 0.0F);
}

TEST(BackupOutputParser, ObjectMessageAndPlainText) {
  BackupOutputParser parser("j", "Job");
  EXPECT_TRUE(parser.processLine(R"({"object":" a/b\u00e9.txt ","level":"info"})"));
  BackupProgress p = parser.takeSnapshot();
  EXPECT_EQ(p.current_file, " a/b\xC3\xA9.txt ");
  EXPECT_TRUE(p.log_lines.empty());
  EXPECT_EQ(p.transferred_text, "Iniciando sincronização...");

  EXPECT_TRUE(parser.processLine(R"({"object":"x.txt","msg":"Copied (new)\nsecond"})"));
  EXPECT_TRUE(parser.processLine("  2024/01/01 NOTICE: plain text line \r"));
  EXPECT_TRUE(parser.processLine(R"({"object":7,"msg":["not","a","string"]})"));
  p = parser.takeSnapshot();
  EXPECT_EQ(p.current_file, "x.txt");
  ASSERT_EQ(p.log_lines.size(), 2U);
  // A line break in a message never starts a line of its own.
  expectLogLine(p.log_lines[0], "x.txt: Copied (new)\u23CEsecond");
  expectLogLine(p.log_lines[1], "2024/01/01 NOTICE: plain text line");
}

// rclone 1.60 names the file of a per-file record only in "object": the
// line reads "file: message", as rclone's text log does, so lines about
// different files in the same second differ.
TEST(BackupOutputParser, PerFileRecordsNameTheirFile) {
  struct Case {
    std::string record, line;
  };
  const std::vector<Case> cases{
      {R"j({"level":"info","msg":"Copied (new)","object":"pasta/a \u00e7.txt","objectType":"*local.Object"})j",
       "pasta/a \xC3\xA7.txt: Copied (new)"},
      {R"j({"msg":"Copied (new)","object":"b.txt"})j", "b.txt: Copied (new)"},
      {R"j({"object":"","msg":"Deleted"})j", ": Deleted"},
      {R"j({"msg":"There was nothing to transfer","object":null})j", "There was nothing to transfer"},
      {R"j({"msg":"Starting bandwidth limiter at 64Ki Byte/s"})j", "Starting bandwidth limiter at 64Ki Byte/s"},
      {R"j({"object":["x"],"msg":"m"})j", "m"},
  };
  for (const Case& c : cases) {
    BackupOutputParser parser("j", "Job");
    ASSERT_TRUE(parser.processLine(c.record));
    const BackupProgress p = parser.takeSnapshot();
    ASSERT_EQ(p.log_lines.size(), 1U) << c.record;
    expectLogLine(p.log_lines[0], c.line);
  }
}

TEST(BackupOutputParser, SkipsBlankAndInvalidUtf8Lines) {
  BackupOutputParser parser("j", "Job");
  EXPECT_FALSE(parser.processLine(""));
  EXPECT_FALSE(parser.processLine(" \t\r"));
  EXPECT_FALSE(parser.processLine("{\"msg\":\"caf\xE9\"}"));
  EXPECT_TRUE(parser.takeSnapshot().log_lines.empty());
}

TEST(BackupOutputParser, EachLineIsHandedOverOnce) {
  BackupOutputParser parser("j", "Job");
  parser.processLine("one");
  parser.processLine("two");
  EXPECT_EQ(parser.takeSnapshot().log_lines.size(), 2U);
  EXPECT_TRUE(parser.takeSnapshot().log_lines.empty());
  parser.processLine("three");
  const auto lines = parser.takeSnapshot().log_lines;
  ASSERT_EQ(lines.size(), 1U);
  expectLogLine(lines[0], "three");
}

}  // namespace
}  // namespace quelmira

namespace quelmira {
namespace {

std::string record(std::string_view level, std::string_view object, std::string_view msg) {
  nlohmann::json r{{"level", level}, {"msg", msg}};
  if (!object.empty()) r["object"] = object;
  return r.dump();
}

// A restore's new folder only appears with its first file: the sizes of
// the files that landed are still read there, in folders below it too.
TEST(BackupOutputParser, SizesAreReadInAFolderMadeAfterTheStart) {
  testing::TempDir dir;
  BackupOutputParser parser("j", "Job");
  parser.setSource((dir / "novo").string(), false, false);
  EXPECT_TRUE(parser.processLine(record("info", "ainda-nao.txt", "Copied (new)")));
  std::filesystem::create_directories(dir / "novo/sub");
  testing::writeFile(dir / "novo/sub/a.txt", "12345");
  testing::writeFile(dir / "novo/b.txt", "123");
  EXPECT_TRUE(parser.processLine(record("info", "sub/a.txt", "Copied (new)")));
  EXPECT_TRUE(parser.processLine(record("info", "b.txt", "Copied (new)")));
  EXPECT_EQ(parser.tally().landed_files, 3U);
  EXPECT_EQ(parser.tally().landed_bytes, 8U);
}

// What the result is decided from: the failed files of the last attempt
// only (rclone runs the whole copy again after one with errors), files that
// landed with their sizes at the source, deletions, and links left out.
TEST(BackupOutputParser, TallyFollowsAttemptsCopiesAndSkippedLinks) {
  testing::TempDir dir;
  testing::writeFile(dir / "a.txt", "12345");
  testing::writeFile(dir / "log.txt", "123");
  BackupOutputParser parser("j", "Job");
  parser.setSource(dir.path().string(), false, false);
  for (const std::string& line : {
           record("warning", "link", "Can't follow symlink without -L/--copy-links"),
           record("warning", "link", "Can't follow symlink without -L/--copy-links"),
           record("info", "a.txt", "Copied (new)"),
           record("error", "log.txt", "Failed to copy: can't copy - source file is being updated"),
           record("error", "other.txt", "Failed to copy: permission denied"),
           record("error", "", "Attempt 1/3 failed with 2 errors and: permission denied"),
           record("error", "log.txt", "Failed to copy: can't copy - source file is being updated"),
           record("info", "gone.txt", "Deleted"),
           std::string(R"({"level":"info","msg":"\nTransferred: 1 / 2\n","stats":{"bytes":10,"errors":1,"checks":4,)"
                       R"("transferring":[{"name":"big.bin","size":900,"bytes":100}]}})"),
           record("error", "", "Attempt 2/3 failed with 1 errors and: source file is being updated"),
           record("info", "log.txt", "Copied (replaced existing)"),
       }) {
    EXPECT_TRUE(parser.processLine(line)) << line;
  }
  const RunTally& t = parser.tally();
  EXPECT_EQ(t.landed_files, 2U);
  EXPECT_EQ(t.landed_bytes, 8U);
  EXPECT_EQ(t.deleted, 1U);
  EXPECT_EQ(t.checks, 4U);
  EXPECT_EQ(t.stats_errors, 1U);
  // The third attempt copied log.txt: nothing failed in the end.
  EXPECT_TRUE(t.problems.empty());
  EXPECT_TRUE(t.run_errors.empty());
  EXPECT_EQ(t.skipped, std::vector<std::string>{"link"});
  EXPECT_EQ(t.skipped_count, 1U);
  EXPECT_EQ(t.in_flight, (std::vector<InFlightFile>{{"big.bin", 900}}));
  // The statistics record's multi-line text is not a log line.
  const BackupProgress p = parser.takeSnapshot();
  for (const std::string& line : p.log_lines) EXPECT_EQ(line.find("Transferred"), std::string::npos) << line;
  EXPECT_EQ(p.errors, 1U);
}

// A name or message with control characters never starts a line of its own
// or moves the cursor: they are shown as visible symbols.
TEST(BackupOutputParser, ControlCharactersInNamesStayVisible) {
  BackupOutputParser parser("j", "Job");
  EXPECT_TRUE(parser.processLine(record("info", "forged\n[12:00:00] [CONCLUÍDO] x\t.txt", "Copied (new)")));
  const BackupProgress p = parser.takeSnapshot();
  ASSERT_EQ(p.log_lines.size(), 1U);
  EXPECT_EQ(p.log_lines[0].substr(11), "forged\u23CE[12:00:00] [CONCLUÍDO] x\u2409.txt: Copied (new)");
  EXPECT_EQ(p.current_file, "forged\u23CE[12:00:00] [CONCLUÍDO] x\u2409.txt");
  EXPECT_EQ(visibleControls("a\x01\x7f\xC2\x85z"), "a\u2401\u2421\uFFFDz");
}

// Time without progress: bytes that do not move and statistics records do
// not count as progress; a new record does.
TEST(BackupOutputParser, StallIsTheTimeSinceBytesOrARecordMoved) {
  BackupOutputParser parser("j", "Job");
  const auto later = std::chrono::steady_clock::now() + std::chrono::seconds(150);
  EXPECT_TRUE(parser.processLine(R"({"stats":{"bytes":0,"totalBytes":10}})"));
  EXPECT_GE(parser.stalledSeconds(later), 149U);
  EXPECT_TRUE(parser.processLine(R"({"stats":{"bytes":0,"totalBytes":10}})"));
  EXPECT_GE(parser.stalledSeconds(later), 149U);
  EXPECT_TRUE(parser.processLine(R"({"stats":{"bytes":5,"totalBytes":10}})"));
  EXPECT_LE(parser.stalledSeconds(std::chrono::steady_clock::now()), 1U);
}

// Plain failure lines rclone prints at the end lose their date and become
// the run's final error.
TEST(BackupOutputParser, FinalPlainFailureIsKept) {
  BackupOutputParser parser("j", "Job");
  EXPECT_TRUE(parser.processLine(
      "2026/12/16 01:04:57 Failed to create file system for \"x:d\": didn't find section in config file"));
  EXPECT_EQ(parser.tally().final_error, "Failed to create file system for \"x:d\": didn't find section in config file");
  EXPECT_EQ(parser.firstError(), parser.tally().final_error);
}

// Only a network error with no progress since, for the whole limit, is a
// silent server; any file handled, or bytes moving, starts the wait again.
TEST(ServerSilence, NeedsANetworkErrorAndNoProgressSince) {
  using namespace std::chrono_literals;
  const auto limit = 6s;
  const std::string timeout =
      R"({"level":"error","msg":"Discarding closed SSH connection: read tcp 1->2: i/o timeout","object":"sftp://u@h/d"})";
  BackupOutputParser quiet("j", "Job");
  EXPECT_FALSE(quiet.serverSilent(std::chrono::steady_clock::now() + 1h, limit)) << "silence alone is no failure";
  quiet.processLine(R"({"level":"error","msg":"Failed to copy: permission denied","object":"a.txt"})");
  EXPECT_FALSE(quiet.serverSilent(std::chrono::steady_clock::now() + 1h, limit)) << "not a network error";

  BackupOutputParser parser("j", "Job");
  parser.processLine(timeout);
  const auto now = std::chrono::steady_clock::now();
  EXPECT_FALSE(parser.serverSilent(now, limit));
  EXPECT_EQ(parser.serverSilent(now + limit, limit), "Discarding closed SSH connection: read tcp 1->2: i/o timeout");
  parser.processLine(R"j({"level":"info","msg":"Copied (new)","object":"b.txt"})j");
  EXPECT_FALSE(parser.serverSilent(std::chrono::steady_clock::now() + 1h, limit));
  // After a network error, what a retry pushes into a connection that then
  // hangs is no progress, megabytes at once included.
  parser.processLine(timeout);
  parser.processLine(R"({"level":"info","msg":"x","stats":{"bytes":65536,"checks":0,"deletes":0}})");
  parser.processLine(R"({"level":"info","msg":"x","stats":{"bytes":8000000,"checks":0,"deletes":0}})");
  EXPECT_TRUE(parser.serverSilent(std::chrono::steady_clock::now() + 1h, limit));

  // An upload standing still says nothing (an HTTP server that stopped
  // answering), and is a silent server all the same.
  BackupOutputParser stuck("j", "Job");
  const std::string in_flight =
      R"({"level":"info","msg":"x","stats":{"bytes":10,"transferring":[{"name":"big.bin","size":99}]}})";
  stuck.processLine(in_flight);
  EXPECT_FALSE(stuck.serverSilent(std::chrono::steady_clock::now() + 1s, limit));
  stuck.processLine(in_flight);
  EXPECT_EQ(stuck.serverSilent(std::chrono::steady_clock::now() + limit, limit), "");
  // A retried upload starting again from nought is no progress.
  stuck.processLine(R"({"level":"info","msg":"x","stats":{"bytes":4,"transferring":[{"name":"big.bin","size":99}]}})");
  EXPECT_EQ(stuck.serverSilent(std::chrono::steady_clock::now() + limit, limit), "");
}

}  // namespace
}  // namespace quelmira
