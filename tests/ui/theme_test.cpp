/*
 * Checks how a theme is chosen, which colours it yields and how secondary windows override them.
 * The first three tests call plain functions. The last one draws a real frame and samples the
 * style colours twice, inside a WindowSurface and after it has gone, to show that the override is
 * both applied and undone.
 */
#include <gtest/gtest.h>

#include <string>

#include "ui/icons.hpp"
#include "ui/main_window.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"
#include "ui_driver.hpp"

namespace quelmira {
namespace {

// A stored Dark or Light wins over the desktop's preference. Only System follows the desktop, and
// it falls back to dark when the preference is unknown.
TEST(Theme, ResolvesStoredModeAgainstDesktopPreference) {
  struct Case {
    AppTheme theme;
    OsTheme os;
    ResolvedTheme expected;
  };
  const Case cases[] = {
      {AppTheme::Dark, OsTheme::Light, ResolvedTheme::Dark},     {AppTheme::Light, OsTheme::Dark, ResolvedTheme::Light},
      {AppTheme::System, OsTheme::Light, ResolvedTheme::Light},  {AppTheme::System, OsTheme::Dark, ResolvedTheme::Dark},
      {AppTheme::System, OsTheme::Unknown, ResolvedTheme::Dark},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolveTheme(c.theme, c.os), c.expected) << static_cast<int>(c.theme) << "/" << static_cast<int>(c.os);
    // The palette must agree with resolveTheme for the same inputs, so the two cannot drift apart.
    EXPECT_EQ(buildPalette(c.theme, c.os).is_dark, c.expected == ResolvedTheme::Dark);
  }
}

TEST(Theme, PaletteColumnsCarryTheirOwnValues) {
  const ThemePalette dark = buildPalette(AppTheme::System, OsTheme::Unknown);
  EXPECT_EQ(dark.bg_app, Colour::rgb(0x0B0F17));
  EXPECT_EQ(dark.accent, Colour::rgb(0x00B4D8));
  EXPECT_EQ(dark.bg_deep, Colour::rgb(0x080C12));
  const ThemePalette light = buildPalette(AppTheme::System, OsTheme::Light);
  EXPECT_EQ(light.bg_card, Colour::rgb(0xFFFFFF));
  EXPECT_EQ(light.text_primary, Colour::rgb(0x0F172A));
  EXPECT_EQ(light.warning, light.caution);
  // The hex value is read as red, green, blue: 0x00B4D8 gives 00, B4 and D8, with full opacity
  // added. IM_COL32 takes care of the byte order.
  EXPECT_EQ(Colour::rgb(0x00B4D8).imgui(), IM_COL32(0x00, 0xB4, 0xD8, 0xFF));
}

TEST(Theme, NextThemeCyclesThroughAllThreeAndTheButtonNamesThem) {
  EXPECT_EQ(nextTheme(AppTheme::Dark), AppTheme::Light);
  EXPECT_EQ(nextTheme(AppTheme::Light), AppTheme::System);
  EXPECT_EQ(nextTheme(AppTheme::System), AppTheme::Dark);
  EXPECT_EQ(ui::themeButtonLabel(AppTheme::Dark), std::string(icon::Sun) + " Modo Claro");
  EXPECT_EQ(ui::themeButtonLabel(AppTheme::Light), std::string(icon::Moon) + " Modo Escuro");
  EXPECT_EQ(ui::themeButtonLabel(AppTheme::System), std::string(icon::CircleHalf) + " Tema do Sistema");
}

// A secondary window is dark in both themes: the toolkit's own controls
// in it (number fields, combo boxes and their lists, check boxes) take the
// dark colours while it is drawn, and the main window gets its own back;
// drop-down lists are opaque everywhere.
TEST(Theme, SecondaryWindowsDrawTheirControlsDarkInBothThemes) {
  // As shown over the window's body.
  const ImVec4 body = fixed::window_body.vec4();
  // Blends a colour over the body by its opacity before weighing the channels, so a translucent
  // control is judged by what the user sees. White at opacity 0.5 over a body of 0.1 counts as
  // 0.55. The weights add up to 1, which keeps results between 0 and 1.
  const auto luminance = [&](const ImVec4& c) {
    const auto over = [&](float x, float b) { return x * c.w + b * (1.0f - c.w); };
    return 0.2126f * over(c.x, body.x) + 0.7152f * over(c.y, body.y) + 0.0722f * over(c.z, body.z);
  };
  for (const ResolvedTheme theme : {ResolvedTheme::Dark, ResolvedTheme::Light}) {
    SCOPED_TRACE(theme == ResolvedTheme::Dark ? "dark" : "light");
    // A style built apart from the driver's own, used below as the reference for what the main
    // window should get back.
    ImGuiStyle base;
    applyBaseStyle(theme, base);
    EXPECT_EQ(base.Colors[ImGuiCol_PopupBg].w, 1.0f);
    testing::UiDriver driver(ImVec2(400, 300), theme);
    ImVec4 inside[ImGuiCol_COUNT], after[ImGuiCol_COUNT];
    driver.setBody([&] {
      {
        ui::WindowSurface surface("secondary");
        for (int i = 0; i < ImGuiCol_COUNT; ++i) inside[i] = ImGui::GetStyleColorVec4(i);
      }
      // The surface's scope has ended by now, so these are the colours left once its destructor
      // has run.
      for (int i = 0; i < ImGuiCol_COUNT; ++i) after[i] = ImGui::GetStyleColorVec4(i);
    });
    driver.frames(1);
    for (const ImGuiCol slot : {ImGuiCol_FrameBg, ImGuiCol_FrameBgHovered, ImGuiCol_PopupBg, ImGuiCol_Button,
                                ImGuiCol_Header}) {
      // The same limit holds for both themes, so light control colours leaking into the window
      // fail here.
      EXPECT_LT(luminance(inside[slot]), 0.35f) << slot;
    }
    EXPECT_GT(luminance(inside[ImGuiCol_Text]), 0.8f);
    EXPECT_EQ(inside[ImGuiCol_PopupBg].w, 1.0f);
    // Comparing the red channel is enough to tell whether the main window's colour came back.
    EXPECT_EQ(after[ImGuiCol_FrameBg].x, ImGui::GetStyle().Colors[ImGuiCol_FrameBg].x);
    EXPECT_EQ(after[ImGuiCol_Text].x, base.Colors[ImGuiCol_Text].x);
  }
}

}  // namespace
}  // namespace quelmira
