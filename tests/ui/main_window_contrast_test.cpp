// Every text the main window draws in the light theme is readable: each
// glyph's colour against the colour drawn under it reaches a contrast ratio
// of 4.5 : 1, or 3 : 1 at 14 points and larger. The pairs are those the
// frame really draws (read back from its draw lists), not a list kept
// beside the code.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <map>
#include <set>

#include <fmt/format.h>

#include "main_window_scene.hpp"

namespace quelmira::ui {
namespace {

using testing::MainWindowScene;

struct Rgb {
  float r, g, b;
};

Rgb rgbOf(ImU32 c) {
  return {static_cast<float>((c >> IM_COL32_R_SHIFT) & 0xFF) / 255.0f,
          static_cast<float>((c >> IM_COL32_G_SHIFT) & 0xFF) / 255.0f,
          static_cast<float>((c >> IM_COL32_B_SHIFT) & 0xFF) / 255.0f};
}
float alphaOf(ImU32 c) { return static_cast<float>((c >> IM_COL32_A_SHIFT) & 0xFF) / 255.0f; }

Rgb over(ImU32 top, Rgb below) {
  const Rgb t = rgbOf(top);
  const float a = alphaOf(top);
  return {t.r * a + below.r * (1 - a), t.g * a + below.g * (1 - a), t.b * a + below.b * (1 - a)};
}

// Relative luminance and contrast ratio as WCAG 2 defines them.
float luminance(Rgb c) {
  const auto lin = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
  return 0.2126f * lin(c.r) + 0.7152f * lin(c.g) + 0.0722f * lin(c.b);
}
float contrast(Rgb a, Rgb b) {
  const float la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

std::string hex(Rgb c) {
  const auto byte = [](float v) { return static_cast<int>(std::lround(v * 255)); };
  return fmt::format("#{:02X}{:02X}{:02X}", byte(c.r), byte(c.g), byte(c.b));
}

bool inside(ImVec2 p, ImVec2 a, ImVec2 b, ImVec2 c) {
  const auto side = [](ImVec2 p1, ImVec2 p2, ImVec2 p3) {
    return (p1.x - p3.x) * (p2.y - p3.y) - (p2.x - p3.x) * (p1.y - p3.y);
  };
  const float d1 = side(p, a, b), d2 = side(p, b, c), d3 = side(p, c, a);
  const bool neg = d1 < 0 || d2 < 0 || d3 < 0, pos = d1 > 0 || d2 > 0 || d3 > 0;
  return !(neg && pos);
}
bool inside(ImVec2 p, const ImVec4& clip) { return p.x >= clip.x && p.x < clip.z && p.y >= clip.y && p.y < clip.w; }

// The text / background pairs of the last frame that fall short, each
// once: "text on background at size: ratio".
std::set<std::string> failingPairs(Rgb window_fill) {
  // Which font (and so which size) a glyph's texture corner belongs to.
  std::map<std::pair<float, float>, float> glyph_size;
  for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
    for (const ImFontGlyph& g : font->Glyphs) glyph_size.emplace(std::pair(g.U0, g.V0), font->FontSize);
  const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;

  struct Fill {
    ImVec2 a, b, c;
    ImVec4 clip;
    ImU32 colour;
  };
  struct Glyph {
    ImVec2 centre;
    ImVec4 clip;
    ImU32 colour;
    float size;
    std::size_t fills_before;  // the fills drawn before it
  };
  std::vector<Fill> fills;
  std::vector<Glyph> glyphs;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback) continue;
      std::set<ImDrawIdx> seen_glyphs;
      for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
        const ImDrawIdx i0 = list->IdxBuffer[cmd.IdxOffset + i];
        const ImDrawVert* v[3];
        for (int k = 0; k < 3; ++k) v[k] = &list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset + i + k]];
        const bool plain = v[0]->uv.x == white.x && v[0]->uv.y == white.y && v[1]->uv.x == white.x &&
                           v[2]->uv.x == white.x;
        if (plain) {
          // The inner part of a shape; anti-aliased fringes fade out.
          if (v[0]->col == v[1]->col && v[1]->col == v[2]->col)
            fills.push_back({v[0]->pos, v[1]->pos, v[2]->pos, cmd.ClipRect, v[0]->col});
          continue;
        }
        const auto size = glyph_size.find(std::pair(v[0]->uv.x, v[0]->uv.y));
        if (size == glyph_size.end() || !seen_glyphs.insert(i0).second) continue;
        // A glyph's quad: its first triangle runs from the top-left corner
        // to the bottom-right one.
        const ImDrawVert& tl = *v[0];
        const ImDrawVert& br = *v[2];
        const ImVec2 centre((tl.pos.x + br.pos.x) / 2, (tl.pos.y + br.pos.y) / 2);
        if (!inside(centre, cmd.ClipRect)) continue;
        glyphs.push_back({centre, cmd.ClipRect, tl.col, size->second, fills.size()});
      }
    }
  }

  std::set<std::string> out;
  for (const Glyph& g : glyphs) {
    Rgb below = window_fill;
    for (std::size_t f = 0; f < g.fills_before; ++f) {
      const Fill& fill = fills[f];
      if (alphaOf(fill.colour) > 0 && inside(g.centre, fill.clip) && inside(g.centre, fill.a, fill.b, fill.c))
        below = over(fill.colour, below);
    }
    const Rgb text = over(g.colour, below);
    const float ratio = contrast(text, below);
    const float needed = g.size >= 14 ? 3.0f : 4.5f;
    if (ratio < needed) out.insert(fmt::format("{} on {} at {}: {:.2f}", hex(text), hex(below), g.size, ratio));
  }
  return out;
}

TEST(LightThemeContrast, EveryTextOfTheMainWindowIsReadable) {
  struct Case {
    const char* what;
    MainPage page;
    bool at_end;
  };
  for (const Case c : {Case{"jobs page", MainPage::Jobs, false}, Case{"jobs page, end", MainPage::Jobs, true},
                       Case{"logs page", MainPage::Logs, false}}) {
    SCOPED_TRACE(c.what);
    MainWindowScene scene = MainWindowScene::crowded(ResolvedTheme::Light);
    scene.current = c.page;
    // Every status a card can show, and a search under way.
    scene.jobs[1].last_status = JobStatus::running();
    scene.page.search_text = "o";
    for (int i = 0; i < 30; ++i) scene.log.push_back("[09:00:00] [ERRO] falha " + std::to_string(i));
    testing::UiDriver driver(ImVec2(1040, 720), ResolvedTheme::Light);
    testing::showScene(driver, scene, ImVec2(1040, 720));
    if (c.at_end) driver.key(ImGuiKey_End);
    driver.frames(2);
    EXPECT_EQ(failingPairs(rgbOf(scene.palette.bg_app.imgui())), std::set<std::string>{});
  }
}

// The reading itself: a known pair gives its known ratio.
TEST(LightThemeContrast, RatiosAreThoseOfWcag) {
  EXPECT_NEAR(contrast(rgbOf(IM_COL32(0, 0, 0, 255)), rgbOf(IM_COL32(255, 255, 255, 255))), 21.0f, 0.01f);
  EXPECT_NEAR(contrast(rgbOf(IM_COL32(0x94, 0xA3, 0xB8, 255)), rgbOf(IM_COL32(255, 255, 255, 255))), 2.56f, 0.01f);
}

}  // namespace
}  // namespace quelmira::ui
