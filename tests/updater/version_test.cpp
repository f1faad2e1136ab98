/*
 * Checks the rules that decide whether an offered version counts as an update: text clean-up,
 * strict parsing, the newer-than decision and the ordering beneath it. The first three tests walk
 * tables with EXPECT checks, so one failing row does not hide the rest. The last test parses a
 * list of versions and compares them in pairs and triples, because single examples cannot show
 * that an ordering is consistent.
 */
#include "updater/version.hpp"

#include <gtest/gtest.h>

namespace quelmira {
namespace {

// Outer space goes before the leading v's, so a v behind a no-break space is still removed. Text
// inside or at the end stays, as "1.0.0 v" shows.
TEST(NormalizeVersion, TrimsUnicodeSpaceAndEveryLeadingLowercaseV) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"v0.3.0", "0.3.0"},
      {"vv0.3.0 ", "0.3.0"},
      {"\t\n 1.2.0\r", "1.2.0"},
      {"\u00A0\u2003v1.0.0\u3000", "1.0.0"},  // no-break, em and ideographic spaces
      {"V0.3.0", "V0.3.0"},                  // uppercase V stays
      {"v", ""},
      {"   ", ""},
      {"1.0.0 v", "1.0.0 v"},
      {"\xC2", "\xC2"},  // a broken UTF-8 sequence is kept, not read past
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeVersion(c.input), c.expected) << c.input;
}

TEST(ParseSemanticVersion, AcceptsOnlyStrictSyntax) {
  // 18446744073709551615 is the largest unsigned 64-bit value; the next number must parse too, so
  // a fixed-width integer would not do. Build identifiers may have leading zeros.
  const char* valid[] = {"0.2.0", "1.2.3-rc.1", "1.2.3-0.3.7", "1.2.3-x-y.z", "1.2.3+build.5", "1.2.3+001",
                         "1.2.3-alpha+exp.sha.5114f85", "18446744073709551615.0.0", "18446744073709551616.0.0",
                         "1.0.0-18446744073709551616", "1.2.3+0000000000000000000000001"};
  // Leading zeros are refused in the core numbers and in numeric pre-release identifiers. " 1.2.3"
  // and "v1.2.3" fail because the parser does not normalize its input.
  const char* invalid[] = {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "1.2.3-", "1.2.3+",
                           "1.2.3-rc..1", "1.2.3-01", "1.2.3-rc_1", " 1.2.3", "v1.2.3", "1.2.-3",
                           "1.2.3-018446744073709551616", "1.2.3+b+c"};
  for (const char* text : valid) EXPECT_TRUE(parseSemanticVersion(text)) << text;
  for (const char* text : invalid) EXPECT_FALSE(parseSemanticVersion(text)) << text;
}

TEST(IsNewerVersion, OrdersBySemanticVersionIncludingBuildMetadata) {
  struct Case {
    const char* candidate;
    const char* current;
    bool newer;
  };
  // For "1.2.3+01" against "1.2.3+1.0", 01 and 1 tie by value, then the shorter list sorts first,
  // so the candidate is not newer. Text that is empty after normalizing is never newer.
  const Case cases[] = {
      {"v0.3.0", "0.2.0", true},
      {"v0.2.0", "0.2.0", false},
      {"v0.1.9", "0.2.0", false},
      {"v0.10.0", "0.9.0", true},  // numeric, not text, comparison
      {"v0.3.0-rc.1", "0.2.0", true},
      {"0.2.0-rc.1", "0.2.0", false},
      {"0.2.0", "0.2.0-rc.1", true},
      {"1.0.0-rc.11", "1.0.0-rc.2", true},
      {"1.0.0-alpha.beta", "1.0.0-alpha.1", true},  // alphanumeric after numeric
      {"1.0.0-alpha.1", "1.0.0-alpha", true},       // longer list after its prefix
      {"0.2.0+build.5", "0.2.0", true},
      {"0.2.0+build.10", "0.2.0+build.9", true},
      {"0.2.0+10", "0.2.0+b", false},  // numeric build identifiers first
      {"0.2.0+b", "0.2.0+10", true},
      {"0.2.0+build", "0.2.0+build", false},
      // Numbers past 64 bits compare by value, never as text.
      {"v0.1.18446744073709551616", "0.2.0", false},
      {"0.2.0", "v0.1.18446744073709551616", true},
      {"18446744073709551616.0.0", "18446744073709551615.99.99", true},
      {"1.0.0-18446744073709551617", "1.0.0-18446744073709551616", true},
      {"1.0.0-18446744073709551616", "1.0.0-9", true},
      {"1.0.0-18446744073709551616", "1.0.0-alpha", false},
      // Build identifiers by value, then the shorter list first.
      {"1.2.3+01", "1.2.3+1.0", false},
      {"1.2.3+1.0", "1.2.3+01", true},
      {"1.2.3+0010", "1.2.3+2", true},
      {"vv0.3.0 ", "0.2.0", true},
      // Not semantic versions: any other non-empty text counts as newer.
      {"release-3", "0.2.0", true},
      {"v0.3", "0.2.0", true},
      {"V0.2.0", "0.2.0", true},
      {"v", "0.2.0", false},
      {"   ", "0.2.0", false},
      {"release-3", "release-3", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isNewerVersion(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
}

TEST(CompareVersions, IsATotalOrder) {
  // Entries must be pairwise distinct, since equality is expected only for an entry with itself;
  // their position here implies no order.
  const char* texts[] = {"0.2.0",      "0.1.18446744073709551616", "1.0.0-9", "1.0.0-18446744073709551616",
                         "1.0.0-alpha", "1.0.0-alpha.1",           "1.0.0",   "1.0.0+1",
                         "1.0.0+01",    "1.0.0+001",               "1.0.0+1.0", "1.0.0+01.0",
                         "1.0.0+1.00",  "1.0.0+a",                 "1.0.0+-", "18446744073709551616.0.0"};
  std::vector<SemanticVersion> versions;
  for (const char* text : texts) {
    auto parsed = parseSemanticVersion(text);
    // Stops the test before an empty result is dereferenced, and keeps the indexes of versions and
    // texts aligned.
    ASSERT_TRUE(parsed) << text;
    versions.push_back(*parsed);
  }
  const std::size_t n = versions.size();
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      auto ij = compareVersions(versions[i], versions[j]);
      // Build texts 1, 01 and 001 have equal values but must still compare as different.
      EXPECT_EQ(ij == 0, i == j) << texts[i] << " vs " << texts[j];
      EXPECT_EQ(ij < 0, compareVersions(versions[j], versions[i]) > 0) << texts[i] << " vs " << texts[j];
      for (std::size_t k = 0; k < n; ++k) {
        // Transitivity: if i sorts before j and j before k, i must sort before k.
        if (ij < 0 && compareVersions(versions[j], versions[k]) < 0) {
          EXPECT_TRUE(compareVersions(versions[i], versions[k]) < 0) << texts[i] << " < " << texts[j] << " < " << texts[k];
        }
      }
    }
  }
}

}  // namespace
}  // namespace quelmira
