#include "platform/software_renderer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quelmira::platform {
namespace {

const ImTextureID kWhite = reinterpret_cast<ImTextureID>(1);
const ImTextureID kGlyphs = reinterpret_cast<ImTextureID>(2);
const ImTextureID kRamp = reinterpret_cast<ImTextureID>(3);

SoftwareTexture alpha8(std::vector<unsigned char> texels, int w, int h, bool linear) {
  SoftwareTexture t;
  t.format = SoftwareTexture::Format::Alpha8;
  t.width = w, t.height = h, t.linear = linear;
  t.owned = std::make_shared<const std::vector<unsigned char>>(std::move(texels));
  return t;
}

SoftwareRenderer renderer() {
  SoftwareRenderer r;
  r.setTexture(kWhite, alpha8({255}, 1, 1, false));
  r.setTexture(kGlyphs, alpha8({255, 128}, 2, 1, false));
  r.setTexture(kRamp, alpha8({0, 255}, 2, 1, true));
  return r;
}

// One draw command of quads and triangles on a small picture.
struct Scene {
  int width = 4, height = 3;
  ImDrawList list{nullptr};
  ImVec4 clip{0, 0, 1000, 1000};
  ImTextureID texture = kWhite;

  void vertex(float x, float y, float u, float v, ImU32 col) { list.VtxBuffer.push_back(ImDrawVert{{x, y}, {u, v}, col}); }
  // Dear ImGui's own order: a, b, c, a, c, d from the top left clockwise.
  void quad(ImVec2 a, ImVec2 c, ImVec2 uv_a, ImVec2 uv_c, ImU32 col) {
    const auto base = static_cast<ImDrawIdx>(list.VtxBuffer.Size);
    vertex(a.x, a.y, uv_a.x, uv_a.y, col);
    vertex(c.x, a.y, uv_c.x, uv_a.y, col);
    vertex(c.x, c.y, uv_c.x, uv_c.y, col);
    vertex(a.x, c.y, uv_a.x, uv_c.y, col);
    for (int i : {0, 1, 2, 0, 2, 3}) list.IdxBuffer.push_back(static_cast<ImDrawIdx>(base + i));
  }
  // The same rectangle as two triangles in an order no quad follows
  // (diagonal b-d, the second wound the other way).
  void twoTriangles(ImVec2 a, ImVec2 c, ImU32 col) {
    const auto base = static_cast<ImDrawIdx>(list.VtxBuffer.Size);
    vertex(a.x, a.y, 0, 0, col);
    vertex(c.x, a.y, 0, 0, col);
    vertex(c.x, c.y, 0, 0, col);
    vertex(a.x, c.y, 0, 0, col);
    for (int i : {0, 1, 3, 1, 3, 2}) list.IdxBuffer.push_back(static_cast<ImDrawIdx>(base + i));
  }

  std::vector<std::uint32_t> render(std::uint32_t fill = 0, PixelRect region = {0, 0, 1000, 1000},
                                    ImVec4 clear = {0, 0, 0, 1}) {
    ImDrawCmd cmd;
    cmd.ClipRect = clip;
    cmd.TextureId = texture;
    cmd.ElemCount = static_cast<unsigned int>(list.IdxBuffer.Size);
    list.CmdBuffer.clear();
    list.CmdBuffer.push_back(cmd);
    ImDrawList* lists[] = {&list};
    ImDrawData data;
    data.Valid = true;
    data.CmdLists = lists;
    data.CmdListsCount = 1;
    data.DisplayPos = {0, 0};
    data.DisplaySize = {static_cast<float>(width), static_cast<float>(height)};
    data.FramebufferScale = {1, 1};
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height, fill);
    renderer().render(data, {pixels.data(), width, height, width}, region, clear);
    return pixels;
  }
};

constexpr ImU32 kOpaqueWhite = IM_COL32(255, 255, 255, 255);
constexpr std::uint32_t W = 0xFFFFFF, K = 0x000000;

struct Case {
  std::string name;
  std::function<void(Scene&)> draw;
  std::vector<std::uint32_t> expected;  // 4 x 3, rows top first
  std::uint32_t fill = 0;
  PixelRect region{0, 0, 1000, 1000};
  ImVec4 clear{0, 0, 0, 1};
};

TEST(SoftwareRenderer, RasterRules) {
  const std::vector<Case> cases = {
      // Columns whose centres lie in [1.5, 3.5): 1 and 2; rows in (0.25, 2.75]: all three.
      {"rectangle at fractional edges covers the centres inside, left and top inclusive",
       [](Scene& s) { s.quad({1.5f, 0.25f}, {3.5f, 2.75f}, {0, 0}, {0, 0}, kOpaqueWhite); },
       {K, W, W, K, K, W, W, K, K, W, W, K}},
      // OpenGL's top-left rule counts with its y axis up: on screen, the
      // bottom edge is the inclusive one.
      {"centres exactly on the right and top edges are outside, on the left and bottom ones inside",
       [](Scene& s) { s.quad({0.5f, 0.5f}, {2.5f, 1.5f}, {0, 0}, {0, 0}, kOpaqueWhite); },
       {K, K, K, K, W, W, K, K, K, K, K, K}},
      {"the clip rectangle cuts the fill",
       [](Scene& s) {
         s.clip = {2, 1, 4, 3};
         s.quad({0, 0}, {4, 3}, {0, 0}, {0, 0}, kOpaqueWhite);
       },
       {K, K, K, K, K, K, W, W, K, K, W, W}},
      {"only the region is cleared and drawn",
       [](Scene& s) { s.quad({0, 0}, {4, 3}, {0, 0}, {0, 0}, IM_COL32(0, 0, 255, 255)); },
       {7, 7, 7, 7, 7, 0x0000FF, 0x0000FF, 7, 7, 7, 7, 7}, 7, {1, 1, 3, 2}},
      {"glyph coverage from the alpha atlas blends the text colour over the background",
       [](Scene& s) {
         s.texture = kGlyphs;
         s.quad({0, 0}, {2, 1}, {0, 0}, {1, 1}, kOpaqueWhite);
       },
       // 0.2 * 255 = 51; 128 coverage: 255*128/255 + 51*127/255 = 153.4
       {W, 0x999999, 0x333333, 0x333333, 0x333333, 0x333333, 0x333333, 0x333333, 0x333333, 0x333333, 0x333333,
        0x333333},
       0, {0, 0, 1000, 1000}, {0.2f, 0.2f, 0.2f, 1}},
      {"half-transparent colour: GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA",
       [](Scene& s) { s.quad({0, 0}, {1, 1}, {0, 0}, {0, 0}, IM_COL32(255, 0, 0, 128)); },
       // over white: red 255, green and blue 255 * 127/255
       {0xFF7F7F, W, W, W, W, W, W, W, W, W, W, W}, 0, {0, 0, 1000, 1000}, {1, 1, 1, 1}},
      {"bilinear texture repeats at its edges, as GL's default wrap",
       [](Scene& s) {
         s.texture = kRamp;
         s.quad({0, 0}, {4, 1}, {0, 0}, {1, 1}, kOpaqueWhite);
       },
       // u at centres .125 .375 .625 .875: 63.75, 63.75, 191.25, 191.25
       {0x404040, 0x404040, 0xBFBFBF, 0xBFBFBF, K, K, K, K, K, K, K, K}},
      {"a triangle either way round, its hypotenuse through centres drawn once",
       [](Scene& s) {
         s.vertex(0, 0, 0, 0, kOpaqueWhite);
         s.vertex(0, 3, 0, 0, kOpaqueWhite);
         s.vertex(3, 0, 0, 0, kOpaqueWhite);
         for (ImDrawIdx i : {0, 1, 2}) s.list.IdxBuffer.push_back(i);
       },
       // centres with x + y < 3 (x + y == 3 lies on the right edge: outside)
       {W, W, K, K, W, K, K, K, K, K, K, K}},
  };
  for (const Case& c : cases) {
    Scene s;
    c.draw(s);
    EXPECT_EQ(s.render(c.fill, c.region, c.clear), c.expected) << c.name;
  }
}

// The quad path and the triangle path draw the same rectangle alike at any
// fractional position: no pixel of the shared diagonal twice or never.
TEST(SoftwareRenderer, QuadsAndTrianglesAgree) {
  const ImU32 half = IM_COL32(200, 100, 50, 128);
  for (float x0 : {0.0f, 0.3f, 0.5f, 0.75f}) {
    for (float y0 : {0.0f, 0.5f, 0.6f}) {
      for (float size : {1.0f, 1.5f, 2.25f, 3.0f}) {
        Scene a, b;
        a.quad({x0, y0}, {x0 + size, y0 + size * 0.7f}, {0, 0}, {0, 0}, half);
        b.twoTriangles({x0, y0}, {x0 + size, y0 + size * 0.7f}, half);
        EXPECT_EQ(a.render(), b.render()) << x0 << " " << y0 << " " << size;
      }
    }
  }
}

TEST(SoftwareRenderer, UnknownTextureDrawsNothing) {
  Scene s;
  s.texture = reinterpret_cast<ImTextureID>(99);
  s.quad({0, 0}, {4, 3}, {0, 0}, {0, 0}, kOpaqueWhite);
  EXPECT_EQ(s.render(), std::vector<std::uint32_t>(12, K));
}

}  // namespace
}  // namespace quelmira::platform
