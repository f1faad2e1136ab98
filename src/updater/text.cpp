/*
 * Trims, compares and inspects text, words byte limits and reads environment variables, keeping no
 * state between calls. Only trimming knows Unicode: it recognises white space as whole UTF-8
 * characters and returns a view into the caller's text. The case and control-character functions
 * work byte by byte and leave multi-byte characters alone.
 */
#include "updater/text.hpp"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "model/utf8.hpp"

namespace quelmira {
namespace {

bool isWhiteSpaceCodePoint(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Length of the white-space character that starts at text[pos], or 0.
std::size_t whiteSpaceAt(std::string_view text, std::size_t pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b0 = byte(pos);
  if (b0 < 0x80) return isWhiteSpaceCodePoint(b0) ? 1 : 0;
  // The lead byte gives the length; a continuation byte (0x80 to 0xBF) gives 0 and so never counts
  // as white space.
  std::size_t length = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
  if (length == 0 || pos + length > text.size() || !isValidUtf8(text.substr(pos, length))) return 0;
  // The mask drops the length bits of the lead byte. For E2 80 83 it is 0xFF >> 4 = 0x0F, leaving
  // 2, and the loop then builds 0x2003, an em space.
  char32_t c = b0 & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (byte(pos + i) & 0x3F);
  return isWhiteSpaceCodePoint(c) ? length : 0;
}

}  // namespace

std::string_view trimUnicodeWhitespace(std::string_view text) {
  while (!text.empty()) {
    std::size_t n = whiteSpaceAt(text, 0);
    if (n == 0) break;
    text.remove_prefix(n);
  }
  while (!text.empty()) {
    // Find the start of the last character: step back over continuation bytes.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t n = whiteSpaceAt(text, start);
    // The white space must reach the end of the text. A blank followed by a stray continuation
    // byte stops the trimming here, so the invalid byte is kept.
    if (n == 0 || start + n != text.size()) break;
    text.remove_suffix(n);
  }
  return text;
}

std::string asciiLowercase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && asciiLowercase(a) == asciiLowercase(b);
}

bool hasControlCharacters(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, bytes from 0x80 up would be negative and pass as below 0x20 without
    // this cast.
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

std::string byteLimitText(std::uint64_t bytes) {
  constexpr std::uint64_t kKiB = 1024, kMiB = kKiB * 1024, kGiB = kMiB * 1024;
  // A unit is used only when it divides the value evenly, so nothing is rounded: 1536 stays "1536
  // bytes", while 1536 * 1024 becomes "1536 KB".
  if (bytes >= kGiB && bytes % kGiB == 0) return fmt::format("{} GB", bytes / kGiB);
  if (bytes >= kMiB && bytes % kMiB == 0) return fmt::format("{} MB", bytes / kMiB);
  if (bytes >= kKiB && bytes % kKiB == 0) return fmt::format("{} KB", bytes / kKiB);
  return fmt::format("{} bytes", bytes);
}

std::optional<std::string> utf8EnvironmentVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !isValidUtf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace quelmira
