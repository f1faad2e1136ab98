#pragma once
// The icon font's glyphs used by the windows, as UTF-8 text ready to be
// placed in a label.
//
// The font keeps its glyphs in the Private Use Area (U+E000 and up), but
// every font in the atlas carries a glyph index as long as its highest code
// point, which there would be 65 000 entries per font, rebuilt whenever the
// fonts are baked for another scale. So the labels reach each icon through
// a control character instead (C0 or C1, which no label shows as a glyph of
// its own), and the atlas loads the icon font with a character map of its
// own that puts the glyphs there (see iconFont in ui/fonts.hpp). Never the
// characters the text layout acts on (tab, line feed, carriage return) nor
// U+0085, which the atlas would take for an ellipsis.

#include <array>
#include <cstddef>
#include <iterator>

namespace quelmira::icon {

// One glyph: the code point labels use for it, and its own code point in
// the icon font (Phosphor).
struct Glyph {
  char32_t label;
  char32_t font;
};

inline constexpr Glyph kGlyphs[] = {
    {0x01, 0xE036},  // arrow-circle-up
    {0x02, 0xE06C},  // arrow-right
    {0x03, 0xE094},  // arrows-clockwise
    {0x04, 0xE096},  // arrow-counter-clockwise
    {0x05, 0xE0D4},  // eye-slash
    {0x06, 0xE136},  // caret-down
    {0x07, 0xE13C},  // caret-up
    {0x08, 0xE150},  // chart-bar
    {0x0B, 0xE182},  // check
    {0x0C, 0xE184},  // check-circle
    {0x0E, 0xE19A},  // clock
    {0x0F, 0xE1AA},  // cloud
    {0x10, 0xE1CA},  // copy mode of the job editor
    {0x11, 0xE1DE},  // large files
    {0x12, 0xE23A},  // file
    {0x13, 0xE248},  // save
    {0x14, 0xE24A},  // local folder
    {0x15, 0xE256},  // database
    {0x16, 0xE25A},  // copy
    {0x17, 0xE25E},  // remote path
    {0x18, 0xE270},  // gear
    {0x19, 0xE27E},  // command
    {0x1A, 0xE288},  // browser
    {0x1B, 0xE292},  // Google Drive
    {0x1C, 0xE29E},  // folder
    {0x1D, 0xE2A0},  // storage
    {0x1E, 0xE2B4},  // transfer
    {0x1F, 0xE2CE},  // info
    {0x7F, 0xE2DE},  // gauge
    {0x80, 0xE30C},  // magnifying-glass
    {0x81, 0xE330},  // moon
    {0x82, 0xE3D0},  // play
    {0x83, 0xE3D4},  // plus
    {0x84, 0xE3FE},  // download-simple
    {0x86, 0xE432},  // sliders
    {0x87, 0xE46C},  // stop
    {0x88, 0xE472},  // sun
    {0x89, 0xE478},  // tag
    {0x8A, 0xE47E},  // flag
    {0x8B, 0xE4A6},  // trash
    {0x8C, 0xE4E0},  // warning-circle
    {0x8D, 0xE4E2},  // warning
    {0x8E, 0xE4F8},  // x-circle
    {0x8F, 0xE560},  // circle-half
    {0x90, 0xE610},  // cpu
    {0x91, 0xE66A},  // spinner
    {0x92, 0xE6A2},  // rocket-launch
    {0x93, 0xE710},  // small files
    {0x94, 0xEADC},  // notes
    {0x95, 0xEAE8},  // terminal
};

// Whether labels may use `c` for an icon (see the top of this file).
constexpr bool usableLabelCodePoint(char32_t c) {
  const bool c0 = c >= 0x01 && c <= 0x1F && c != U'\t' && c != U'\n' && c != U'\r';
  const bool c1 = c >= 0x7F && c <= 0x9F && c != 0x85;
  return c0 || c1;
}

namespace detail {

constexpr bool glyphsAreSound() {
  for (std::size_t i = 0; i < std::size(kGlyphs); ++i) {
    if (!usableLabelCodePoint(kGlyphs[i].label) || kGlyphs[i].font < 0xE000) return false;
    for (std::size_t k = 0; k < i; ++k) {
      if (kGlyphs[k].label >= kGlyphs[i].label || kGlyphs[k].font == kGlyphs[i].font) return false;
    }
  }
  return true;
}
static_assert(glyphsAreSound(), "icon label code points: usable, ascending, each font glyph once");

struct Utf8 {
  char bytes[3];
};

inline constexpr auto kTexts = [] {
  std::array<Utf8, std::size(kGlyphs)> texts{};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const char32_t c = kGlyphs[i].label;
    if (c < 0x80) {
      texts[i] = Utf8{{static_cast<char>(c), 0, 0}};
    } else {
      texts[i] = Utf8{{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F)), 0}};
    }
  }
  return texts;
}();

// The label text of the icon font's glyph at `font`; a glyph missing from
// kGlyphs stops the build.
consteval const char* text(char32_t font) {
  for (std::size_t i = 0; i < std::size(kGlyphs); ++i) {
    if (kGlyphs[i].font == font) return kTexts[i].bytes;
  }
  throw "icon glyph missing from kGlyphs";
}

}  // namespace detail

inline constexpr const char* ArrowRight = detail::text(0xE06C);
inline constexpr const char* ArrowsClockwise = detail::text(0xE094);
inline constexpr const char* CaretDown = detail::text(0xE136);
inline constexpr const char* CaretUp = detail::text(0xE13C);
inline constexpr const char* ChartBar = detail::text(0xE150);
inline constexpr const char* CheckCircle = detail::text(0xE184);
inline constexpr const char* Clock = detail::text(0xE19A);
inline constexpr const char* Cloud = detail::text(0xE1AA);
inline constexpr const char* Database = detail::text(0xE256);
inline constexpr const char* Copy = detail::text(0xE25A);
inline constexpr const char* Gear = detail::text(0xE270);
inline constexpr const char* Folder = detail::text(0xE29E);
inline constexpr const char* Transfer = detail::text(0xE2B4);
inline constexpr const char* Gauge = detail::text(0xE2DE);
inline constexpr const char* MagnifyingGlass = detail::text(0xE30C);
inline constexpr const char* Moon = detail::text(0xE330);
inline constexpr const char* Play = detail::text(0xE3D0);
inline constexpr const char* Plus = detail::text(0xE3D4);
inline constexpr const char* Stop = detail::text(0xE46C);
inline constexpr const char* Sun = detail::text(0xE472);
inline constexpr const char* Trash = detail::text(0xE4A6);
inline constexpr const char* Warning = detail::text(0xE4E2);
inline constexpr const char* XCircle = detail::text(0xE4F8);
inline constexpr const char* CircleHalf = detail::text(0xE560);
inline constexpr const char* Cpu = detail::text(0xE610);
inline constexpr const char* Terminal = detail::text(0xEAE8);

// Settings and update windows.
inline constexpr const char* ArrowCounterClockwise = detail::text(0xE096);
inline constexpr const char* ArrowCircleUp = detail::text(0xE036);
inline constexpr const char* EyeSlash = detail::text(0xE0D4);
inline constexpr const char* Check = detail::text(0xE182);
inline constexpr const char* FileLarge = detail::text(0xE1DE);
inline constexpr const char* Info = detail::text(0xE2CE);
inline constexpr const char* DownloadSimple = detail::text(0xE3FE);
inline constexpr const char* Sliders = detail::text(0xE432);
inline constexpr const char* Flag = detail::text(0xE47E);
inline constexpr const char* WarningCircle = detail::text(0xE4E0);
inline constexpr const char* RocketLaunch = detail::text(0xE6A2);
inline constexpr const char* FilesSmall = detail::text(0xE710);
inline constexpr const char* Notes = detail::text(0xEADC);

// Job editor.
inline constexpr const char* Tag = detail::text(0xE478);
inline constexpr const char* LocalFolder = detail::text(0xE24A);
inline constexpr const char* RemotePath = detail::text(0xE25E);
inline constexpr const char* Command = detail::text(0xE27E);
inline constexpr const char* CopyMode = detail::text(0xE1CA);
inline constexpr const char* Save = detail::text(0xE248);

// Remotes window.
inline constexpr const char* Drive = detail::text(0xE292);
inline constexpr const char* Storage = detail::text(0xE2A0);
inline constexpr const char* File = detail::text(0xE23A);
inline constexpr const char* Spinner = detail::text(0xE66A);
inline constexpr const char* Browser = detail::text(0xE288);

}  // namespace quelmira::icon
