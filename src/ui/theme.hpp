#pragma once
// The main window's palette (for the theme resolved as model/model.hpp
// does), Dear ImGui's base style, and the fixed colours of the secondary
// windows.

#include <cstdint>
#include <optional>

#include "model/model.hpp"

struct ImVec4;
struct ImGuiStyle;

namespace quelmira {

// An opaque or translucent colour as 0xRRGGBBAA.
struct Colour {
  std::uint32_t rgba = 0x000000FF;
  static constexpr Colour rgb(std::uint32_t rrggbb) { return {(rrggbb << 8) | 0xFFu}; }
  static constexpr Colour rgbaHex(std::uint32_t rrggbbaa) { return {rrggbbaa}; }
  // Dear ImGui's packed ABGR form.
  std::uint32_t imgui() const;
  ImVec4 vec4() const;
  friend bool operator==(const Colour&, const Colour&) = default;
};

struct ThemePalette {
  Colour bg_app, bg_panel, bg_card, border, bg_elevated, bg_inset;
  Colour text_primary, text_secondary, text_muted;
  Colour accent, warning, success, danger, caution, bg_deep;
  bool is_dark = true;
  friend bool operator==(const ThemePalette&, const ThemePalette&) = default;
};

ThemePalette buildPalette(AppTheme theme, OsTheme os);
ThemePalette darkPalette();
ThemePalette lightPalette();
AppTheme nextTheme(AppTheme theme);

// Installs Dear ImGui's stock dark or light style, its sizes made for
// `scale` pixels per point: paddings, spacings and radii multiplied, border
// lines a whole number of pixels.
// Drop-down lists are opaque in both.
void applyBaseStyle(ResolvedTheme theme, ImGuiStyle& style, float scale = 1.0f);
// The colours of the toolkit's own controls in a secondary window: the
// dark ones, whatever the main window's theme (sizes are left alone).
void secondaryWindowColours(ImGuiStyle& style);

// Fixed colours of the secondary windows (always a dark look).
namespace fixed {
inline constexpr Colour window_body = Colour::rgb(0x0E121A);
inline constexpr Colour text_main = Colour::rgb(0xF1F5F9);
inline constexpr Colour text_on_dark_button = Colour::rgb(0xE2E8F0);
inline constexpr Colour card_title = Colour::rgb(0xCBD5E1);
inline constexpr Colour status_text = Colour::rgb(0xB4C3D2);
inline constexpr Colour close_glyph = Colour::rgb(0x94A3B8);
inline constexpr Colour subtitle = Colour::rgb(0x808EA0);
inline constexpr Colour hint = Colour::rgb(0x64748B);
inline constexpr Colour cyan = Colour::rgb(0x00B4D8);
inline constexpr Colour primary_fill = Colour::rgb(0x38BDF8);
inline constexpr Colour primary_text = Colour::rgb(0x08121E);
inline constexpr Colour green = Colour::rgb(0x10B981);
inline constexpr Colour amber = Colour::rgb(0xF59E0B);
inline constexpr Colour input_stroke = Colour::rgb(0x1A2432);
inline constexpr Colour input_fill = Colour::rgb(0x080C12);
inline constexpr Colour card_stroke = Colour::rgb(0x1A2432);
inline constexpr Colour card_fill = Colour::rgb(0x0A0E16);
inline constexpr Colour card_selected_cyan = Colour::rgb(0x0B1721);
inline constexpr Colour card_selected_amber = Colour::rgb(0x1C160E);
inline constexpr Colour secondary_fill = Colour::rgb(0x202632);
inline constexpr Colour secondary_stroke = Colour::rgb(0x2E384A);
inline constexpr Colour white = Colour::rgb(0xFFFFFF);
// the settings and update windows
inline constexpr Colour sky = Colour::rgb(0x38BDF8);
inline constexpr Colour muted_text = Colour::rgb(0x94A3B8);
inline constexpr Colour quiet_fill = Colour::rgb(0x161C26);
inline constexpr Colour quiet_stroke = Colour::rgb(0x263040);
}  // namespace fixed

}  // namespace quelmira
