/*
 * Checks the fonts and the shared widgets against real ImGui frames. The font tests ask the baked
 * fonts for particular glyphs and read the icon font's character map directly through
 * stb_truetype. The widget tests put their drawing code in one plain window through inWindow().
 * The driver runs that code again on each frame, and clicks, typing or mouse drags change the
 * local variables it captured, which the tests then read.
 */
#include <gtest/gtest.h>

#include <stb_truetype.h>

#include <array>
#include <string>
#include <string_view>

#include "ui/assets.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"
#include "ui_driver.hpp"

namespace quelmira::ui {
namespace {

// Draws `body` in a plain window filling the display.
void inWindow(testing::UiDriver& driver, std::function<void()> body) {
  // The closure owns the body because later frames call it after inWindow() has returned.
  // Variables that a test's body captures by reference have to live as long as frames are run.
  driver.setBody([body = std::move(body)] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(650, 580));
    ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
    body();
    ImGui::End();
  });
  driver.frames(2);
}

TEST(Fonts, EveryCharacterTheLabelsUseHasAGlyph) {
  testing::UiDriver driver;
  const char32_t text_chars[] = {U'●', U'✕', U'✓', U'•', U'☀', U'→', U'ã', U'ç', U'Ú', U'õ', U'Ê'};
  for (float size : {9.0f, 11.0f, 12.5f, 14.0f, 16.0f}) {
    for (FontStyle style : {FontStyle::Regular, FontStyle::Strong}) {
      ImFont* font = currentFonts().get(style, size);
      ASSERT_NE(font, nullptr);
      // FindGlyphNoFallback returns null for a missing character, where FindGlyph would hand back
      // the fallback glyph and hide the gap.
      for (char32_t c : text_chars)
        EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr) << size << " U+" << std::hex << +c;
      for (const icon::Glyph& g : icon::kGlyphs)
        EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(g.label)), nullptr) << size << " U+" << std::hex << +g.label;
      // A character no face has (text with invalid UTF-8 shows U+FFFD)
      // draws as a box.
      EXPECT_EQ(font->FindGlyph(0xFFFD), font->FindGlyphNoFallback(0x25A1));
    }
  }
  EXPECT_NE(currentFonts().get(FontStyle::Regular, 34)->FindGlyphNoFallback(U'☀'), nullptr);
  EXPECT_NE(currentFonts().get(FontStyle::Mono, 11)->FindGlyphNoFallback(U'ç'), nullptr);
  // The display style must be a font of its own, not the regular one under another name.
  EXPECT_NE(currentFonts().get(FontStyle::Display, 20), currentFonts().get(FontStyle::Regular, 20));
  EXPECT_FLOAT_EQ(currentFonts().get(FontStyle::Regular, 15.5f)->FontSize, 15.5f);
}

// The icon and heading sizes carry only what is drawn there: icons, the
// preview's counts ("1.234") and the wordmark in its own face.
TEST(Fonts, LargeSizesHaveTheGlyphsDrawnAtThem) {
  testing::UiDriver driver;
  for (float size : {18.0f, 20.0f, 22.0f, 24.0f, 34.0f, 36.0f}) {
    ImFont* font = currentFonts().get(FontStyle::Regular, size);
    for (const icon::Glyph& g : icon::kGlyphs)
      EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(g.label)), nullptr) << size << " U+" << std::hex << +g.label;
    EXPECT_EQ(font->FindGlyph(0xFFFD), font->FindGlyphNoFallback(0x25A1)) << size;
    for (char c : std::string_view("0123456789."))
      EXPECT_NE(currentFonts().get(FontStyle::Strong, size)->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
          << size << " " << c;
  }
  for (char c : std::string_view("QUELMIRA Backup Utility"))
    EXPECT_NE(currentFonts().get(FontStyle::Display, 20)->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr) << c;
}

// Each icon label reaches the icon font's own glyph, and nothing else
// does.
TEST(Fonts, IconFontMapsEachLabelCodePointToItsGlyph) {
  const auto original = assets::phosphorRegular();
  const auto remapped = iconFont();
  // stb_truetype keeps pointers into the font data instead of copying it, so both buffers must
  // outlive these two structs.
  stbtt_fontinfo before{}, after{};
  ASSERT_TRUE(stbtt_InitFont(&before, original.data(), 0));
  ASSERT_TRUE(stbtt_InitFont(&after, remapped.data(), 0));
  for (const icon::Glyph& g : icon::kGlyphs) {
    // g.font is the character in the untouched font and g.label the one that labels use; both have
    // to lead to the same glyph. Index 0 means that the font has no glyph for a character, so it
    // must not count as a match.
    const int glyph = stbtt_FindGlyphIndex(&before, static_cast<int>(g.font));
    EXPECT_NE(glyph, 0) << std::hex << +g.font;
    EXPECT_EQ(stbtt_FindGlyphIndex(&after, static_cast<int>(g.label)), glyph) << std::hex << +g.label;
  }
  for (int other : {0x00, 0x09, 0x0A, 0x20, 0x41, 0x85, 0x9F, 0xE036, 0xFFFF})
    EXPECT_EQ(stbtt_FindGlyphIndex(&after, other), 0) << std::hex << other;
}

// Every font's glyph index ends at its highest character (U+2715 "✕"), so
// that baking for a new scale stays cheap; the 34-point face alone also
// carries the emoji variation selector of the header's logo stand-in.
TEST(Fonts, GlyphIndexesEndBelowThePrivateUseArea) {
  testing::UiDriver driver;
  ImFont* heading = currentFonts().get(FontStyle::Regular, 34);
  for (ImFont* font : ImGui::GetIO().Fonts->Fonts) {
    // The lookup table is indexed by character and so has one slot more than its highest one:
    // 0x2715 + 1 = 0x2716. By the same count the heading font may reach U+FE0F and no further.
    if (font != heading) {
      EXPECT_LE(font->IndexLookup.Size, 0x2716) << font->GetDebugName();
    }
  }
  EXPECT_LE(heading->IndexLookup.Size, 0xFE10);
}

// Control characters and invalid UTF-8 in outside text (a file name, a
// line from rclone) draw as something, never break the frame.
TEST(Fonts, ControlCharactersAndInvalidUtf8Draw) {
  testing::UiDriver driver;
  // Covers control characters, a two-byte sequence cut short, bytes that cannot occur in UTF-8, a
  // four-byte character and U+FFFD itself.
  const std::string texts[] = {"a\x01b\x1f\x7f", "caf\xc3", "\xff\xfe nome \xc2\x85 \xc2\x9f", "\xf0\x9f\x98\x80 \xef\xbf\xbd"};
  inWindow(driver, [&] {
    for (const std::string& text : texts) {
      Label(text, 12, fixed::text_main);
      Label(text, 10, fixed::text_main, FontStyle::Mono);
    }
  });
  for (const std::string& text : texts) {
    EXPECT_TRUE(driver.has(text));
    EXPECT_GT(labelSize(text, 12).x, 0.0f);
  }
}

TEST(Widgets, PremultipliedStrokeOverTheBody) {
  // The stroke's colour is added in full and the body in the share that alpha leaves free. Alpha
  // 0x5A is 90 of 255, so about 65% of the body comes through, and green goes from 180 to 192. At
  // alpha 0xFF nothing of the body remains.
  EXPECT_EQ(premultipliedOver(Colour::rgbaHex(0x00B4D85A), fixed::window_body), Colour::rgb(0x09C0E9));
  EXPECT_EQ(premultipliedOver(Colour::rgbaHex(0x102030FF), fixed::window_body), Colour::rgb(0x102030));
}

TEST(Widgets, HeaderCloseAndActionBarButtonsReportClicks) {
  testing::UiDriver driver;
  bool closed = false;
  int clicked = -1;
  const std::array<ActionButton, 2> buttons = {ActionButton{"Salvar", true, ImVec2(125, 32)},
                                               ActionButton{"Cancelar", false, ImVec2(85, 32)}};
  inWindow(driver, [&] {
    if (WindowHeader(icon::Gear, "Configurações", "GLOBAL", "Preferências")) closed = true;
    WindowBodyLayout([] {}, [&] {
      const int i = ActionBar("Pronto", buttons);
      // ActionBar gives a negative value on frames without a click; storing it would wipe out the
      // index caught earlier.
      if (i >= 0) clicked = i;
    });
  });
  const auto* save = driver.find("Salvar");
  const auto* cancel = driver.find("Cancelar");
  ASSERT_TRUE(save && cancel);
  EXPECT_GT(save->min_x, cancel->max_x);  // the first button is the rightmost
  EXPECT_GT(save->min_y, 500);            // the bar sits at the bottom
  ASSERT_TRUE(driver.click("Cancelar"));
  EXPECT_EQ(clicked, 1);
  ASSERT_TRUE(driver.click("✕"));
  EXPECT_TRUE(closed);
}

TEST(Widgets, CardsHeadersAndFieldsChangeTheirValues) {
  testing::UiDriver driver;
  int selected = 0;
  bool expanded = false;
  std::string text;
  inWindow(driver, [&] {
    for (int i = 0; i < 2; ++i) {
      ImGui::PushID(i);
      // The card just reports the click. The caller changes `selected`, and the card is drawn as
      // chosen from the next frame on.
      if (SelectionCard(i == 0 ? "card_copy" : "card_sync", selected == i, fixed::cyan, fixed::card_selected_cyan, 10,
                        [&] { Label(i == 0 ? "Cópia" : "Sincronização", 12, fixed::card_title); }))
        selected = i;
      ImGui::PopID();
    }
    // Unlike the card, the header flips the flag it is given, so a second click folds it again.
    CollapsibleHeader("advanced_header", icon::Gear, "Avançado", "3 opções", expanded);
    InputBox("job_name", icon::Folder, 13, "Nome da tarefa", text, 0);
  });
  ASSERT_TRUE(driver.click("card_sync"));
  EXPECT_EQ(selected, 1);
  ASSERT_TRUE(driver.click("advanced_header"));
  EXPECT_TRUE(expanded);
  ASSERT_TRUE(driver.click("advanced_header"));
  EXPECT_FALSE(expanded);
  ASSERT_TRUE(driver.type("job_name", "Fotos ção"));
  EXPECT_EQ(text, "Fotos ção");
}

TEST(Widgets, SelectBoxWritesThePickedValue) {
  testing::UiDriver driver;
  const std::array<SelectOption<unsigned>, 3> options = {
      {{"Desativado (Ilimitado)", 0u}, {"4 req/s (Equilibrado Drive)", 4u}, {"8 req/s (Rápido)", 8u}}};
  unsigned value = 4;
  bool changed = false;
  inWindow(driver, [&] {
    // The caller works out the text of the closed box, so that text need not be one of the
    // options.
    const char* shown = value == 0 ? "Desativado (Ilimitado)" : value == 4 ? "4 req/s (Equilibrado Drive)" : "8 req/s";
    if (SelectBox<unsigned>("Limite", 11.5f, "tpslimit_combo", shown, options, value)) changed = true;
  });
  ASSERT_TRUE(driver.click("tpslimit_combo"));
  driver.frames(2);
  ASSERT_TRUE(driver.click("8 req/s (Rápido)"));
  EXPECT_TRUE(changed);
  EXPECT_EQ(value, 8u);
}

TEST(Widgets, NumberFieldStaysWithinUnsigned32) {
  testing::UiDriver driver;
  std::uint32_t value = 0;
  inWindow(driver, [&] { NumberField("Transfers", value); });
  const auto* field = driver.find("##Transfers");
  ASSERT_TRUE(field);
  auto& io = driver.io();
  // Hovers first, then presses, moves with the button down and releases, each step on its own
  // frame, since ImGui notices a press or a drag by comparing one frame with the last.
  auto drag = [&](float dx) {
    driver.frames(30);  // half a second apart: not a double click
    io.MousePos = ImVec2((field->min_x + field->max_x) / 2, (field->min_y + field->max_y) / 2);
    driver.frames(1);
    io.MouseDown[0] = true;
    driver.frames(1);
    io.MousePos.x += dx;
    driver.frames(2);
    io.MouseDown[0] = false;
    driver.frames(1);
  };
  // 40 points at 0.25 make 10, with a little slack allowed downwards. The second drag asks for 100
  // less, which an unsigned value would turn into a number near 4 billion without the clamp.
  drag(40);  // 0.25 per point
  EXPECT_GE(value, 8u);
  EXPECT_LE(value, 10u);
  drag(-400);  // clamped at 0, never wrapping round
  EXPECT_EQ(value, 0u);
}

}  // namespace
}  // namespace quelmira::ui
