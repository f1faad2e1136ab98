/*
 * Checks a JSON text in one forward pass without building a tree, and hands the members of its
 * top-level object to a sink as raw slices of the input. Scanner does the checking; small sinks
 * sort the slices into the fields of a log record or a statistics object, or pass them to a
 * callback. Strings stay encoded until decodeJsonString or appendJsonString is called on a slice,
 * and those two trust that the scanner has accepted it. The slices point into the caller's text,
 * which must outlive them. The scanner does not check UTF-8; isValidUtf8Text does that separately.
 */
#include "rclone/json_scan.hpp"

#include <cstdint>
#include <cstring>

#include "model/utf8.hpp"

namespace quelmira {

namespace {

// value, array and object call each other, so nesting uses stack; this bounds it. The outermost
// container has depth 0, so 512 nested arrays pass and the 513th is refused.
constexpr int kMaxDepth = 512;

// Receives the members of the one object a scan is interested in.
class MemberSink {
 public:
  // `raw` is never empty and has no blanks around it; a string keeps its quotes and escapes. `key`
  // comes without quotes and decoded, and may point to a temporary that is gone after the call.
  virtual void member(std::string_view key, std::string_view raw) = 0;

 protected:
  // Protected and not virtual: sinks live on the stack of the scan functions and cannot be deleted
  // through this base.
  ~MemberSink() = default;
};

// Multiplying by this copies a byte into all eight positions: 0x22 becomes 0x2222222222222222.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// Non-zero when one of the eight bytes equals b.
inline std::uint64_t hasByte(std::uint64_t word, unsigned char b) {
  const std::uint64_t x = word ^ (kOnes * b);
  // A matching byte is 0 in x; 0 - 1 borrows and sets its high bit. A byte of 1 gives 0 and stays
  // clear, and ~x drops bytes that had the high bit already. A borrow can mark a byte above a real
  // match by mistake, so use the result only as yes or no.
  return (x - kOnes) & ~x & kHighs;
}
// Non-zero when one of the eight bytes is below 0x20.
inline std::uint64_t hasControl(std::uint64_t word) { return (word - kOnes * 0x20) & ~word & kHighs; }

// A recursive descent parser over one cursor. Each parsing method starts with p_ on the first
// character of its token and on success leaves it just behind the last. After a false the position
// means nothing, and the whole scan must be given up.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  // One whole value; the members of a top-level object go to `sink`.
  bool document(MemberSink* sink, bool& is_object) {
    skipBlank();
    // Set before the text is known to be valid: a broken object gives is_object true and a false
    // result, so callers need both. Empty text falls to value, which refuses it.
    is_object = p_ < end_ && *p_ == '{';
    if (is_object) {
      // Members reach the sink while the scan goes on, so a fault further along returns false
      // after some have been delivered.
      if (!object(0, sink)) return false;
    } else if (!value(0)) {
      return false;
    }
    skipBlank();
    // Only blanks may follow the value: "{} x" fails here.
    return p_ == end_;
  }

 private:
  void skipBlank() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  // Checks no word boundary: in "truex" it accepts "true", and the caller then fails on the "x".
  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size()) return false;
    if (std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  static bool isDigit(char c) { return c >= '0' && c <= '9'; }

  static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Moves p_ only when all four digits are good. "00e9" builds up 0, 0, 0xE, 0xE9.
  bool hex4(unsigned& out) {
    if (end_ - p_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hexValue(p_[i]);
      if (h < 0) return false;
      out = (out << 4) | static_cast<unsigned>(h);
    }
    p_ += 4;
    return true;
  }

  // At the opening quote. Sets has_escape when a backslash was seen.
  bool string(bool& has_escape) {
    ++p_;
    has_escape = false;
    // Skip eight plain bytes at a time.
    while (end_ - p_ >= 8) {
      std::uint64_t word;
      // memcpy because p_ can have any alignment; reading through a cast pointer would be
      // undefined.
      std::memcpy(&word, p_, 8);
      // Says only that a special byte is somewhere in these eight; the loop below finds it,
      // starting at the same p_, and handles the rest of the string byte by byte.
      if (hasByte(word, '"') | hasByte(word, '\\') | hasControl(word)) break;
      p_ += 8;
    }
    while (p_ < end_) {
      // Unsigned matters for the c < 0x20 test: as a negative char, a UTF-8 byte would be refused
      // as a control character.
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c != '\\') {
        ++p_;
        continue;
      }
      has_escape = true;
      ++p_;
      if (p_ >= end_) return false;
      const char e = *p_++;
      switch (e) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
          break;
        case 'u': {
          unsigned unit = 0;
          if (!hex4(unit)) return false;
          if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // lone trailing surrogate
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            unsigned low = 0;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
          }
          break;
        }
        default:
          return false;
      }
    }
    // The text ended before the closing quote.
    return false;
  }

  // Also the default branch of value, so a character that starts no JSON value ends up here and is
  // refused for not being a digit.
  bool number() {
    if (*p_ == '-') ++p_;
    if (p_ >= end_) return false;
    if (*p_ == '0') {
      // A leading zero ends the integer part. For "012" this stops behind the 0, and the caller
      // fails on the 1.
      ++p_;
    } else if (isDigit(*p_)) {
      while (p_ < end_ && isDigit(*p_)) ++p_;
    } else {
      return false;
    }
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      // At least one digit must follow the point, so "1." is refused; the exponent has the same
      // rule.
      if (p_ >= end_ || !isDigit(*p_)) return false;
      while (p_ < end_ && isDigit(*p_)) ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ >= end_ || !isDigit(*p_)) return false;
      while (p_ < end_ && isDigit(*p_)) ++p_;
    }
    return true;
  }

  bool array(int depth) {
    if (depth >= kMaxDepth) return false;
    ++p_;
    skipBlank();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      if (!value(depth + 1)) return false;
      skipBlank();
      if (p_ >= end_) return false;
      if (*p_ == ',') {
        ++p_;
        // The loop now demands a value, which makes "[1,]" fail: "]" reaches number and is
        // refused.
        skipBlank();
        continue;
      }
      if (*p_ == ']') {
        ++p_;
        return true;
      }
      return false;
    }
  }

  // `sink` is set only for the top-level object.
  bool object(int depth, MemberSink* sink) {
    if (depth >= kMaxDepth) return false;
    ++p_;
    skipBlank();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      // Runs for the first key and after each comma, so {"a":1,} is refused here.
      if (p_ >= end_ || *p_ != '"') return false;
      const char* key_start = p_;
      bool key_escaped = false;
      if (!string(key_escaped)) return false;
      // Includes both quotes, the form decodeJsonString expects.
      const std::string_view key_token(key_start, static_cast<std::size_t>(p_ - key_start));
      skipBlank();
      if (p_ >= end_ || *p_ != ':') return false;
      ++p_;
      skipBlank();
      if (p_ >= end_) return false;
      const char* value_start = p_;
      if (!value(depth + 1)) return false;
      // Reported only once its value has been checked to the end. Repeated keys are reported each
      // time, in order.
      if (sink) {
        const std::string_view raw(value_start, static_cast<std::size_t>(p_ - value_start));
        if (key_escaped) {
          sink->member(decodeJsonString(key_token), raw);
        } else {
          sink->member(key_token.substr(1, key_token.size() - 2), raw);
        }
      }
      skipBlank();
      if (p_ >= end_) return false;
      if (*p_ == ',') {
        ++p_;
        skipBlank();
        continue;
      }
      if (*p_ == '}') {
        ++p_;
        return true;
      }
      return false;
    }
  }

  bool value(int depth) {
    if (p_ >= end_) return false;
    bool escaped = false;
    switch (*p_) {
      // The null sink keeps members of nested objects from being reported; a sink sees them only
      // inside their parent's raw slice.
      case '{': return object(depth, nullptr);
      case '[': return array(depth);
      case '"': return string(escaped);
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return number();
    }
  }

  const char* p_;
  const char* end_;
};

// Expects a code point up to 0x10FFFF that is no surrogate. U+00E9 takes the two-byte form: 0xC0 |
// 3 and 0x80 | 0x29, that is C3 A9.
void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// No check of its own: the digits must have passed hex4. The comparisons rely on ASCII order,
// digits before capitals before small letters.
std::uint32_t readHex4(const char* p) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = p[i];
    const std::uint32_t h = c <= '9' ? static_cast<std::uint32_t>(c - '0')
                            : c <= 'F' ? static_cast<std::uint32_t>(c - 'A' + 10)
                                       : static_cast<std::uint32_t>(c - 'a' + 10);
    v = (v << 4) | h;
  }
  return v;
}

// With repeated keys the last one counts, even when it has the wrong type: a later "msg":null
// clears an earlier text. `stats` is kept whatever its type, since scanStats rejects what is not
// an object.
class RecordSink final : public MemberSink {
 public:
  explicit RecordSink(LogRecordFields& fields) : fields_(fields) {}
  void member(std::string_view key, std::string_view raw) override {
    const bool is_string = raw.front() == '"';
    if (key == "stats") {
      fields_.stats = raw;
    } else if (key == "object") {
      fields_.object = is_string ? std::optional<std::string_view>(raw) : std::nullopt;
    } else if (key == "msg") {
      fields_.msg = is_string ? std::optional<std::string_view>(raw) : std::nullopt;
    } else if (key == "level") {
      fields_.level = is_string ? std::optional<std::string_view>(raw) : std::nullopt;
    }
  }

 private:
  LogRecordFields& fields_;
};

// Figures stay as text and are not converted here. A number written as a string, such as "12" in
// quotes, counts as absent.
class StatsSink final : public MemberSink {
 public:
  explicit StatsSink(StatsFields& fields) : fields_(fields) {}
  void member(std::string_view key, std::string_view raw) override {
    const char c = raw.front();
    // The first character is enough, because the scanner has already checked the whole value.
    const bool is_number = c == '-' || (c >= '0' && c <= '9');
    auto number = is_number ? std::optional<std::string_view>(raw) : std::nullopt;
    if (key == "bytes") fields_.bytes = number;
    else if (key == "totalBytes") fields_.total_bytes = number;
    else if (key == "speed") fields_.speed = number;
    else if (key == "eta") fields_.eta = number;
    else if (key == "transfers") fields_.transfers = number;
    else if (key == "errors") fields_.errors = number;
    else if (key == "checks") fields_.checks = number;
    else if (key == "deletes") fields_.deletes = number;
    else if (key == "transferring") fields_.transferring = raw;
  }

 private:
  StatsFields& fields_;
};

// Keeps a reference, not a copy, so it must not outlive the function it was given;
// scanObjectMembers uses it within one call.
class CallbackSink final : public MemberSink {
 public:
  explicit CallbackSink(const std::function<void(std::string_view, std::string_view)>& member) : member_(member) {}
  void member(std::string_view key, std::string_view raw) override { member_(key, raw); }

 private:
  const std::function<void(std::string_view, std::string_view)>& member_;
};

}  // namespace

// False for broken text and also for a valid value that is not an object. With broken text
// `member` may already have been called, so callers should discard what they gathered.
bool scanObjectMembers(std::string_view text,
                       const std::function<void(std::string_view key, std::string_view raw)>& member) {
  CallbackSink sink(member);
  Scanner scanner(text);
  bool is_object = false;
  return scanner.document(&sink, is_object) && is_object;
}

// Unlike scanObjectMembers, returns true for valid JSON of another kind and leaves is_object
// false. On a false return, fields may hold members found before the fault.
bool scanLogRecord(std::string_view text, LogRecordFields& fields) {
  fields = LogRecordFields{};
  RecordSink sink(fields);
  Scanner scanner(text);
  return scanner.document(&sink, fields.is_object);
}

void scanStats(std::string_view raw, StatsFields& fields) {
  fields = StatsFields{};
  StatsSink sink(fields);
  Scanner scanner(raw);
  // All or nothing: figures gathered before a fault are dropped, and is_object goes back to its
  // default with them.
  if (!scanner.document(&sink, fields.is_object) || !fields.is_object) fields = StatsFields{};
}

bool isValidUtf8Text(std::string_view text) {
  std::size_t i = 0;
  // The subtraction cannot wrap, since i grows by 8 only when 8 bytes remain.
  while (text.size() - i >= 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    // A high bit marks a byte outside ASCII; the full check takes over from the start of this
    // word.
    if (word & kHighs) break;
    i += 8;
  }
  // Every byte before i is ASCII, so i starts a fresh sequence.
  return isValidUtf8(text.substr(i));
}

std::string decodeJsonString(std::string_view token) {
  std::string out;
  appendJsonString(token, out);
  return out;
}

// The token must be a string the scanner accepted, with both quotes. The size arithmetic and the
// reads behind a backslash have no bounds checks of their own. Appends, so what `out` holds stays.
void appendJsonString(std::string_view token, std::string& out) {
  std::string_view body = token.substr(1, token.size() - 2);
  if (body.find('\\') == std::string_view::npos) {
    out.append(body);
    return;
  }
  out.reserve(out.size() + body.size());
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    const char e = body[++i];
    switch (e) {
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        std::uint32_t cp = readHex4(body.data() + i + 1);
        // i now stands on the last digit, and the loop's ++i steps past it. For a pair, the
        // backslash and u are at i + 1 and i + 2, so the low digits start at i + 3 and end at i +
        // 6.
        i += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          const std::uint32_t low = readHex4(body.data() + i + 3);
          i += 6;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(out, cp);
        break;
      }
      default: out.push_back(e); break;  // " \ /
    }
  }
}

}  // namespace quelmira
