/*
 * Turns release tags into comparable versions and decides whether one tag is later than another.
 * isNewerVersion normalises both tags, parses them strictly and, when both parse, lets
 * compareVersions order them; otherwise it compares the texts alone. The parser works from the end
 * of the text, cutting off the build list, then the pre-release list, so that what is left must be
 * the three-number core. Numbers stay decimal text from parsing to comparison, so none can
 * overflow, and the functions share no state.
 */
#include "updater/version.hpp"

#include <algorithm>

#include "updater/text.hpp"

namespace quelmira {
namespace {

bool isDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isIdentifier(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// A number without leading zeros, of any length.
bool isNumber(std::string_view text) { return isDigits(text) && (text.size() == 1 || text[0] != '0'); }

// Empty parts are kept: "1..2" gives "1", "" and "2", and an empty text gives one empty part. The
// parser relies on this to refuse stray separators. The parts are views into the caller's text and
// must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::string_view withoutLeadingZeros(std::string_view text) {
  while (text.size() > 1 && text[0] == '0') text.remove_prefix(1);
  return text;
}

// Numeric texts of any length by value.
std::strong_ordering compareByValue(std::string_view a, std::string_view b) {
  a = withoutLeadingZeros(a);
  b = withoutLeadingZeros(b);
  // Without leading zeros, more digits means a larger value, so "10" follows "9"; with equal
  // lengths, text order is value order.
  if (auto c = a.size() <=> b.size(); c != 0) return c;
  return a.compare(b) <=> 0;
}

// Precedence of identifier lists: numeric identifiers by value and before
// alphanumeric ones, alphanumeric ones in ASCII order, then the shorter list
// first. Lists that differ only in leading zeros compare equal here.
std::strong_ordering compareIdentifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    bool numeric_a = isDigits(a[i]), numeric_b = isDigits(b[i]);
    std::strong_ordering c = std::strong_ordering::equal;
    // "01" and "1" tie here, and the next identifier decides.
    if (numeric_a && numeric_b) c = compareByValue(a[i], b[i]);
    else if (numeric_a != numeric_b) c = numeric_a ? std::strong_ordering::less : std::strong_ordering::greater;
    else c = a[i].compare(b[i]) <=> 0;
    if (c != 0) return c;
  }
  return a.size() <=> b.size();
}

// For lists of equal precedence: the first identifier that differs, the one
// with more leading zeros later (the only way such identifiers differ).
std::strong_ordering compareLeadingZeros(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // Comparing lengths is enough only because compareIdentifiers has already found the lists equal:
  // "01" (2) then orders after "1" (1).
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (auto c = a[i].size() <=> b[i].size(); c != 0) return c;
  return std::strong_ordering::equal;
}

}  // namespace

std::string normalizeVersion(std::string_view text) {
  // White space goes first, or the "v" of " v1.2.0" would not be at the front.
  std::string_view trimmed = trimUnicodeWhitespace(text);
  while (!trimmed.empty() && trimmed.front() == 'v') trimmed.remove_prefix(1);
  return std::string(trimmed);
}

std::optional<SemanticVersion> parseSemanticVersion(std::string_view text) {
  SemanticVersion version;
  // The build part is cut before the dash is looked for, since build identifiers may hold dashes:
  // "1.0.0+a-b" has no pre-release.
  auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    for (auto identifier : split(text.substr(plus + 1), '.')) {
      if (!isIdentifier(identifier)) return std::nullopt;
      version.build.emplace_back(identifier);
    }
    text = text.substr(0, plus);
  }
  // Only the first dash separates; "1.0.0-a-b" has the single identifier "a-b".
  auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    for (auto identifier : split(text.substr(dash + 1), '.')) {
      // "1.0.0-01" is refused, but "1.0.0-0a" passes because it is not all digits.
      if (!isIdentifier(identifier) || (isDigits(identifier) && !isNumber(identifier))) return std::nullopt;
      version.pre_release.emplace_back(identifier);
    }
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  if (!isNumber(core[0]) || !isNumber(core[1]) || !isNumber(core[2])) return std::nullopt;
  version.major = core[0];
  version.minor = core[1];
  version.patch = core[2];
  return version;
}

std::strong_ordering compareVersions(const SemanticVersion& a, const SemanticVersion& b) {
  if (auto c = compareByValue(a.major, b.major); c != 0) return c;
  if (auto c = compareByValue(a.minor, b.minor); c != 0) return c;
  if (auto c = compareByValue(a.patch, b.patch); c != 0) return c;
  // A release orders after any of its pre-releases.
  if (a.pre_release.empty() != b.pre_release.empty())
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto c = compareIdentifiers(a.pre_release, b.pre_release); c != 0) return c;
  // An empty build list is the shorter one, so "1.0.0" orders before "1.0.0+1".
  if (auto c = compareIdentifiers(a.build, b.build); c != 0) return c;
  return compareLeadingZeros(a.build, b.build);
}

bool isNewerVersion(std::string_view candidate, std::string_view current) {
  std::string candidate_text = normalizeVersion(candidate);
  std::string current_text = normalizeVersion(current);
  auto candidate_version = parseSemanticVersion(candidate_text);
  auto current_version = parseSemanticVersion(current_text);
  if (candidate_version && current_version) return compareVersions(*candidate_version, *current_version) > 0;
  // No order is known here, only difference: "nightly" counts as newer than "1.2.0", while "v1.2"
  // and "1.2" are the same text after normalising.
  return !candidate_text.empty() && candidate_text != current_text;
}

}  // namespace quelmira
