#include "ui/theme.hpp"

#include <algorithm>
#include <cmath>

#include <imgui.h>

namespace quelmira {

std::uint32_t Colour::imgui() const {
  const std::uint32_t r = (rgba >> 24) & 0xFF, g = (rgba >> 16) & 0xFF, b = (rgba >> 8) & 0xFF,
                      a = rgba & 0xFF;
  return IM_COL32(r, g, b, a);
}

ImVec4 Colour::vec4() const {
  return ImVec4(((rgba >> 24) & 0xFF) / 255.0f, ((rgba >> 16) & 0xFF) / 255.0f,
                ((rgba >> 8) & 0xFF) / 255.0f, (rgba & 0xFF) / 255.0f);
}

ThemePalette darkPalette() {
  return {Colour::rgb(0x0B0F17), Colour::rgb(0x0F131C), Colour::rgb(0x131A26), Colour::rgb(0x222C3D),
          Colour::rgb(0x1C2436), Colour::rgb(0x080C12), Colour::rgb(0xF1F5F9), Colour::rgb(0x94A3B8),
          Colour::rgb(0x64748B), Colour::rgb(0x00B4D8), Colour::rgb(0xFFB703), Colour::rgb(0x06D6A0),
          Colour::rgb(0xEF476F), Colour::rgb(0xFFB703), Colour::rgb(0x080C12), true};
}

// In the light column, muted, accent, amber, green and red keep their hues
// but are dark enough to read at 4.5 : 1 on every light surface (the
// panels' #EBEFF6 is the darkest) and to carry white text at 4.5 : 1; the
// paler tones first chosen fell as low as 2.2 : 1.
ThemePalette lightPalette() {
  return {Colour::rgb(0xF3F5F9), Colour::rgb(0xEBEFF6), Colour::rgb(0xFFFFFF), Colour::rgb(0xDAE0EB),
          Colour::rgb(0xF5F7FC), Colour::rgb(0xF0F3F9), Colour::rgb(0x0F172A), Colour::rgb(0x475569),
          Colour::rgb(0x5A6D88), Colour::rgb(0x00759B), Colour::rgb(0xA35905), Colour::rgb(0x0B7C56),
          Colour::rgb(0xD31B44), Colour::rgb(0xA35905), Colour::rgb(0xFFFFFF), false};
}

ThemePalette buildPalette(AppTheme theme, OsTheme os) {
  return resolveTheme(theme, os) == ResolvedTheme::Dark ? darkPalette() : lightPalette();
}

AppTheme nextTheme(AppTheme theme) {
  switch (theme) {
    case AppTheme::Dark: return AppTheme::Light;
    case AppTheme::Light: return AppTheme::System;
    case AppTheme::System: break;
  }
  return AppTheme::Dark;
}

void applyBaseStyle(ResolvedTheme theme, ImGuiStyle& style, float scale) {
  style = ImGuiStyle();
  if (theme == ResolvedTheme::Dark) {
    ImGui::StyleColorsDark(&style);
  } else {
    ImGui::StyleColorsLight(&style);
  }
  // The stock lists let the page behind show through.
  style.Colors[ImGuiCol_PopupBg].w = 1.0f;
  if (scale == 1.0f) return;
  style.ScaleAllSizes(scale);
  const float line = std::max(1.0f, std::round(scale));
  for (float* border : {&style.WindowBorderSize, &style.ChildBorderSize, &style.PopupBorderSize,
                        &style.FrameBorderSize, &style.TabBorderSize}) {
    if (*border > 0.0f) *border = line;
  }
}

void secondaryWindowColours(ImGuiStyle& style) {
  ImGui::StyleColorsDark(&style);
  style.Colors[ImGuiCol_PopupBg] = Colour::rgb(0x0B1018).vec4();
  style.Colors[ImGuiCol_Border] = Colour::rgb(0x1A283A).vec4();
}

}  // namespace quelmira
