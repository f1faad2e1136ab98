/*
 * Pins the pixel arithmetic behind redrawing only part of a window. One half checks that a wanted
 * pixel rectangle survives conversion to a clip rectangle and the renderer's truncation back to
 * pixels. The other half compares pictures of two frames, made of hashed primitives and draw list
 * identities, and checks which regions come out as damaged.
 */
#include "platform/damage.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <vector>

namespace quelmira::platform {
namespace {

// Narrowed clip rectangles must reach the renderer as exactly the wanted
// pixels at any scale, or a region would be cleared and not drawn again.
TEST(Damage, ClipRectanglesTurnIntoExactlyTheWantedPixels) {
  const float scales[] = {1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 3.0f};
  // The second offset is negative and fractional, so rounding on both sides of zero is exercised.
  const ImVec2 offsets[] = {{0, 0}, {-13.5f, 7.25f}};
  for (float s : scales) {
    for (const ImVec2& off : offsets) {
      for (int x0 = 0; x0 < 1200; x0 += 37) {
        for (int w = 1; w < 400; w += 53) {
          // The size is odd or even in turn, and the largest bottom edge is 592 + 375 = 967,
          // inside the 2000-row framebuffer passed below.
          const PixelRect want{x0, x0 / 2, x0 + w, x0 / 2 + w + 3};
          EXPECT_EQ(scissorPixels(clipRectFor(want, off, {s, s}), off, {s, s}, 2000), want)
              << "scale " << s << " at " << x0 << " width " << w;
        }
      }
      // Zero width must stay empty and not grow to a pixel through rounding.
      EXPECT_TRUE(scissorPixels(clipRectFor({5, 5, 5, 9}, off, {s, s}), off, {s, s}, 2000).empty());
    }
  }
}

// The renderer truncates fractional clip rectangles; the pixels it keeps are
// the ones the damage must reason about.
TEST(Damage, ScissorPixelsFollowTheRenderersTruncation) {
  // y from 100.5 to 300.5 on a 720-row framebuffer: the renderer's scissor
  // starts at row int(720 - 300.5) = 419 and is int(200) = 200 rows high.
  EXPECT_EQ(scissorPixels(ImVec4(10.7f, 100.5f, 50.2f, 300.5f), {0, 0}, {1, 1}, 720), (PixelRect{10, 101, 49, 301}));
}

// A primitive that moves or changes gets a new hash here, so it reads as the old one gone and a
// new one arrived.
Primitive prim(std::uint64_t hash, int x0, int y0, int x1, int y1) { return {hash, {x0, y0, x1, y1}}; }

TEST(Damage, RegionsCoverWhatChangedAndNothingElse) {
  const PixelRect screen{0, 0, 1000, 700};
  // Only distinct addresses are needed, to tell one draw list from another.
  const void* list_a = &screen;
  const void* list_b = &list_a;
  struct Case {
    const char* name;
    FramePicture before, after;
    std::vector<PixelRect> want;
  };
  const FramePicture base{{prim(1, 0, 0, 1000, 700), prim(2, 10, 10, 20, 20), prim(3, 500, 500, 520, 510)},
                          {list_a}};
  // A moved triangle damages its old and new place. Boxes 10 to 20 and 12 to 22 overlap and join
  // into 10 to 22. A repeated hash counts as a change, so occurrences matter and not mere
  // presence. Reordered lists damage the whole screen although their primitives are equal, while
  // adding or removing a list on top damages only its own box.
  std::vector<Case> cases = {
      {"same picture", base, base, {}},
      {"one triangle moved", base,
       {{prim(1, 0, 0, 1000, 700), prim(2, 10, 10, 20, 20), prim(4, 600, 500, 620, 510)}, {list_a}},
       {{500, 500, 520, 510}, {600, 500, 620, 510}}},
      {"nearby changes are one region", base,
       {{prim(1, 0, 0, 1000, 700), prim(5, 12, 10, 22, 20), prim(3, 500, 500, 520, 510)}, {list_a}},
       {{10, 10, 22, 20}}},
      {"a triangle duplicated", base,
       {{prim(1, 0, 0, 1000, 700), prim(2, 10, 10, 20, 20), prim(2, 10, 10, 20, 20), prim(3, 500, 500, 520, 510)},
        {list_a}},
       {{10, 10, 20, 20}}},
      {"draw lists reordered", {base.primitives, {list_a, list_b}}, {base.primitives, {list_b, list_a}}, {screen}},
      {"a list opened on top", base,
       {{prim(1, 0, 0, 1000, 700), prim(2, 10, 10, 20, 20), prim(3, 500, 500, 520, 510), prim(9, 300, 40, 380, 60)},
        {list_a, list_b}},
       {{300, 40, 380, 60}}},
      {"a list closed",
       {{prim(1, 0, 0, 1000, 700), prim(2, 10, 10, 20, 20), prim(3, 500, 500, 520, 510), prim(9, 300, 40, 380, 60)},
        {list_a, list_b}},
       base,
       {{300, 40, 380, 60}}},
  };
  for (Case& c : cases) {
    EXPECT_EQ(damagedRegions(c.before, c.after, screen, 4), c.want) << c.name;
  }
}

TEST(Damage, ScatteredChangesAreJoinedIntoFewRegions) {
  const PixelRect screen{0, 0, 1000, 700};
  FramePicture before, after;
  // Ten boxes of 5 by 5 pixels, 100 apart across and 60 down, more than the limit of 4 regions.
  for (int i = 0; i < 10; ++i) after.primitives.push_back(prim(100 + i, i * 100, i * 60, i * 100 + 5, i * 60 + 5));
  const std::vector<PixelRect> regions = damagedRegions(before, after, screen, 4);
  ASSERT_EQ(regions.size(), 4u);
  // Joining may enlarge regions but must lose nothing: each box has to lie wholly inside a single
  // region.
  for (const Primitive& p : after.primitives) {
    bool covered = false;
    for (const PixelRect& r : regions)
      covered = covered || (r.x0 <= p.box.x0 && r.y0 <= p.box.y0 && r.x1 >= p.box.x1 && r.y1 >= p.box.y1);
    EXPECT_TRUE(covered) << p.box.x0 << "," << p.box.y0;
  }
}

}  // namespace
}  // namespace quelmira::platform
