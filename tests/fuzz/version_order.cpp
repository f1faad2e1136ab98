// Release tags as the version check reads them. Up to three tags, one per
// line: each parses exactly when it is a Semantic Versioning 2.0.0 version
// (numbers of any length), and the order is antisymmetric and transitive,
// compares numbers by value, puts a release after its pre-releases, agrees
// with isNewerVersion, and compares numeric build identifiers by value
// (leading zeros aside) before their count.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "updater/version.hpp"

namespace {

using namespace quelmira;

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}
bool isNumber(std::string_view s) { return allDigits(s) && (s.size() == 1 || s[0] != '0'); }
bool isIdentifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

struct Parts {
  std::vector<std::string_view> core, pre, build;
};

// The grammar of semver.org, read straight from the text.
std::optional<Parts> semver(std::string_view text) {
  Parts parts;
  const auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    parts.build = split(text.substr(plus + 1), '.');
    if (!std::all_of(parts.build.begin(), parts.build.end(), isIdentifier)) return std::nullopt;
    text = text.substr(0, plus);
  }
  const auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    parts.pre = split(text.substr(dash + 1), '.');
    for (auto id : parts.pre) {
      if (!isIdentifier(id) || (allDigits(id) && !isNumber(id))) return std::nullopt;
    }
    text = text.substr(0, dash);
  }
  parts.core = split(text, '.');
  if (parts.core.size() != 3 || !std::all_of(parts.core.begin(), parts.core.end(), isNumber)) return std::nullopt;
  return parts;
}

// Numbers without leading zeros, by value.
int compareNumbers(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

std::string_view withoutLeadingZeros(std::string_view s) {
  while (s.size() > 1 && s[0] == '0') s.remove_prefix(1);
  return s;
}

bool sameBuildByValue(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const bool same = allDigits(a[i]) && allDigits(b[i]) ? withoutLeadingZeros(a[i]) == withoutLeadingZeros(b[i])
                                                         : a[i] == b[i];
    if (!same) return false;
  }
  return true;
}

// The text with the leading zeros of its numeric build identifiers removed.
std::string buildZerosRemoved(std::string_view text) {
  const auto plus = text.find('+');
  if (plus == std::string_view::npos) return std::string(text);
  std::string out(text.substr(0, plus + 1));
  bool first = true;
  for (auto id : split(text.substr(plus + 1), '.')) {
    if (!first) out += '.';
    first = false;
    out += allDigits(id) ? withoutLeadingZeros(id) : id;
  }
  return out;
}

struct Tag {
  std::string raw, text;
  std::optional<Parts> parts;
  std::optional<SemanticVersion> version;
};

int sign(auto order) { return order < 0 ? -1 : order > 0 ? 1 : 0; }

void checkPair(const Tag& a, const Tag& b) {
  const int ab = sign(compareVersions(*a.version, *b.version));
  FUZZ_CHECK(ab == -sign(compareVersions(*b.version, *a.version)));
  FUZZ_CHECK(isNewerVersion(a.raw, b.raw) == (ab > 0));
  for (std::size_t i = 0; i < 3; ++i) {
    if (const int c = compareNumbers(a.parts->core[i], b.parts->core[i]); c != 0) {
      FUZZ_CHECK(ab == c);
      return;
    }
  }
  if (a.parts->pre.empty() != b.parts->pre.empty()) FUZZ_CHECK(ab == (a.parts->pre.empty() ? 1 : -1));
  if (!sameBuildByValue(a.parts->build, b.parts->build)) {
    const auto plain = parseSemanticVersion(buildZerosRemoved(a.text));
    FUZZ_CHECK(plain.has_value());
    FUZZ_CHECK(sign(compareVersions(*plain, *b.version)) == ab);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<Tag> tags;
  auto lines = split(fuzz::asText(data, size), '\n');
  lines.resize(std::min<std::size_t>(lines.size(), 3));
  tags.reserve(lines.size());  // parts point into the texts: never moved
  for (auto line : lines) {
    Tag& tag = tags.emplace_back();
    tag.raw = std::string(line);
    tag.text = normalizeVersion(line);
    tag.parts = semver(tag.text);
    tag.version = parseSemanticVersion(tag.text);
    FUZZ_CHECK(tag.version.has_value() == tag.parts.has_value());
    if (!tag.version) {
      // Tags that are not versions compare as texts.
      FUZZ_CHECK(!isNewerVersion(line, line));
      tags.pop_back();
      continue;
    }
    FUZZ_CHECK(sign(compareVersions(*tag.version, *tag.version)) == 0);
  }
  for (const Tag& a : tags) {
    for (const Tag& b : tags) checkPair(a, b);
  }
  if (tags.size() == 3) {
    for (const Tag& a : tags) {
      for (const Tag& b : tags) {
        for (const Tag& c : tags) {
          const int ab = sign(compareVersions(*a.version, *b.version));
          const int bc = sign(compareVersions(*b.version, *c.version));
          const int ac = sign(compareVersions(*a.version, *c.version));
          if (ab <= 0 && bc <= 0) FUZZ_CHECK(ac <= 0 && (ac < 0 || (ab == 0 && bc == 0)));
        }
      }
    }
  }
  return 0;
}
