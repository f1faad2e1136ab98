/*
 * Feeds rclone output to the backup parser one line at a time and checks what the next snapshot
 * tells the window. The parser tests share one path: processLine takes a line and says whether it
 * had usable content, and takeSnapshot returns the current texts and hands over the log lines
 * gathered since the last call. Below that level, scanLogRecord is compared with a full JSON
 * parser, and LineSplitter is checked for rebuilding lines from arbitrary chunks. Each test builds
 * its own parser or splitter, so no state passes between tests.
 */
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "rclone/backup.hpp"
#include "rclone/json_scan.hpp"

namespace quelmira {
namespace {

// "[HH:MM:SS] " followed by the expected text.
void expectLogLine(const std::string& line, const std::string& text) {
  // Static, so the pattern is compiled once for all calls.
  static const std::regex stamp(R"(^\[\d\d:\d\d:\d\d\] )");
  EXPECT_TRUE(std::regex_search(line, stamp)) << line;
  // The stamp "[HH:MM:SS] " is 11 characters with its space, so the text starts at index 11.
  EXPECT_EQ(line.substr(11), text);
}

TEST(BackupOutputParser, StatisticsBecomeTextsAndFraction) {
  struct Case {
    std::string stats;
    std::string transferred, speed, eta;
    float fraction;
  };
  // An eta of 360000 s is 100 hours: hours do not wrap at 24. Speeds saturate at 2^64 bytes per
  // second, printed as 2^64 / 2^30 = 17179869184.0 GB/s. Byte counts and eta must be written as
  // non-negative integers, so 1.5, "5" and even 1e2 are refused, while speed also takes fractions
  // and exponents. 300 of 200 bytes is capped at 1.0, and of two "bytes" keys the later one
  // counts: 3 / 4 = 0.75.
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
    // Seeds the fraction with 1 / 4, so a case expecting 0.25 proves that its own record left the
    // fraction alone.
    ASSERT_TRUE(parser.processLine(R"({"stats":{"bytes":1,"totalBytes":4}})"));
    // The record is accepted even when "stats" has the wrong type; only the values fall back.
    ASSERT_TRUE(parser.processLine(R"({"level":"info","stats":)" + c.stats + "}"));
    const BackupProgress p = parser.takeSnapshot();
    EXPECT_EQ(p.transferred_text, c.transferred) << c.stats;
    EXPECT_EQ(p.speed_text, c.speed) << c.stats;
    EXPECT_EQ(p.eta_text, c.eta) << c.stats;
    EXPECT_FLOAT_EQ(p.fraction, c.fraction) << c.stats;
    // A record without "msg" adds nothing to the log, whatever its level.
    EXPECT_TRUE(p.log_lines.empty());
  }
}

// A snapshot taken before any line must already be fit to show.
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
  // A line that is not JSON is logged as it stands, with the blanks around it and the carriage
  // return removed.
  EXPECT_TRUE(parser.processLine("  2024/01/01 NOTICE: plain text line \r"));
  // Fields of the wrong type are ignored: the current file stays x.txt and no third log line
  // appears.
  EXPECT_TRUE(parser.processLine(R"({"object":7,"msg":["not","a","string"]})"));
  p = parser.takeSnapshot();
  EXPECT_EQ(p.current_file, "x.txt");
  ASSERT_EQ(p.log_lines.size(), 2U);
  expectLogLine(p.log_lines[0], "x.txt: Copied (new)\nsecond");
  expectLogLine(p.log_lines[1], "2024/01/01 NOTICE: plain text line");
}

// rclone 1.60 names the file of a per-file record only in "object": the
// line reads "file: message", as rclone's text log does, so lines about
// different files in the same second differ.
TEST(BackupOutputParser, PerFileRecordsNameTheirFile) {
  struct Case {
    std::string record, line;
  };
  // The raw strings use the delimiter j because "Copied (new)" followed by a quote contains the
  // sequence that would end a plain raw string. An "object" that is null or an array names no
  // file, so the message stands alone.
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
  // A lone E9 byte followed by a quote is not valid UTF-8; such a line is dropped, not logged as
  // plain text.
  EXPECT_FALSE(parser.processLine("{\"msg\":\"caf\xE9\"}"));
  EXPECT_TRUE(parser.takeSnapshot().log_lines.empty());
}

TEST(BackupOutputParser, EachLineIsHandedOverOnce) {
  BackupOutputParser parser("j", "Job");
  parser.processLine("one");
  parser.processLine("two");
  EXPECT_EQ(parser.takeSnapshot().log_lines.size(), 2U);
  // Taking a snapshot empties the pending lines, so a caller must keep what it receives.
  EXPECT_TRUE(parser.takeSnapshot().log_lines.empty());
  parser.processLine("three");
  const auto lines = parser.takeSnapshot().log_lines;
  ASSERT_EQ(lines.size(), 1U);
  expectLogLine(lines[0], "three");
}

TEST(ScanLogRecord, AcceptsExactlyWhatAJsonParserAccepts) {
  const std::vector<std::string> texts{
      R"({"msg":"a"})", R"([1,2,{"a":[]}])", "1", "-0.5e+3", "true", "null", R"("s")",
      R"({"a":1,})", R"({"a" 1})", "[1,]", "01", "1.", ".5", "-", "1e", "+1", "tru", "nul",
      R"({"a":"\x"})", R"({"a":"\u12G4"})", "\"tab\there\"", R"({"a":1} {"b":2})", "{", "}",
      R"("\ud800")", R"("\udc00\ud800")", R"("\ud83d\ude00")", R"({"k":{"n":[true,false,null]}})",
      "[" + std::string(100, '[') + std::string(100, ']') + "]", "2024/01/01 12:00:00 INFO  : x",
      R"({"stats":{"bytes":1}, "msg":"m", "object":"o"})", "[]", "{}", R"({"":""})", "-0",
      "1E+2", "0.0e-0", "-01", "[-]", "\"\u0000\"", " \t{ \"a\" : [ ] }\n", "{\"a\":1}x"};
  // The JSON library decides what is valid, so the list needs no expected results and can be
  // extended freely. Only the verdict is compared here, not the fields.
  for (const auto& text : texts) {
    LogRecordFields fields;
    EXPECT_EQ(scanLogRecord(text, fields), nlohmann::json::accept(text)) << text;
  }
}

TEST(ScanLogRecord, LastOccurrenceOfAKeyWinsAndEscapedKeysMatch) {
  LogRecordFields fields;
  ASSERT_TRUE(scanLogRecord(R"({"msg":"a","m\u0073g":"b","object":"o","object":1,"nested":{"msg":"c"}})",
                            fields));
  ASSERT_TRUE(fields.msg);
  // The field holds the JSON string still encoded, so it has to be decoded before comparing.
  EXPECT_EQ(decodeJsonString(*fields.msg), "b");
  EXPECT_FALSE(fields.object);
  EXPECT_FALSE(fields.stats);

  // Reuses the filled fields on purpose: a valid text that is no object must reset is_object.
  ASSERT_TRUE(scanLogRecord(R"("\ud83d\ude00 \"q\" \\ \/ \b\f\n\r\t")", fields));
  EXPECT_FALSE(fields.is_object);
  EXPECT_EQ(decodeJsonString(R"("\ud83d\ude00 \"q\" \\ \/ \b\f\n\r\t")"),
            "\xF0\x9F\x98\x80 \"q\" \\ / \b\f\n\r\t");
}

TEST(LineSplitter, JoinsLinesAcrossChunksAndKeepsTheUnterminatedLast) {
  LineSplitter splitter;
  std::vector<std::string> lines;
  // Copies each view into a string, since a view does not keep its characters alive.
  auto collect = [&](std::string_view line) { lines.emplace_back(line); };
  splitter.push("ab", collect);
  // The first newline completes "abc", the empty line is reported too, and "e" waits for more
  // input.
  splitter.push("c\nd\n\ne", collect);
  splitter.push("f", collect);
  EXPECT_EQ(lines, (std::vector<std::string>{"abc", "d", ""}));
  // With no newline after "ef", only finish can deliver it.
  splitter.finish(collect);
  EXPECT_EQ(lines, (std::vector<std::string>{"abc", "d", "", "ef"}));
}

}  // namespace
}  // namespace quelmira
