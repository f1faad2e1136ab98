#pragma once
// Release versions: normalisation of tags and a strict Semantic Versioning
// 2.0.0 parser and ordering. Numbers of any length are kept as their
// decimal text and compared by value, so no version falls back to a plain
// text comparison because a number does not fit 64 bits.

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelmira {

// Trims Unicode white space at both ends, then removes every leading
// lowercase "v" ("vv1.2.0" gives "1.2.0"; an uppercase "V" stays).
std::string normalizeVersion(std::string_view text);

struct SemanticVersion {
  // Decimal digits without leading zeros ("0" for zero), any length.
  std::string major = "0";
  std::string minor = "0";
  std::string patch = "0";
  std::vector<std::string> pre_release;  // identifiers after "-"
  std::vector<std::string> build;        // identifiers after "+"
};

// Strict parse: three numeric components without leading zeros, optional
// pre-release identifiers (numeric ones without leading zeros) and build
// identifiers of [0-9A-Za-z-], nothing else.
std::optional<SemanticVersion> parseSemanticVersion(std::string_view text);

// A total order: major, minor, patch and pre-release by precedence, then
// the build metadata identifier by identifier (numeric identifiers by value
// and before alphanumeric ones, alphanumeric ones in ASCII order, a shorter
// list that is a prefix of the other first). Build lists that are still
// equal differ only in leading zeros ("+01" against "+1"): the one whose
// first differing identifier has more zeros orders later. Equal only for
// identical versions.
std::strong_ordering compareVersions(const SemanticVersion& a, const SemanticVersion& b);

// Whether the candidate tag names a version after the current one. When
// either does not parse, a non-empty candidate that differs from the
// current version counts as newer.
bool isNewerVersion(std::string_view candidate, std::string_view current);

}  // namespace quelmira
