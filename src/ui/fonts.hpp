#pragma once
// The fonts baked into the one shared font atlas: a proportional text face
// (with a symbol fallback and the icon font appended), its strong variant,
// a monospace face and the display face of the header wordmark. The faces
// are baked at their point sizes times the scale factor (pixels per point),
// so that text is drawn at the atlas's own resolution.

#include <array>
#include <span>

struct ImFont;
struct ImFontAtlas;

namespace quelmira {

enum class FontStyle { Regular, Strong, Mono, Display };

class FontSet {
 public:
  // The sizes every label picks from: 9 to 16 in half points, then the
  // icon and heading sizes.
  static constexpr std::array<float, 21> kSizes = {9,  9.5,  10, 10.5, 11, 11.5, 12, 12.5, 13, 13.5, 14,
                                                   14.5, 15, 15.5, 16, 18, 20, 22, 24, 34, 36};

  // The baked font nearest to the request in points (falls back to
  // Regular).
  ImFont* get(FontStyle style, float size) const;
  bool empty() const { return regular_[0] == nullptr; }
  // Pixels per point the faces were baked for.
  float scale() const { return scale_; }

 private:
  friend FontSet buildFonts(ImFontAtlas& atlas, float scale);
  std::array<ImFont*, kSizes.size()> regular_{};
  std::array<ImFont*, kSizes.size()> strong_{};
  std::array<ImFont*, kSizes.size()> mono_{};
  ImFont* display_ = nullptr;
  float scale_ = 1.0f;
};

// Adds every font at `scale` pixels per point to the atlas and builds it
// (no GPU upload).
FontSet buildFonts(ImFontAtlas& atlas, float scale = 1.0f);

// Empties `atlas`, builds the fonts into it, prepares its texture data and
// makes them the current fonts. Safe to run on a thread other than the GUI
// thread while nothing else uses the atlas.
void prepareFonts(ImFontAtlas& atlas, float scale = 1.0f);

// The icon font as the atlas loads it: each glyph of icon::kGlyphs at its
// label code point (see ui/icons.hpp). Made once per process.
std::span<const unsigned char> iconFont();

// The fonts the widgets draw with; set once when the atlas is built.
const FontSet& currentFonts();
void setCurrentFonts(const FontSet& fonts);

}  // namespace quelmira
