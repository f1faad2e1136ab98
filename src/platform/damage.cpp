/*
 * Finds the parts of the screen that differ between two Dear ImGui frames. framePicture reduces
 * each frame to triangles with a hash and a pixel box; damagedRegions compares two such pictures
 * by hash and merges the boxes without a partner into a limited number of rectangles. The two clip
 * conversions tie those pixels to ImGui's coordinates and must round in matching ways. Comparing
 * sorts the pictures in place, which is harmless to a later comparison because the order is
 * already part of the hashes.
 */
#include "platform/damage.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quelmira::platform {
namespace {

// The result depends on the order of the calls, so the same values mixed in another sequence give
// another hash.
std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  h *= 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 31);
}

// Position and texture coordinates are two floats each and are taken as raw bits, so even the
// smallest movement changes the hash.
std::uint64_t mixVertex(std::uint64_t h, const ImDrawVert& v) {
  std::uint64_t a, b;
  std::memcpy(&a, &v.pos, 8);
  std::memcpy(&b, &v.uv, 8);
  return mix(mix(mix(h, a), b), v.col);
}

// Rectangles that do not overlap give one whose end lies before its start; callers must test
// empty() before using it.
PixelRect intersect(const PixelRect& a, const PixelRect& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

PixelRect unite(const PixelRect& a, const PixelRect& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Rectangles this close are rendered as one: a pass costs a walk over every
// triangle, so many small passes cost more than a few larger ones.
constexpr int kNear = 24;

// A gap of exactly 24 pixels still counts: an edge at 100 is near one at 124, not near one at 125.
bool near(const PixelRect& a, const PixelRect& b) {
  return a.x0 <= b.x1 + kNear && b.x0 <= a.x1 + kNear && a.y0 <= b.y1 + kNear && b.y0 <= a.y1 + kNear;
}

// Folds every box into the list; too many separate places are one region.
void addBox(std::vector<PixelRect>& rects, PixelRect box, const PixelRect& bounds) {
  // A merge enlarges the box and may bring it near entries it did not reach before, so the search
  // starts again until none is near. The list therefore holds no two near rectangles on return.
  for (;;) {
    auto it = std::find_if(rects.begin(), rects.end(), [&](const PixelRect& r) { return near(r, box); });
    if (it == rects.end()) break;
    box = unite(box, *it);
    rects.erase(it);
  }
  rects.push_back(box);
  if (rects.size() > 64) rects.assign(1, bounds);
}

}  // namespace

// Truncates from the bottom edge, as OpenGL scissor boxes count upwards, then turns the rows back
// to count from the top. With fb_h 100 and y from 10.5 to 20.25, y is 79 and h is 9, which gives
// rows 12 to 21.
PixelRect scissorPixels(const ImVec4& clip, const ImVec2& offset, const ImVec2& scale, int fb_h) {
  const float x0 = (clip.x - offset.x) * scale.x, y0 = (clip.y - offset.y) * scale.y;
  const float x1 = (clip.z - offset.x) * scale.x, y1 = (clip.w - offset.y) * scale.y;
  if (x1 <= x0 || y1 <= y0) return {};
  const int x = static_cast<int>(x0), w = static_cast<int>(x1 - x0);
  const int y = static_cast<int>(static_cast<float>(fb_h) - y1), h = static_cast<int>(y1 - y0);
  return {x, fb_h - (y + h), x + w, fb_h - y};
}

ImVec4 clipRectFor(const PixelRect& pixels, const ImVec2& offset, const ImVec2& scale) {
  if (pixels.empty()) return ImVec4(offset.x, offset.y, offset.x, offset.y);
  // Margins well inside a pixel, so the renderer's truncation lands on the
  // wanted edges whatever the rounding of the scale.
  const float x0 = static_cast<float>(pixels.x0) + 0.25f, x1 = static_cast<float>(pixels.x1) + 0.5f;
  // The margins lean the other way from those for x because scissorPixels truncates y from the
  // bottom. Rows 12 to 21 become 11.5 to 20.75 at scale 1; with fb_h 100 that gives y 79 and h 9,
  // so rows 12 to 21 again.
  const float y0 = static_cast<float>(pixels.y0) - 0.5f, y1 = static_cast<float>(pixels.y1) - 0.25f;
  return ImVec4(x0 / scale.x + offset.x, y0 / scale.y + offset.y, x1 / scale.x + offset.x, y1 / scale.y + offset.y);
}

std::optional<FramePicture> framePicture(const ImDrawData* data, int fb_w, int fb_h) {
  FramePicture out;
  // Null data is an empty picture, not nullopt: nullopt says that the frame cannot be described at
  // all.
  if (!data) return out;
  const ImVec2 off = data->DisplayPos;
  const ImVec2 scale = data->FramebufferScale;
  const PixelRect screen{0, 0, fb_w, fb_h};
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    out.lists.push_back(list);
    const std::size_t first = out.primitives.size();
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      // What a callback draws cannot be told from the triangles, so no picture is given for such a
      // frame.
      if (cmd.UserCallback) return std::nullopt;
      const PixelRect clip = intersect(scissorPixels(cmd.ClipRect, off, scale, fb_h), screen);
      if (clip.empty()) continue;
      // Texture and clip go into each triangle's hash, since a change in either can alter pixels
      // while the vertices stay equal. The four clip edges get 16 bits each and stay apart for
      // sides up to 65535 pixels.
      const std::uint64_t base = mix(mix(0, reinterpret_cast<std::uintptr_t>(cmd.TextureId)),
                                     static_cast<std::uint64_t>(clip.x0) << 48 ^ static_cast<std::uint64_t>(clip.y0) << 32 ^
                                         static_cast<std::uint64_t>(clip.x1) << 16 ^ static_cast<std::uint64_t>(clip.y1));
      const ImDrawIdx* idx = list->IdxBuffer.Data + cmd.IdxOffset;
      const ImDrawVert* vtx = list->VtxBuffer.Data + cmd.VtxOffset;
      for (unsigned int e = 0; e + 2 < cmd.ElemCount; e += 3) {
        const ImDrawVert& a = vtx[idx[e]];
        const ImDrawVert& b = vtx[idx[e + 1]];
        const ImDrawVert& c = vtx[idx[e + 2]];
        // Whole pixels around the triangle, one more on each side.
        const float min_x = std::min({a.pos.x, b.pos.x, c.pos.x}), max_x = std::max({a.pos.x, b.pos.x, c.pos.x});
        const float min_y = std::min({a.pos.y, b.pos.y, c.pos.y}), max_y = std::max({a.pos.y, b.pos.y, c.pos.y});
        const PixelRect box = intersect({static_cast<int>(std::floor((min_x - off.x) * scale.x)) - 1,
                                         static_cast<int>(std::floor((min_y - off.y) * scale.y)) - 1,
                                         static_cast<int>(std::ceil((max_x - off.x) * scale.x)) + 1,
                                         static_cast<int>(std::ceil((max_y - off.y) * scale.y)) + 1},
                                        clip);
        // A triangle clipped away entirely is left out, so it does not count as a neighbour in the
        // hashes below either.
        if (box.empty()) continue;
        out.primitives.push_back({mixVertex(mixVertex(mixVertex(base, a), b), c), box});
      }
    }
    // Each triangle's hash takes in its neighbours': moved, it differs.
    std::uint64_t before = 0;
    // `before` keeps the neighbour's hash from before its rewrite, so a change reaches one
    // triangle each way and does not run on down the list. Starting at `first` keeps neighbours
    // within one draw list. If A, B becomes B, A, the hash for A changes from (0, A, B) to (B, A,
    // 0).
    for (std::size_t i = first; i < out.primitives.size(); ++i) {
      const std::uint64_t own = out.primitives[i].hash;
      const std::uint64_t after = i + 1 < out.primitives.size() ? out.primitives[i + 1].hash : 0;
      out.primitives[i].hash = mix(mix(mix(0, before), own), after);
      before = own;
    }
  }
  return out;
}

// Whether the draw lists both frames have are stacked in the same order.
// A list that comes or goes (a tooltip, a popup) changes nothing else's
// stacking: the boxes of its own triangles cover what it changes.
bool sameStacking(const std::vector<const void*>& a, const std::vector<const void*>& b) {
  auto common = [](const std::vector<const void*>& from, const std::vector<const void*>& other) {
    std::vector<const void*> out;
    for (const void* list : from) {
      if (std::find(other.begin(), other.end(), list) != other.end()) out.push_back(list);
    }
    return out;
  };
  // Lists are matched by address. W, T, P against W, P leaves W, P on both sides and counts as the
  // same; W, P against P, W does not.
  return common(a, b) == common(b, a);
}

std::vector<PixelRect> damagedRegions(FramePicture& previous_picture, FramePicture& current_picture,
                                      PixelRect bounds, int max_rects) {
  // With a changed stacking, equal triangles may cover each other differently, which their hashes
  // cannot show, so the full bounds are redrawn.
  if (!sameStacking(previous_picture.lists, current_picture.lists)) return {bounds};
  std::vector<Primitive>& previous = previous_picture.primitives;
  std::vector<Primitive>& current = current_picture.primitives;
  const auto byHash = [](const Primitive& p, const Primitive& q) { return p.hash < q.hash; };
  std::sort(previous.begin(), previous.end(), byHash);
  std::sort(current.begin(), current.end(), byHash);
  std::vector<PixelRect> rects;
  auto mark = [&](const Primitive& p) { addBox(rects, intersect(p.box, bounds), bounds); };
  std::size_t i = 0, j = 0;
  // Walks both sorted lists together and pairs equal hashes one to one. With 7, 7 before and 7
  // now, the first two pair off and the second old 7 is marked. Old triangles are marked too, as
  // the place they left must be redrawn.
  while (i < previous.size() || j < current.size()) {
    if (j == current.size() || (i < previous.size() && previous[i].hash < current[j].hash)) {
      mark(previous[i++]);
    } else if (i == previous.size() || current[j].hash < previous[i].hash) {
      mark(current[j++]);
    } else {
      ++i;
      ++j;
    }
  }
  // Boxes wholly outside `bounds` became empty in `mark` and need no pass.
  std::erase_if(rects, [](const PixelRect& r) { return r.empty(); });
  // Fewer passes: join the pair that wastes the least area.
  while (static_cast<int>(rects.size()) > max_rects) {
    std::size_t best_a = 0, best_b = 1;
    long long best = -1;
    for (std::size_t a = 0; a < rects.size(); ++a) {
      for (std::size_t b = a + 1; b < rects.size(); ++b) {
        // Two 10 by 10 squares with a gap of 30 between them unite to 50 by 10: 500 less 200 is a
        // waste of 300 pixels.
        const long long waste = unite(rects[a], rects[b]).area() - rects[a].area() - rects[b].area();
        if (best < 0 || waste < best) best = waste, best_a = a, best_b = b;
      }
    }
    rects[best_a] = unite(rects[best_a], rects[best_b]);
    // best_b is greater than best_a, so erasing it does not shift the joined rectangle.
    rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(best_b));
  }
  return rects;
}

}  // namespace quelmira::platform
