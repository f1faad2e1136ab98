#pragma once
// The fonts baked into the one shared font atlas: a proportional text face
// (with a symbol fallback and the icon font appended), its strong variant,
// a monospace face and the display face of the header wordmark. The faces
// are baked at their point sizes times the scale factor (pixels per point),
// so that text is drawn at the atlas's own resolution.
//
// Beyond Latin-1 and the labels' symbols, the text faces carry only the
// characters the window's own texts use (job names, paths, remote names,
// log lines, typed input): the application notes those texts as they
// arrive (noteText), and when one brings a character the atlas lacks, the
// fonts are baked anew before the next frame. Latin Extended, Greek,
// Cyrillic, punctuation and currency signs come from the embedded faces;
// Chinese, Japanese and Korean from a system font whose bytes the
// application's reader (setCjkFallbackFontReader) gives on first need. A
// character no face has draws as a box (U+25A1).

#include <array>
#include <functional>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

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
  friend FontSet buildFonts(ImFontAtlas& atlas, float scale, std::span<const char32_t> extra);
  std::array<ImFont*, kSizes.size()> regular_{};
  std::array<ImFont*, kSizes.size()> strong_{};
  std::array<ImFont*, kSizes.size()> mono_{};
  ImFont* display_ = nullptr;
  float scale_ = 1.0f;
};

// The characters beyond the always-baked ones that texts shown in the
// window use, and which of them the atlas holds.
class GlyphCoverage {
 public:
  // Whether some face can draw a code point.
  using Drawable = std::function<bool(char32_t)>;
  explicit GlyphCoverage(Drawable drawable);
  // Notes the characters of a UTF-8 text (invalid sequences are skipped).
  // A text of plain ASCII costs one pass over its bytes. True when it
  // brought a drawable character not noted before.
  bool noteText(std::string_view text);
  // True when a noted character is not in the atlas yet.
  bool rebakeWanted() const;
  // Every noted drawable character, in order, for a bake of the atlas:
  // from then on they count as baked.
  std::vector<char32_t> takeForBake();

 private:
  bool noteCodePoint(char32_t c);
  Drawable drawable_;
  mutable std::mutex mutex_;
  std::vector<bool> seen_;        // per code point of the Basic Multilingual Plane
  std::vector<char32_t> noted_;   // drawable, sorted
  std::size_t baked_ = 0;         // how many of noted_ the last bake took
};

// The process's coverage, for the one atlas the windows share.
GlyphCoverage& glyphCoverage();
// Shorthand for glyphCoverage().noteText.
inline bool noteText(std::string_view text) { return glyphCoverage().noteText(text); }

// Whether an embedded face, or for Chinese, Japanese and Korean the
// system's fallback face, has the character.
bool anyFaceDraws(char32_t c);
// Gives the bytes of a font file; empty when there is none.
using FontBytesReader = std::function<std::vector<unsigned char>()>;
// Where the fallback face for Chinese, Japanese and Korean comes from; set
// before the fonts are first baked (without it there is no such face).
void setCjkFallbackFontReader(FontBytesReader read);
// The fallback face for Chinese, Japanese and Korean, asked of the reader
// on first use; empty when it gives none or one the baker cannot read.
std::span<const unsigned char> cjkFallbackFont();

// Adds every font at `scale` pixels per point to the atlas and builds it
// (no GPU upload), with the characters of glyphCoverage() noted so far.
FontSet buildFonts(ImFontAtlas& atlas, float scale = 1.0f);
// The same with the given characters beyond the always-baked ones.
FontSet buildFonts(ImFontAtlas& atlas, float scale, std::span<const char32_t> extra);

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
