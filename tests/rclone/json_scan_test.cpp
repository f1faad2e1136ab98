/*
 * Checks scanLogRecord against nlohmann::json, which serves as the reference for what is valid
 * JSON, and then checks the fields it picks out. Strings stay in their JSON form in the fields
 * until decodeJsonString turns them into text.
 */
#include "rclone/json_scan.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quelmira {
namespace {

TEST(ScanLogRecord, AcceptsExactlyWhatAJsonParserAccepts) {
  const std::vector<std::string> texts{
      R"({"msg":"a"})", R"([1,2,{"a":[]}])", "1", "-0.5e+3", "true", "null", R"("s")",
      R"({"a":1,})", R"({"a" 1})", "[1,]", "01", "1.", ".5", "-", "1e", "+1", "tru", "nul",
      R"({"a":"\x"})", R"({"a":"\u12G4"})", "\"tab\there\"", R"({"a":1} {"b":2})", "{", "}",
      R"("\ud800")", R"("\udc00\ud800")", R"("\ud83d\ude00")", R"({"k":{"n":[true,false,null]}})",
      "[" + std::string(100, '[') + std::string(100, ']') + "]", "2024/01/01 12:00:00 INFO  : x",
      R"({"stats":{"bytes":1}, "msg":"m", "object":"o"})", "[]", "{}", R"({"":""})", "-0",
      "1E+2", "0.0e-0", "-01", "[-]", "\"\u0000\"", " \t{ \"a\" : [ ] }\n", "{\"a\":1}x"};
  for (const auto& text : texts) {
    LogRecordFields fields;
    // The expected verdict comes from the reference parser, so a new text needs no verdict written
    // by hand.
    EXPECT_EQ(scanLogRecord(text, fields), nlohmann::json::accept(text)) << text;
  }
}

TEST(ScanLogRecord, LastOccurrenceOfAKeyWinsAndEscapedKeysMatch) {
  LogRecordFields fields;
  ASSERT_TRUE(scanLogRecord(R"({"msg":"a","m\u0073g":"b","object":"o","object":1,"nested":{"msg":"c"}})",
                            fields));
  ASSERT_TRUE(fields.msg);
  EXPECT_EQ(decodeJsonString(*fields.msg), "b");
  EXPECT_FALSE(fields.object);
  EXPECT_FALSE(fields.stats);

  ASSERT_TRUE(scanLogRecord(R"("\ud83d\ude00 \"q\" \\ \/ \b\f\n\r\t")", fields));
  EXPECT_FALSE(fields.is_object);
  // The surrogate pair becomes one character of four UTF-8 bytes.
  EXPECT_EQ(decodeJsonString(R"("\ud83d\ude00 \"q\" \\ \/ \b\f\n\r\t")"),
            "\xF0\x9F\x98\x80 \"q\" \\ / \b\f\n\r\t");
}

}  // namespace
}  // namespace quelmira
