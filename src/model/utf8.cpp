/*
 * Checks, repairs and transforms UTF-8 held in byte strings. Validation, lossy decoding and
 * lowercasing share the scanner stepAt and advance by the length it returns, which is at least 1,
 * so their loops end even on broken input. Lowercasing decodes a sequence to a code point, maps it
 * and encodes it again. Making controls visible scans the bytes directly instead, and relies on
 * its caller for valid text.
 */
#include "model/utf8.hpp"

#include <locale.h>
#include <wctype.h>

namespace quelmira {

namespace {

struct Utf8Step {
  std::size_t length;  // bytes consumed
  bool valid;          // a whole, well-formed sequence
};

// The sequence starting at `i`: its length when well-formed, otherwise the
// length of its longest prefix that could still have been valid (at least 1).
Utf8Step stepAt(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) return {1, true};
  std::size_t length;
  // Bounds for the second byte only; later bytes are always checked against 80 to BF.
  unsigned char low = 0x80, high = 0xBF;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    // E0 followed by less than A0 would be overlong, and ED followed by more than 9F would encode
    // a surrogate.
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    // F0 followed by less than 90 would be overlong, and F4 followed by more than 8F would pass
    // U+10FFFF.
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return {1, false};
  }
  std::size_t k = 1;
  while (k < length && i + k < text.size()) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) break;
    ++k;
  }
  // For E2 82 41 the loop stops at 41 with k = 2 of 3, giving {2, false}: the two bytes count as
  // one broken sequence and 41 is read afresh.
  return {k, k == length};
}

// The code point of the well-formed sequence of `length` bytes at `i`.
char32_t codePointAt(std::string_view text, std::size_t i, std::size_t length) {
  const auto c = static_cast<unsigned char>(text[i]);
  // The shift leaves the lead byte's payload bits: 1F for two bytes, 0F for three, 07 for four. C3
  // 89 gives 3, then 3 << 6 | 9 = U+00C9.
  char32_t cp = length == 1 ? c : c & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return cp;
}

void appendCodePoint(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The C library's Unicode case table, independent of the global locale
// (none where the C library has no UTF-8 locale: then only ASCII folds).
locale_t unicodeCtype() {
  // Opened once, on the first call, and kept for the life of the process; a failed attempt is kept
  // too, as null.
  static const locale_t ctype = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return ctype;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Step step = stepAt(text, i);
    if (!step.valid) return false;
    i += step.length;
  }
  return true;
}

std::string decodeUtf8Lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Step step = stepAt(bytes, i);
    if (step.valid) out.append(bytes.substr(i, step.length));
    else out.append(kReplacement);
    i += step.length;
  }
  return out;
}

void appendVisibleControls(std::string_view text, std::string& out) {
  std::size_t plain = 0;  // start of the bytes not yet copied
  // Copies the pending run up to `upto` but leaves `plain` alone, so each caller must move it past
  // the bytes it replaced.
  const auto flush = [&](std::size_t upto) { out.append(text.substr(plain, upto - plain)); };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      flush(i);
      out += "\u23CE";  // ⏎
      plain = i + 1;
    } else if (c < 0x20 || c == 0x7F) {
      flush(i);
      // A tab (09) becomes U+2409, written by the three lines below as E2 90 89.
      const unsigned symbol = c == 0x7F ? 0x2421 : 0x2400 + c;
      out += static_cast<char>(0xE0 | (symbol >> 12));
      out += static_cast<char>(0x80 | ((symbol >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (symbol & 0x3F));
      plain = i + 1;
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      // C2 80 to C2 9F encode the C1 controls. Both bytes are replaced, hence plain moves by two
      // and i takes an extra step.
      flush(i);
      out += "\uFFFD";
      plain = i + 2;
      ++i;
    }
  }
  flush(text.size());
}

std::string toLowerUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const locale_t ctype = unicodeCtype();
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c);
      ++i;
      continue;
    }
    const Utf8Step step = stepAt(text, i);
    if (!step.valid || !ctype) {
      out.append(text.substr(i, step.length));
    } else {
      const char32_t cp = codePointAt(text, i, step.length);
      // The lower case can take a different number of bytes, so the reserved size is only an
      // estimate.
      appendCodePoint(static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), ctype)), out);
    }
    i += step.length;
  }
  return out;
}

std::string visibleControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendVisibleControls(text, out);
  return out;
}

}  // namespace quelmira
