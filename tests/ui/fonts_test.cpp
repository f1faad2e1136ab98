// Characters beyond Latin-1 in the texts the window shows: noted, baked on
// demand, and a box for what no face has.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <string_view>
#include <vector>

#include "ui/fonts.hpp"

namespace quelmira {
namespace {

// Names as users give them: Brazilian curly quotes and dash, Polish,
// Turkish, Czech, Russian, Greek, the euro, Japanese, Chinese and Korean.
const std::string kNames[] = {
    "“Relatório — 2026” ção Łódź 東京", "Москва", "İstanbul ş ž ć €", "Αθήνα", "写真 ひらがな カタカナ 한국어",
};

std::vector<char32_t> codePoints(std::string_view text) {
  std::vector<char32_t> out;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    unsigned int c = 0;
    p += ImTextCharFromUtf8(&c, p, end);
    out.push_back(c);
  }
  return out;
}

bool isCjkSample(char32_t c) { return c >= 0x3000; }

struct Baked {
  ImFontAtlas atlas;
  FontSet fonts;
  explicit Baked(std::span<const char32_t> extra) { fonts = buildFonts(atlas, 1.0f, extra); }
};

std::vector<char32_t> notedFrom(std::span<const std::string> texts) {
  GlyphCoverage coverage(anyFaceDraws);
  for (const std::string& t : texts) coverage.noteText(t);
  return coverage.takeForBake();
}

// Every character of the names has a glyph of its own at every text size
// and style once the coverage noted them; the Chinese, Japanese and Korean
// ones when the system's fallback face is installed, the box otherwise.
TEST(GlyphCoverage, NotedNamesDrawEveryCharacterAfterTheBake) {
  const std::vector<char32_t> extra = notedFrom(kNames);
  Baked baked(extra);
  const bool cjk_face = !cjkFallbackFont().empty();
  for (float size : {9.0f, 10.5f, 12.0f, 13.0f, 14.0f, 16.0f}) {
    for (FontStyle style : {FontStyle::Regular, FontStyle::Strong, FontStyle::Mono}) {
      ImFont* font = baked.fonts.get(style, size);
      const ImFontGlyph* box = font->FindGlyphNoFallback(0x25A1);
      ASSERT_NE(box, nullptr);
      for (const std::string& name : kNames) {
        for (char32_t c : codePoints(name)) {
          const ImFontGlyph* glyph = font->FindGlyph(static_cast<ImWchar>(c));
          const bool expected = !isCjkSample(c) || cjk_face;
          EXPECT_EQ(glyph != box, expected) << size << " U+" << std::hex << +c;
          EXPECT_NE(glyph, font->FindGlyphNoFallback('?')) << size << " U+" << std::hex << +c;
        }
      }
    }
  }
}

// Without a noted text the atlas keeps only the always-baked characters:
// a name's Cyrillic draws as the box until it is noted.
TEST(GlyphCoverage, UnnotedCharactersDrawAsTheBox) {
  Baked baked({});
  ImFont* font = baked.fonts.get(FontStyle::Regular, 12);
  EXPECT_EQ(font->FindGlyph(U'М'), font->FindGlyphNoFallback(0x25A1));
  EXPECT_NE(font->FindGlyph(U'ç'), font->FindGlyphNoFallback(0x25A1));
}

// A character no face has, one beyond the toolkit's 16 bits (U+10FFFD
// arrives as U+FFFD) and invalid UTF-8 draw as the box at every size,
// never as "?".
TEST(GlyphCoverage, CharactersNoFaceHasDrawAsTheBox) {
  const std::string texts[] = {"\xcd\xb8", "\xf4\x8f\xbf\xbd", "\xff"};  // U+0378 (unassigned), U+10FFFD
  const std::vector<char32_t> extra = notedFrom(texts);
  EXPECT_TRUE(extra.empty());
  Baked baked(extra);
  for (ImFont* font : baked.atlas.Fonts) {
    if (font == baked.fonts.get(FontStyle::Display, 20)) continue;  // the wordmark's face
    const ImFontGlyph* box = font->FindGlyphNoFallback(0x25A1);
    ASSERT_NE(box, nullptr) << font->GetDebugName();
    for (const std::string& text : texts) {
      for (char32_t c : codePoints(text)) EXPECT_EQ(font->FindGlyph(static_cast<ImWchar>(c)), box) << std::hex << +c;
    }
    EXPECT_GT(box->X1 - box->X0, 0.0f);  // visible
  }
}

// A burst of new texts wants one bake; texts whose characters are known,
// plain ASCII and Latin-1 want none, and the faces are asked about each
// character once.
TEST(GlyphCoverage, NewCharactersWantOneBakeAndKnownOnesNone) {
  std::vector<char32_t> asked;
  GlyphCoverage coverage([&](char32_t c) {
    asked.push_back(c);
    return anyFaceDraws(c);
  });
  EXPECT_FALSE(coverage.noteText("Fotos da família, 2026 (cópia)"));
  EXPECT_FALSE(coverage.rebakeWanted());
  EXPECT_TRUE(asked.empty());

  EXPECT_TRUE(coverage.noteText("“Relatório — 2026”"));
  EXPECT_TRUE(coverage.noteText("Москва"));
  EXPECT_FALSE(coverage.noteText("Москва / “Relatório”"));
  EXPECT_TRUE(coverage.rebakeWanted());
  const std::size_t asked_in_burst = asked.size();

  const std::vector<char32_t> baked = coverage.takeForBake();
  EXPECT_EQ(baked, (std::vector<char32_t>{U'М', U'а', U'в', U'к', U'о', U'с', U'“', U'”'}));
  EXPECT_FALSE(coverage.rebakeWanted());
  EXPECT_FALSE(coverage.noteText("“Москва”"));
  EXPECT_FALSE(coverage.noteText("\xcd\xb8 \xf4\x8f\xbf\xbd caf\xc3"));  // nothing drawable, invalid bytes
  EXPECT_FALSE(coverage.noteText("\xcd\xb8"));
  EXPECT_FALSE(coverage.rebakeWanted());
  EXPECT_EQ(asked.size(), asked_in_burst + 1);  // U+0378, once

  EXPECT_TRUE(coverage.noteText("Łódź"));
  EXPECT_TRUE(coverage.rebakeWanted());
}

}  // namespace
}  // namespace quelmira
