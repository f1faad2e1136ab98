#include "ui/fonts.hpp"

#include <imgui.h>

#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "ui/assets.hpp"
#include "ui/icons.hpp"

namespace quelmira {

namespace {

FontSet g_fonts;

void putU16(std::vector<unsigned char>& out, std::size_t at, unsigned value) {
  out[at] = static_cast<unsigned char>(value >> 8);
  out[at + 1] = static_cast<unsigned char>(value);
}
void putU32(std::vector<unsigned char>& out, std::size_t at, std::uint32_t value) {
  putU16(out, at, value >> 16);
  putU16(out, at + 2, value & 0xFFFF);
}
unsigned getU16(const unsigned char* p) { return static_cast<unsigned>(p[0]) << 8 | p[1]; }

// A character map (format 4 under Windows / Unicode BMP) with one segment
// per icon that reaches the glyph the font has at `Glyph::font` at
// `Glyph::label`.
std::vector<unsigned char> labelCharacterMap(const stbtt_fontinfo& font) {
  const std::size_t segments = std::size(icon::kGlyphs) + 1;  // and the closing 0xFFFF
  const std::size_t sub = 12;                                   // the subtable's start
  std::vector<unsigned char> cmap(sub + 16 + 8 * segments, 0);
  putU16(cmap, 2, 1);    // one encoding record
  putU16(cmap, 4, 3);    // Windows
  putU16(cmap, 6, 1);    // Unicode BMP
  putU32(cmap, 8, sub);  // its subtable
  unsigned power = 1, log2 = 0;
  while (power * 2 <= segments) power *= 2, ++log2;
  putU16(cmap, sub + 0, 4);
  putU16(cmap, sub + 2, static_cast<unsigned>(cmap.size() - sub));
  putU16(cmap, sub + 6, static_cast<unsigned>(segments * 2));
  putU16(cmap, sub + 8, power * 2);
  putU16(cmap, sub + 10, log2);
  putU16(cmap, sub + 12, static_cast<unsigned>(segments * 2 - power * 2));
  const std::size_t ends = sub + 14, starts = ends + 2 * segments + 2, deltas = starts + 2 * segments;
  for (std::size_t i = 0; i < segments; ++i) {
    const bool last = i + 1 == segments;
    const unsigned code = last ? 0xFFFF : static_cast<unsigned>(icon::kGlyphs[i].label);
    const unsigned glyph =
        last ? 0 : static_cast<unsigned>(stbtt_FindGlyphIndex(&font, static_cast<int>(icon::kGlyphs[i].font)));
    putU16(cmap, ends + 2 * i, code);
    putU16(cmap, starts + 2 * i, code);
    putU16(cmap, deltas + 2 * i, (glyph - code) & 0xFFFF);  // the range offsets stay 0
  }
  return cmap;
}

// A copy of the icon font whose table directory points at a character map
// appended to it (see labelCharacterMap); every other table is the
// original. The font's own map is left in place, unused. stb_truetype,
// which the atlas bakes with, checks no table checksums.
std::vector<unsigned char> remapIconFont(assets::Bytes original) {
  std::vector<unsigned char> font(original.begin(), original.end());
  stbtt_fontinfo info{};
  if (!stbtt_InitFont(&info, font.data(), stbtt_GetFontOffsetForIndex(font.data(), 0))) return font;
  const std::vector<unsigned char> cmap = labelCharacterMap(info);
  const unsigned tables = getU16(font.data() + 4);
  for (unsigned t = 0; t < tables; ++t) {
    const std::size_t record = 12 + 16 * static_cast<std::size_t>(t);
    if (std::memcmp(font.data() + record, "cmap", 4) != 0) continue;
    font.resize((font.size() + 3) & ~std::size_t{3}, 0);
    putU32(font, record + 8, static_cast<std::uint32_t>(font.size()));
    putU32(font, record + 12, static_cast<std::uint32_t>(cmap.size()));
    font.insert(font.end(), cmap.begin(), cmap.end());
  }
  return font;
}

// Sizes each face is baked at: the strong and monospace faces only where a
// label uses them, the largest sizes only for icons, digits and headings.
constexpr bool strongSize(float s) {
  return s == 9 || s == 10 || s == 11 || s == 11.5f || s == 12 || s == 12.5f || s == 13 || s == 14 || s == 14.5f ||
         s == 15.5f || s == 16 || s == 18;
}
constexpr bool monoSize(float s) { return s == 9 || s == 9.5f || s == 10 || s == 10.5f || s == 11 || s == 11.5f; }

// Symbols the labels use beyond Latin-1; the text face lacks a few, so
// they come from the fallback face merged after it. The C1 controls are
// left to the icons (ui/icons.hpp). A character no face has, U+FFFD among
// them, draws as the box, which every size carries; the highest character
// (U+2715) keeps every font's glyph index short until a text needs more.
constexpr ImWchar kSymbolRanges[] = {
    0x0020, 0x007E,  // Basic Latin
    0x00A0, 0x00FF,  // Latin-1
    0x2013, 0x2014,  // dashes
    0x2022, 0x2022,  // •
    0x2026, 0x2026,  // …
    0x2192, 0x2192,  // →
    0x25A1, 0x25A1,  // □, for characters no face has
    0x25CF, 0x25CF,  // ●
    0x2600, 0x2600,  // ☀
    0x2713, 0x2713,  // ✓
    0x2715, 0x2715,  // ✕
    0,
};
constexpr ImWchar kBoxChar = 0x25A1;

// The heading size (18 points) carries only Basic Latin besides the icons.
constexpr ImWchar kLargeRanges[] = {0x0020, 0x007E, 0x2022, 0x2022, 0x25A1, 0x25A1, 0x25CF,
                                    0x25CF, 0x2600, 0x2600, 0x2715, 0x2715, 0};
// From 20 points up the labels are single icons (and the header's "☀️" at
// 34; the wordmark has a face of its own): besides the icons only digits,
// the dot (counts, the ellipsis) and the box are kept.
constexpr ImWchar kIconSizeRanges[] = {0x0020, 0x0020, 0x002E, 0x002E, 0x0030, 0x0039,
                                       0x25A1, 0x25A1, 0x2600, 0x2600, 0};

// Chinese, Japanese and Korean scripts, and their punctuation and forms.
bool isCjk(char32_t c) {
  return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xA960 && c <= 0xA97F) ||
         (c >= 0xAC00 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFFEF);
}

bool alwaysBaked(char32_t c) {
  for (std::size_t i = 0; kSymbolRanges[i] != 0; i += 2) {
    if (c >= kSymbolRanges[i] && c <= kSymbolRanges[i + 1]) return true;
  }
  return false;
}

// Characters a text may bring into the atlas: the Basic Multilingual
// Plane (the toolkit's characters are 16 bits wide) without controls,
// surrogates and private use (the icons' code points).
bool mayBake(char32_t c) {
  return c >= 0xA0 && c <= 0xFFFF && !(c >= 0xD800 && c <= 0xF8FF) && !alwaysBaked(c);
}

// The next code point of `text` from `i` (advanced past it), or none for an
// invalid sequence (then `i` moves one byte on).
std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                                                          : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (length == 0 || i + length > text.size()) return ++i, std::nullopt;
  char32_t c = length == 1 ? lead : lead & (0xFF >> (length + 1));
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return ++i, std::nullopt;
    c = c << 6 | (byte(i + k) & 0x3F);
  }
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return ++i, std::nullopt;
  i += length;
  return c;
}

// True when none of the eight bytes at `p` is above ASCII.
bool asciiWord(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return (word & 0x8080808080808080ull) == 0;
}

// A face as stb_truetype reads it, to ask which characters it has.
struct FaceInfo {
  stbtt_fontinfo info{};
  bool ready = false;
  explicit FaceInfo(assets::Bytes bytes) {
    if (bytes.empty()) return;
    const int offset = stbtt_GetFontOffsetForIndex(bytes.data(), 0);
    ready = offset >= 0 && stbtt_InitFont(&info, bytes.data(), offset) != 0;
  }
  bool has(char32_t c) const { return ready && stbtt_FindGlyphIndex(&info, static_cast<int>(c)) != 0; }
};

const ImWchar* iconRanges() {
  static ImVector<ImWchar> ranges = [] {
    ImFontGlyphRangesBuilder builder;
    for (const icon::Glyph& g : icon::kGlyphs) builder.AddChar(static_cast<ImWchar>(g.label));
    ImVector<ImWchar> out;
    builder.BuildRanges(&out);
    return out;
  }();
  return ranges.Data;
}

// Adds one source without copying its bytes: the atlas would otherwise
// copy the whole font file for every size. Ownership is handed back after
// all fonts are added (see releaseFontData), so the atlas never frees the
// embedded bytes.
ImFont* addSource(ImFontAtlas& atlas, assets::Bytes bytes, float size, ImFontConfig cfg, const ImWchar* ranges) {
  cfg.FontDataOwnedByAtlas = true;
  return atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size()), size,
                                    &cfg, ranges);
}

void releaseFontData(ImFontAtlas& atlas) {
  for (ImFontConfig& cfg : atlas.ConfigData) cfg.FontDataOwnedByAtlas = false;
}

// The ranges of the text sizes: the always-baked ones and the noted
// characters, and whether any of those needs the CJK face.
struct TextRanges {
  ImVector<ImWchar> ranges;
  bool cjk = false;
  explicit TextRanges(std::span<const char32_t> extra) {
    ImFontGlyphRangesBuilder builder;
    builder.AddRanges(kSymbolRanges);
    for (char32_t c : extra) {
      if (!mayBake(c)) continue;
      builder.AddChar(static_cast<ImWchar>(c));
      cjk = cjk || isCjk(c);
    }
    builder.BuildRanges(&ranges);
  }
};

// One face at `size` points, baked at `scale` pixels per point. Dense
// screens need no horizontal oversampling (and it would double the atlas).
// The text sizes also take the noted characters, the fallback face's
// Chinese, Japanese and Korean among them.
ImFont* addFace(ImFontAtlas& atlas, assets::Bytes main, assets::Bytes fallback, float size, float scale, bool icons,
                const TextRanges& text) {
  ImFontConfig cfg;
  cfg.OversampleH = scale >= 2.0f ? 1 : 2;
  cfg.OversampleV = 1;
  const bool text_size = size < 18;
  const ImWchar* ranges = size >= 20 ? kIconSizeRanges : size >= 18 ? kLargeRanges : text.ranges.Data;
  const float pixels = size * scale;
  ImFont* font = addSource(atlas, main, pixels, cfg, ranges);
  ImFontConfig merge = cfg;
  merge.MergeMode = true;
  addSource(atlas, fallback, pixels, merge, ranges);
  if (text_size && text.cjk && !cjkFallbackFont().empty()) {
    ImFontConfig cjk = merge;
    cjk.OversampleH = 1;  // the strokes are dense: a second sample would double their share
    addSource(atlas, cjkFallbackFont(), pixels, cjk, ranges);
  }
  if (icons) {
    ImFontConfig icon_cfg = merge;
    icon_cfg.OversampleH = 1;
    icon_cfg.GlyphMinAdvanceX = pixels;  // icons keep a square cell
    addSource(atlas, iconFont(), pixels, icon_cfg, iconRanges());
  }
  return font;
}

// Makes the box the glyph of every character a font lacks (the toolkit
// would pick U+FFFD or "?").
void useBoxAsFallback(ImFont* font) {
  if (!font || !font->FindGlyphNoFallback(kBoxChar)) return;
  font->FallbackChar = kBoxChar;
  font->BuildLookupTable();
}

std::size_t nearestIndex(float size) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < FontSet::kSizes.size(); ++i) {
    if (std::fabs(FontSet::kSizes[i] - size) < std::fabs(FontSet::kSizes[best] - size)) best = i;
  }
  return best;
}

}  // namespace

GlyphCoverage::GlyphCoverage(Drawable drawable) : drawable_(std::move(drawable)), seen_(0x10000, false) {}

bool GlyphCoverage::noteText(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i + 8 <= n && asciiWord(text.data() + i)) i += 8;
  while (i < n && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  if (i >= n) return false;
  bool added = false;
  std::lock_guard lock(mutex_);
  while (i < n) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    if (const std::optional<char32_t> c = nextCodePoint(text, i)) added = noteCodePoint(*c) || added;
  }
  return added;
}

bool GlyphCoverage::noteCodePoint(char32_t c) {
  if (c > 0xFFFF || seen_[c]) return false;
  seen_[c] = true;
  if (!mayBake(c) || !drawable_(c)) return false;
  noted_.insert(std::upper_bound(noted_.begin(), noted_.end(), c), c);
  return true;
}

bool GlyphCoverage::rebakeWanted() const {
  std::lock_guard lock(mutex_);
  return noted_.size() != baked_;
}

std::vector<char32_t> GlyphCoverage::takeForBake() {
  std::lock_guard lock(mutex_);
  baked_ = noted_.size();
  return noted_;
}

GlyphCoverage& glyphCoverage() {
  static GlyphCoverage coverage(anyFaceDraws);
  return coverage;
}

bool anyFaceDraws(char32_t c) {
  if (isCjk(c)) {
    static const FaceInfo cjk(cjkFallbackFont());
    if (cjk.has(c)) return true;
  }
  static const FaceInfo faces[] = {FaceInfo(assets::interRegular()), FaceInfo(assets::dejavuSans()),
                                   FaceInfo(assets::hackRegular()), FaceInfo(assets::dejavuSansMono())};
  return std::any_of(std::begin(faces), std::end(faces), [c](const FaceInfo& f) { return f.has(c); });
}

namespace {

FontBytesReader& cjkFallbackReader() {
  static FontBytesReader reader;
  return reader;
}

}  // namespace

void setCjkFallbackFontReader(FontBytesReader read) { cjkFallbackReader() = std::move(read); }

assets::Bytes cjkFallbackFont() {
  static const std::vector<unsigned char> font = [] {
    std::vector<unsigned char> bytes;
    if (cjkFallbackReader()) bytes = cjkFallbackReader()();
    // Only a face the baker can read is offered.
    if (!FaceInfo(bytes).ready) bytes.clear();
    return bytes;
  }();
  return font;
}

FontSet buildFonts(ImFontAtlas& atlas, float scale) {
  const std::vector<char32_t> extra = glyphCoverage().takeForBake();
  return buildFonts(atlas, scale, extra);
}

FontSet buildFonts(ImFontAtlas& atlas, float scale, std::span<const char32_t> extra) {
  FontSet set;
  set.scale_ = scale;
  // Kept until the next bake: the atlas refers to the ranges until it is
  // emptied.
  static TextRanges text({});
  text = TextRanges(extra);
  atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  for (std::size_t i = 0; i < FontSet::kSizes.size(); ++i) {
    const float s = FontSet::kSizes[i];
    set.regular_[i] = addFace(atlas, assets::interRegular(), assets::dejavuSans(), s, scale, true, text);
  }
  for (std::size_t i = 0; i < FontSet::kSizes.size(); ++i) {
    const float s = FontSet::kSizes[i];
    if (strongSize(s))
      set.strong_[i] = addFace(atlas, assets::interBold(), assets::dejavuSansBold(), s, scale, true, text);
    if (monoSize(s))
      set.mono_[i] = addFace(atlas, assets::hackRegular(), assets::dejavuSansMono(), s, scale, false, text);
  }
  set.display_ =
      addSource(atlas, assets::audiowideRegular(), 20.0f * scale, ImFontConfig(), atlas.GetGlyphRangesDefault());
  // The header's stand-in for a missing logo is "☀️" at 34 points: give
  // the emoji variation selector an empty, zero-advance glyph there so it
  // draws nothing (only there: its index would reach U+FE0F).
  atlas.AddCustomRectFontGlyph(set.regular_[nearestIndex(34)], 0xFE0F, 1, 1, 0.0f);
  releaseFontData(atlas);
  atlas.Build();
  for (ImFont* font : atlas.Fonts) useBoxAsFallback(font);
  return set;
}

ImFont* FontSet::get(FontStyle style, float size) const {
  if (style == FontStyle::Display && display_) return display_;
  const std::size_t i = nearestIndex(size);
  auto pick = [&](const std::array<ImFont*, kSizes.size()>& faces) -> ImFont* {
    if (faces[i]) return faces[i];
    // nearest baked size of that face
    ImFont* best = nullptr;
    float dist = 1e9f;
    for (std::size_t k = 0; k < kSizes.size(); ++k) {
      if (faces[k] && std::fabs(kSizes[k] - size) < dist) {
        dist = std::fabs(kSizes[k] - size);
        best = faces[k];
      }
    }
    return best;
  };
  ImFont* f = nullptr;
  if (style == FontStyle::Strong) f = pick(strong_);
  if (style == FontStyle::Mono) f = pick(mono_);
  return f ? f : regular_[i];
}

void prepareFonts(ImFontAtlas& atlas, float scale) {
  atlas.Clear();
  const FontSet set = buildFonts(atlas, scale);
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  atlas.GetTexDataAsAlpha8(&pixels, &w, &h);  // the form the shell uploads
  setCurrentFonts(set);
}

assets::Bytes iconFont() {
  static const std::vector<unsigned char> font = remapIconFont(assets::phosphorRegular());
  return font;
}

const FontSet& currentFonts() { return g_fonts; }
void setCurrentFonts(const FontSet& fonts) { g_fonts = fonts; }

}  // namespace quelmira
