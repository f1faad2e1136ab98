#pragma once
// Release versions: normalisation of tags and a strict Semantic Versioning
// 2.0.0 parser and ordering.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelmira {

// Trims Unicode white space at both ends, then removes every leading
// lowercase "v" ("vv1.2.0" gives "1.2.0"; an uppercase "V" stays).
std::string normalizeVersion(std::string_view text);

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // identifiers after "-"
  std::vector<std::string> build;        // identifiers after "+"
};

// Strict parse: three numeric components without leading zeros, optional
// pre-release and build identifiers of [0-9A-Za-z-], nothing else.
std::optional<SemanticVersion> parseSemanticVersion(std::string_view text);

// Precedence of major, minor, patch and pre-release, then the build
// metadata identifier by identifier (numeric before alphanumeric, a shorter
// list that is a prefix of the other first), so the order is total.
std::strong_ordering compareVersions(const SemanticVersion& a, const SemanticVersion& b);

// Whether the candidate tag names a version after the current one. When
// either does not parse, a non-empty candidate that differs from the
// current version counts as newer.
bool isNewerVersion(std::string_view candidate, std::string_view current);

}  // namespace quelmira
