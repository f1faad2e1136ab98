#include "updater/version.hpp"

#include <algorithm>
#include <charconv>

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

std::optional<std::uint64_t> parseNumber(std::string_view text) {
  if (!isDigits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// Numeric texts compared by value without overflow; equal values with more
// leading zeros order later so distinct texts never compare equal.
std::strong_ordering compareNumericText(std::string_view a, std::string_view b) {
  auto strip = [](std::string_view s) {
    while (s.size() > 1 && s[0] == '0') s.remove_prefix(1);
    return s;
  };
  std::string_view sa = strip(a), sb = strip(b);
  if (auto c = sa.size() <=> sb.size(); c != 0) return c;
  if (auto c = sa.compare(sb) <=> 0; c != 0) return c;
  return a.size() <=> b.size();
}

std::strong_ordering compareIdentifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    bool numeric_a = isDigits(a[i]), numeric_b = isDigits(b[i]);
    std::strong_ordering c = std::strong_ordering::equal;
    if (numeric_a && numeric_b) c = compareNumericText(a[i], b[i]);
    else if (numeric_a != numeric_b) c = numeric_a ? std::strong_ordering::less : std::strong_ordering::greater;
    else c = a[i].compare(b[i]) <=> 0;
    if (c != 0) return c;
  }
  return a.size() <=> b.size();
}

}  // namespace

std::string normalizeVersion(std::string_view text) {
  std::string_view trimmed = trimUnicodeWhitespace(text);
  while (!trimmed.empty() && trimmed.front() == 'v') trimmed.remove_prefix(1);
  return std::string(trimmed);
}

std::optional<SemanticVersion> parseSemanticVersion(std::string_view text) {
  SemanticVersion version;
  auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    for (auto identifier : split(text.substr(plus + 1), '.')) {
      if (!isIdentifier(identifier)) return std::nullopt;
      version.build.emplace_back(identifier);
    }
    text = text.substr(0, plus);
  }
  auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    for (auto identifier : split(text.substr(dash + 1), '.')) {
      if (!isIdentifier(identifier) || (isDigits(identifier) && !parseNumber(identifier))) return std::nullopt;
      version.pre_release.emplace_back(identifier);
    }
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = parseNumber(core[0]), minor = parseNumber(core[1]), patch = parseNumber(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::strong_ordering compareVersions(const SemanticVersion& a, const SemanticVersion& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release orders after any of its pre-releases.
  if (a.pre_release.empty() != b.pre_release.empty())
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto c = compareIdentifiers(a.pre_release, b.pre_release); c != 0) return c;
  return compareIdentifiers(a.build, b.build);
}

bool isNewerVersion(std::string_view candidate, std::string_view current) {
  std::string candidate_text = normalizeVersion(candidate);
  std::string current_text = normalizeVersion(current);
  auto candidate_version = parseSemanticVersion(candidate_text);
  auto current_version = parseSemanticVersion(current_text);
  if (candidate_version && current_version) return compareVersions(*candidate_version, *current_version) > 0;
  return !candidate_text.empty() && candidate_text != current_text;
}

}  // namespace quelmira
