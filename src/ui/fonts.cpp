#include "ui/fonts.hpp"

#include <imgui.h>

#include <cmath>

#include "ui/assets.hpp"
#include "ui/icons.hpp"

namespace quelmira {

namespace icon {
std::span<const char32_t> usedCodePoints() {
  static constexpr char32_t points[] = {
      0xE036, 0xE06C, 0xE094, 0xE096, 0xE0D4, 0xE136, 0xE13C, 0xE150, 0xE182, 0xE184, 0xE19A,
      0xE1AA, 0xE1CA, 0xE1DE, 0xE23A, 0xE248, 0xE24A, 0xE256, 0xE25A, 0xE25E, 0xE270, 0xE27E,
      0xE288, 0xE292, 0xE29E, 0xE2A0, 0xE2B4, 0xE2CE, 0xE2DE, 0xE30C, 0xE330, 0xE3D0, 0xE3D4,
      0xE3FE, 0xE432, 0xE46C, 0xE472, 0xE478, 0xE47E, 0xE4A6, 0xE4E0, 0xE4E2, 0xE4F8, 0xE560,
      0xE610, 0xE66A, 0xE6A2, 0xE710, 0xEADC, 0xEAE8};
  return points;
}
}  // namespace icon

namespace {

FontSet g_fonts;

// Sizes each face is baked at: the strong and monospace faces only where a
// label uses them, the largest sizes only for icons, digits and headings.
constexpr bool strongSize(float s) {
  return s == 9 || s == 10 || s == 11 || s == 11.5f || s == 12 || s == 12.5f || s == 13 || s == 14 || s == 14.5f ||
         s == 15.5f || s == 16 || s == 18;
}
constexpr bool monoSize(float s) { return s == 9 || s == 9.5f || s == 10 || s == 10.5f || s == 11 || s == 11.5f; }

// Symbols the labels use beyond Latin-1; the text face lacks a few, so
// they come from the fallback face merged after it.
constexpr ImWchar kSymbolRanges[] = {
    0x0020, 0x00FF,  // Basic Latin + Latin-1
    0x2013, 0x2014,  // dashes
    0x2022, 0x2022,  // •
    0x2026, 0x2026,  // …
    0x2192, 0x2192,  // →
    0x25CF, 0x25CF,  // ●
    0x2600, 0x2600,  // ☀
    0x2713, 0x2713,  // ✓
    0x2715, 0x2715,  // ✕
    0xFFFD, 0xFFFD,  // replacement character
    0,
};

// Icon and heading sizes carry only Basic Latin besides the icons.
constexpr ImWchar kLargeRanges[] = {0x0020, 0x007E, 0x2022, 0x2022, 0x25CF, 0x25CF, 0x2600, 0x2600, 0x2715, 0x2715, 0};

const ImWchar* iconRanges() {
  static ImVector<ImWchar> ranges = [] {
    ImFontGlyphRangesBuilder builder;
    for (char32_t cp : icon::usedCodePoints()) builder.AddChar(static_cast<ImWchar>(cp));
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

// One face at `size` points, baked at `scale` pixels per point. Dense
// screens need no horizontal oversampling (and it would double the atlas).
ImFont* addFace(ImFontAtlas& atlas, assets::Bytes main, assets::Bytes fallback, float size, float scale, bool icons) {
  ImFontConfig cfg;
  cfg.OversampleH = scale >= 2.0f ? 1 : 2;
  cfg.OversampleV = 1;
  const ImWchar* ranges = size >= 18 ? kLargeRanges : kSymbolRanges;
  const float pixels = size * scale;
  ImFont* font = addSource(atlas, main, pixels, cfg, ranges);
  ImFontConfig merge = cfg;
  merge.MergeMode = true;
  addSource(atlas, fallback, pixels, merge, ranges);
  if (icons) {
    ImFontConfig icon_cfg = merge;
    icon_cfg.OversampleH = 1;
    icon_cfg.GlyphMinAdvanceX = pixels;  // icons keep a square cell
    addSource(atlas, assets::phosphorRegular(), pixels, icon_cfg, iconRanges());
  }
  return font;
}

std::size_t nearestIndex(float size) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < FontSet::kSizes.size(); ++i) {
    if (std::fabs(FontSet::kSizes[i] - size) < std::fabs(FontSet::kSizes[best] - size)) best = i;
  }
  return best;
}

}  // namespace

FontSet buildFonts(ImFontAtlas& atlas, float scale) {
  FontSet set;
  set.scale_ = scale;
  atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  for (std::size_t i = 0; i < FontSet::kSizes.size(); ++i) {
    const float s = FontSet::kSizes[i];
    set.regular_[i] = addFace(atlas, assets::interRegular(), assets::dejavuSans(), s, scale, true);
  }
  for (std::size_t i = 0; i < FontSet::kSizes.size(); ++i) {
    const float s = FontSet::kSizes[i];
    if (strongSize(s)) set.strong_[i] = addFace(atlas, assets::interBold(), assets::dejavuSansBold(), s, scale, true);
    if (monoSize(s)) set.mono_[i] = addFace(atlas, assets::hackRegular(), assets::dejavuSansMono(), s, scale, false);
  }
  set.display_ =
      addSource(atlas, assets::audiowideRegular(), 20.0f * scale, ImFontConfig(), atlas.GetGlyphRangesDefault());
  // The header's stand-in for a missing logo is "☀️": give the emoji
  // variation selector an empty, zero-advance glyph so it draws nothing.
  for (ImFont* f : set.regular_) atlas.AddCustomRectFontGlyph(f, 0xFE0F, 1, 1, 0.0f);
  releaseFontData(atlas);
  atlas.Build();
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

const FontSet& currentFonts() { return g_fonts; }
void setCurrentFonts(const FontSet& fonts) { g_fonts = fonts; }

}  // namespace quelmira
