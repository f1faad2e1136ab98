#pragma once
// What changed on screen between two frames, so that only those parts are
// rendered again. With a software renderer (Mesa's llvmpipe on many
// laptops and virtual machines) a frame's cost grows with the pixels its
// triangles cover; during a backup only the progress texts, the bar and the
// log lines change, a fraction of the window.
//
// A frame is reduced to its visible triangles, each with a hash of what it
// draws (vertices, texture, clipped extent, and the triangles just before
// and after it in its draw list, so that a change of drawing order shows
// too) and its pixel box. The damage between two frames is the boxes of the
// triangles found in one of them but not in the other, merged into a few
// rectangles. When the draw lists present in both frames come in another
// order (a window raised above another) the whole frame is damaged; a list
// that appears or goes (a tooltip, a popup) damages only its own triangles.

#include <cstdint>
#include <optional>
#include <vector>

struct ImDrawData;
struct ImVec2;
struct ImVec4;

namespace quelmira::platform {

struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1 and y1 exclusive
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  long long area() const { return empty() ? 0 : static_cast<long long>(x1 - x0) * (y1 - y0); }
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

struct Primitive {
  std::uint64_t hash = 0;
  PixelRect box;
};

struct FramePicture {
  std::vector<Primitive> primitives;
  std::vector<const void*> lists;  // the draw lists, in drawing order
};

// The pixels (top-down framebuffer rows) that the OpenGL 3 renderer's
// scissor lets through for a command's clip rectangle, computed exactly as
// the renderer does (it truncates). And the reverse: a clip rectangle that
// the renderer turns into exactly the given pixels (nothing when empty).
PixelRect scissorPixels(const ImVec4& clip, const ImVec2& offset, const ImVec2& scale, int fb_h);
ImVec4 clipRectFor(const PixelRect& pixels, const ImVec2& offset, const ImVec2& scale);

// The visible triangles of a frame, in framebuffer pixels. Nothing when the
// frame holds something that cannot be compared (a draw callback).
std::optional<FramePicture> framePicture(const ImDrawData* data, int fb_w, int fb_h);

// The rectangles (at most `max_rects`, inside `bounds`) that cover every
// pixel whose triangles differ between the two frames; both are sorted in
// place. An empty result means the frames look the same.
std::vector<PixelRect> damagedRegions(FramePicture& previous, FramePicture& current, PixelRect bounds,
                                      int max_rects);

}  // namespace quelmira::platform
