#include "platform/software_renderer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cwchar>
#include <utility>

namespace quelmira::platform {
namespace {

constexpr int kSub = 256;  // sub-pixel steps per pixel (Mesa snaps to 1/256)
constexpr float kByte = 1.0f / 255.0f;

struct Clip {
  int x0, y0, x1, y1;
};

// Smallest integer >= a / b for b > 0.
std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }

std::int64_t snap(float v) { return std::llround(static_cast<double>(v) * kSub); }

// n pixels set to one value (glibc's wide-character fill: vectorised; on
// Linux wchar_t is 32 bits).
void fillPixels(std::uint32_t* p, int n, std::uint32_t value) {
  static_assert(sizeof(wchar_t) == sizeof(std::uint32_t));
  if (n > 0) std::wmemset(reinterpret_cast<wchar_t*>(p), static_cast<wchar_t>(value), static_cast<std::size_t>(n));
}

int wrap(int i, int n) {
  if (static_cast<unsigned>(i) < static_cast<unsigned>(n)) return i;  // the usual case: no division
  i %= n;
  return i < 0 ? i + n : i;
}

// Colour channels are kept in 0..255 (as floats) from the vertex colour
// on, so that a pixel's channel is what the arithmetic gives, rounded.
std::uint32_t pack(float r, float g, float b) {
  auto byte = [](float c) { return static_cast<std::uint32_t>(std::clamp(c, 0.0f, 255.0f) + 0.5f); };
  return byte(r) << 16 | byte(g) << 8 | byte(b);
}

// A fragment of colour (r, g, b in 0..255) and coverage a (0..1) blended
// over the pixel.
void blend(std::uint32_t& dst, float r, float g, float b, float a) {
  if (a <= 0.0f) return;
  if (a >= 1.0f) {
    dst = pack(r, g, b);
    return;
  }
  const float keep = 1.0f - a;
  // Both terms are within 0..255 and add up to at most 255: no clamping.
  auto mix = [&](float c, int shift) {
    return static_cast<std::uint32_t>(c * a + static_cast<float>(dst >> shift & 0xFF) * keep + 0.5f);
  };
  dst = mix(r, 16) << 16 | mix(g, 8) << 8 | mix(b, 0);
}

struct Texel {
  float r, g, b, a;  // 0..1
};

Texel fetch(const SoftwareTexture& t, int x, int y) {
  const unsigned char* d = t.data();
  if (t.format == SoftwareTexture::Format::Alpha8) {
    return {1.0f, 1.0f, 1.0f, static_cast<float>(d[static_cast<std::size_t>(y) * t.width + x]) * kByte};
  }
  const unsigned char* p = d + (static_cast<std::size_t>(y) * t.width + x) * 4;
  return {p[0] * kByte, p[1] * kByte, p[2] * kByte, p[3] * kByte};
}

// Where along one axis a texture coordinate samples: the two texels and
// the weight of the second (nearest: the same texel twice).
struct Tap {
  int i0, i1;
  float f;
};

Tap tapFor(float coord, int size, bool linear) {
  if (!linear) {
    const int i = wrap(static_cast<int>(std::floor(coord * static_cast<float>(size))), size);
    return {i, i, 0.0f};
  }
  const float x = coord * static_cast<float>(size) - 0.5f;
  const float fl = std::floor(x);
  const int i = static_cast<int>(fl);
  return {wrap(i, size), wrap(i + 1, size), x - fl};
}

Texel sample(const SoftwareTexture& t, const Tap& tx, const Tap& ty) {
  if (tx.f == 0.0f && ty.f == 0.0f) return fetch(t, tx.i0, ty.i0);
  const Texel a = fetch(t, tx.i0, ty.i0), b = fetch(t, tx.i1, ty.i0);
  const Texel c = fetch(t, tx.i0, ty.i1), d = fetch(t, tx.i1, ty.i1);
  auto lerp2 = [&](float Texel::*ch) {
    const float top = a.*ch + (b.*ch - a.*ch) * tx.f;
    const float bottom = c.*ch + (d.*ch - c.*ch) * tx.f;
    return top + (bottom - top) * ty.f;
  };
  return {lerp2(&Texel::r), lerp2(&Texel::g), lerp2(&Texel::b), lerp2(&Texel::a)};
}

struct Colour {
  float r, g, b;  // 0..255
  float a;        // 0..1
};

Colour colourOf(ImU32 c) {
  return {static_cast<float>(c >> IM_COL32_R_SHIFT & 0xFF), static_cast<float>(c >> IM_COL32_G_SHIFT & 0xFF),
          static_cast<float>(c >> IM_COL32_B_SHIFT & 0xFF),
          static_cast<float>(c >> IM_COL32_A_SHIFT & 0xFF) * kByte};
}

// A vertex in framebuffer sub-pixel units.
struct Vertex {
  std::int64_t x, y;
  ImVec2 uv;
  ImU32 col;
};

// The columns [first, last) whose centres lie in [from, to) (sub-pixel
// units): a centre on the left edge is inside, on the right edge not.
std::pair<int, int> columnsWithin(std::int64_t from, std::int64_t to) {
  return {static_cast<int>(ceilDiv(from - kSub / 2, kSub)), static_cast<int>(ceilDiv(to - kSub / 2, kSub))};
}

// The rows [first, last) whose centres lie in (from, to]: OpenGL's y axis
// points up, so its top edge, the inclusive one, is our bottom edge.
std::pair<int, int> rowsWithin(std::int64_t from, std::int64_t to) {
  return {static_cast<int>(ceilDiv(from - kSub / 2 + 1, kSub)), static_cast<int>(ceilDiv(to - kSub / 2 + 1, kSub))};
}

// An axis-aligned rectangle of one colour whose texture coordinates follow
// x and y alone: corners a (top left) and c (bottom right).
struct Quad {
  std::int64_t x0, y0, x1, y1;
  float u0, v0, u1, v1;  // at x0 / y0 and at x1 / y1
  ImU32 col;
};

// The two triangles (i, i+1, i+2), (i+3, i+4, i+5) as one rectangle, when
// they form one in the way Dear ImGui writes them (a, b, c, a, c, d).
bool asQuad(const Vertex* v, const ImDrawIdx* idx, Quad& q) {
  if (idx[0] != idx[3] || idx[2] != idx[4]) return false;
  const Vertex &a = v[idx[0]], &b = v[idx[1]], &c = v[idx[2]], &d = v[idx[5]];
  if (a.col != b.col || a.col != c.col || a.col != d.col) return false;
  // b shares a's row and c's column, d the other way round (or the mirror).
  const Vertex *same_x_as_a, *same_y_as_a;
  if (b.y == a.y && b.x == c.x && d.x == a.x && d.y == c.y) {
    same_y_as_a = &b, same_x_as_a = &d;
  } else if (b.x == a.x && b.y == c.y && d.y == a.y && d.x == c.x) {
    same_x_as_a = &b, same_y_as_a = &d;
  } else {
    return false;
  }
  // u follows x alone, v follows y alone.
  if (same_x_as_a->uv.x != a.uv.x || same_y_as_a->uv.x != c.uv.x) return false;
  if (same_y_as_a->uv.y != a.uv.y || same_x_as_a->uv.y != c.uv.y) return false;
  const bool flip_x = c.x < a.x, flip_y = c.y < a.y;
  q.x0 = flip_x ? c.x : a.x, q.x1 = flip_x ? a.x : c.x;
  q.u0 = flip_x ? c.uv.x : a.uv.x, q.u1 = flip_x ? a.uv.x : c.uv.x;
  q.y0 = flip_y ? c.y : a.y, q.y1 = flip_y ? a.y : c.y;
  q.v0 = flip_y ? c.uv.y : a.uv.y, q.v1 = flip_y ? a.uv.y : c.uv.y;
  q.col = a.col;
  return true;
}

// Texture coordinate at the centre of pixel i of a span from `from` to `to`
// (sub-pixel units) whose coordinate goes from c0 to c1.
float coordAt(int i, std::int64_t from, std::int64_t to, float c0, float c1) {
  const double t = (static_cast<double>(i) * kSub + kSub / 2 - static_cast<double>(from)) /
                   static_cast<double>(to - from);
  return static_cast<float>(c0 + (c1 - c0) * t);
}

class Painter {
 public:
  Painter(const PixelTarget& target, const SoftwareTexture& texture, Clip clip)
      : target_(target), tex_(texture), clip_(clip) {}

  void quad(const Quad& q) {
    auto [px0, px1] = columnsWithin(q.x0, q.x1);
    auto [py0, py1] = rowsWithin(q.y0, q.y1);
    px0 = std::max(px0, clip_.x0), px1 = std::min(px1, clip_.x1);
    py0 = std::max(py0, clip_.y0), py1 = std::min(py1, clip_.y1);
    if (px0 >= px1 || py0 >= py1) return;
    const Colour c = colourOf(q.col);
    // One texel everywhere (a fill using the atlas's white pixel): a flat
    // colour, copied when opaque.
    if (q.u0 == q.u1 && q.v0 == q.v1) {
      const Texel t = sample(tex_, tapFor(q.u0, tex_.width, tex_.linear), tapFor(q.v0, tex_.height, tex_.linear));
      const float a = c.a * t.a;
      if (a <= 0.0f) return;
      if (a >= 1.0f) {
        const std::uint32_t p = pack(c.r * t.r, c.g * t.g, c.b * t.b);
        for (int y = py0; y < py1; ++y) fillPixels(row(y) + px0, px1 - px0, p);
        return;
      }
      for (int y = py0; y < py1; ++y) {
        std::uint32_t* r = row(y);
        for (int x = px0; x < px1; ++x) blend(r[x], c.r * t.r, c.g * t.g, c.b * t.b, a);
      }
      return;
    }
    columns_.resize(static_cast<std::size_t>(px1 - px0));
    for (int x = px0; x < px1; ++x) {
      columns_[static_cast<std::size_t>(x - px0)] =
          tapFor(coordAt(x, q.x0, q.x1, q.u0, q.u1), tex_.width, tex_.linear);
    }
    if (tex_.format == SoftwareTexture::Format::Alpha8) {
      // Glyphs: only the coverage is sampled.
      const unsigned char* texels = tex_.data();
      for (int y = py0; y < py1; ++y) {
        const Tap ty = tapFor(coordAt(y, q.y0, q.y1, q.v0, q.v1), tex_.height, tex_.linear);
        const unsigned char* t0 = texels + static_cast<std::size_t>(ty.i0) * tex_.width;
        const unsigned char* t1 = texels + static_cast<std::size_t>(ty.i1) * tex_.width;
        std::uint32_t* r = row(y);
        for (int x = px0; x < px1; ++x) {
          const Tap& tx = columns_[static_cast<std::size_t>(x - px0)];
          const float top = t0[tx.i0] + (t0[tx.i1] - t0[tx.i0]) * tx.f;
          const float bottom = t1[tx.i0] + (t1[tx.i1] - t1[tx.i0]) * tx.f;
          blend(r[x], c.r, c.g, c.b, c.a * (top + (bottom - top) * ty.f) * kByte);
        }
      }
      return;
    }
    for (int y = py0; y < py1; ++y) {
      const Tap ty = tapFor(coordAt(y, q.y0, q.y1, q.v0, q.v1), tex_.height, tex_.linear);
      std::uint32_t* r = row(y);
      for (int x = px0; x < px1; ++x) {
        const Texel t = sample(tex_, columns_[static_cast<std::size_t>(x - px0)], ty);
        blend(r[x], c.r * t.r, c.g * t.g, c.b * t.b, c.a * t.a);
      }
    }
  }

  void triangle(Vertex a, Vertex b, Vertex c) {
    std::int64_t area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    if (area == 0) return;
    if (area < 0) std::swap(b, c), area = -area;
    const std::int64_t min_x = std::min({a.x, b.x, c.x}), max_x = std::max({a.x, b.x, c.x});
    const std::int64_t min_y = std::min({a.y, b.y, c.y}), max_y = std::max({a.y, b.y, c.y});
    const int px0 = std::max(static_cast<int>(ceilDiv(min_x - kSub / 2, kSub)), clip_.x0);
    const int px1 = std::min(static_cast<int>(ceilDiv(max_x - kSub / 2, kSub)) + 1, clip_.x1);
    const int py0 = std::max(static_cast<int>(ceilDiv(min_y - kSub / 2, kSub)), clip_.y0);
    const int py1 = std::min(static_cast<int>(ceilDiv(max_y - kSub / 2, kSub)) + 1, clip_.y1);
    if (px0 >= px1 || py0 >= py1) return;
    // Edge p -> q: its function at pixel (x, y), its steps along x and y,
    // and a bias that leaves out centres exactly on an edge that is neither
    // a left edge (going up, the triangle clockwise on screen) nor a bottom
    // one (horizontal, going left): OpenGL's top-left rule with its y axis
    // pointing up.
    struct Edge {
      std::int64_t at_origin, step_x, step_y;
    };
    auto edge = [&](const Vertex& p, const Vertex& q) {
      const std::int64_t dx = q.x - p.x, dy = q.y - p.y;
      const bool top_left = (dy == 0 && dx < 0) || dy < 0;
      const std::int64_t cx = static_cast<std::int64_t>(px0) * kSub + kSub / 2;
      const std::int64_t cy = static_cast<std::int64_t>(py0) * kSub + kSub / 2;
      return Edge{dx * (cy - p.y) - dy * (cx - p.x) - (top_left ? 0 : 1), -dy * kSub, dx * kSub};
    };
    const Edge e_a = edge(b, c), e_b = edge(c, a), e_c = edge(a, b);  // each opposite its vertex
    const Colour ca = colourOf(a.col), cb = colourOf(b.col), cc = colourOf(c.col);
    const double inv = 1.0 / static_cast<double>(area);
    // One texture coordinate at every corner (shapes and their
    // anti-aliased fringes use the atlas's white pixel): one texel.
    const bool one_texel = a.uv.x == b.uv.x && a.uv.x == c.uv.x && a.uv.y == b.uv.y && a.uv.y == c.uv.y;
    const Texel flat = one_texel ? sample(tex_, tapFor(a.uv.x, tex_.width, tex_.linear),
                                          tapFor(a.uv.y, tex_.height, tex_.linear))
                                 : Texel{};
    // One colour and one texel at every corner (the inside of a rounded
    // shape): every covered pixel gets the same fragment.
    const bool one_colour = one_texel && a.col == b.col && a.col == c.col;
    const float flat_a = ca.a * flat.a;
    const float flat_r = ca.r * flat.r, flat_g = ca.g * flat.g, flat_b = ca.b * flat.b;
    for (int y = py0; y < py1; ++y) {
      const std::int64_t dy = y - py0;
      const std::int64_t row_a = e_a.at_origin + e_a.step_y * dy;
      const std::int64_t row_b = e_b.at_origin + e_b.step_y * dy;
      const std::int64_t row_c = e_c.at_origin + e_c.step_y * dy;
      // The columns of this row inside all three edges, solved from the
      // edge functions (they are linear in x) rather than found by walking
      // the bounding box: the long thin triangles of a rounded shape's fan
      // cover a sliver of theirs.
      std::int64_t first = 0, last = px1 - px0;  // [first, last) from px0
      for (const auto& [w, step] : {std::pair{row_a, e_a.step_x}, {row_b, e_b.step_x}, {row_c, e_c.step_x}}) {
        if (step > 0) {
          if (w < 0) first = std::max(first, ceilDiv(-w, step));
        } else if (w < 0) {
          last = 0;  // outside, and not getting in along this row
        } else if (step < 0) {
          last = std::min(last, w / -step + 1);
        }
      }
      if (first >= last) continue;
      std::int64_t wa = row_a + e_a.step_x * first;
      std::int64_t wb = row_b + e_b.step_x * first;
      std::int64_t wc = row_c + e_c.step_x * first;
      std::uint32_t* r = row(y);
      const int x_end = px0 + static_cast<int>(last);
      for (int x = px0 + static_cast<int>(first); x < x_end; ++x, wa += e_a.step_x, wb += e_b.step_x, wc += e_c.step_x) {
        if ((wa | wb | wc) < 0) continue;
        if (one_colour) {
          blend(r[x], flat_r, flat_g, flat_b, flat_a);
          continue;
        }
        // Barycentric weights (the bias is 1/area off: far below a byte).
        const float la = static_cast<float>(static_cast<double>(wa) * inv);
        const float lb = static_cast<float>(static_cast<double>(wb) * inv);
        const float lc = 1.0f - la - lb;
        Texel t = flat;
        if (!one_texel) {
          const float u = a.uv.x * la + b.uv.x * lb + c.uv.x * lc;
          const float v = a.uv.y * la + b.uv.y * lb + c.uv.y * lc;
          t = sample(tex_, tapFor(u, tex_.width, tex_.linear), tapFor(v, tex_.height, tex_.linear));
        }
        const float cr = ca.r * la + cb.r * lb + cc.r * lc;
        const float cg = ca.g * la + cb.g * lb + cc.g * lc;
        const float cbl = ca.b * la + cb.b * lb + cc.b * lc;
        const float al = ca.a * la + cb.a * lb + cc.a * lc;
        blend(r[x], cr * t.r, cg * t.g, cbl * t.b, al * t.a);
      }
    }
  }

 private:
  std::uint32_t* row(int y) const { return target_.pixels + static_cast<std::size_t>(y) * target_.stride; }

  const PixelTarget& target_;
  const SoftwareTexture& tex_;
  Clip clip_;
  std::vector<Tap> columns_;
};

}  // namespace

void SoftwareRenderer::setTexture(ImTextureID id, SoftwareTexture texture) { textures_[id] = std::move(texture); }

void SoftwareRenderer::removeTexture(ImTextureID id) { textures_.erase(id); }

void SoftwareRenderer::render(const ImDrawData& data, const PixelTarget& target, const PixelRect& region,
                              const ImVec4& clear) {
  render(data, target, std::span<const PixelRect>(&region, 1), clear);
}

void SoftwareRenderer::render(const ImDrawData& data, const PixelTarget& target, std::span<const PixelRect> regions,
                              const ImVec4& clear) {
  const ImVec2 off = data.DisplayPos;
  const ImVec2 scale = data.FramebufferScale;
  // Every list's vertices in sub-pixel units, once for all the regions.
  std::size_t total = 0;
  for (int l = 0; l < data.CmdListsCount; ++l) total += static_cast<std::size_t>(data.CmdLists[l]->VtxBuffer.Size);
  std::vector<Vertex> vertices(total);
  std::size_t at = 0;
  for (int l = 0; l < data.CmdListsCount; ++l) {
    for (const ImDrawVert& v : data.CmdLists[l]->VtxBuffer) {
      vertices[at++] = {snap((v.pos.x - off.x) * scale.x), snap((v.pos.y - off.y) * scale.y), v.uv, v.col};
    }
  }
  const std::uint32_t background = pack(clear.x * 255.0f, clear.y * 255.0f, clear.z * 255.0f);
  for (const PixelRect& region : regions) {
    const PixelRect bounds{std::max(region.x0, 0), std::max(region.y0, 0), std::min(region.x1, target.width),
                           std::min(region.y1, target.height)};
    if (bounds.empty()) continue;
    for (int y = bounds.y0; y < bounds.y1; ++y) {
      fillPixels(target.pixels + static_cast<std::size_t>(y) * target.stride + bounds.x0, bounds.x1 - bounds.x0,
                 background);
    }
    const Vertex* list_vertices = vertices.data();
    for (int l = 0; l < data.CmdListsCount; ++l) {
      const ImDrawList* list = data.CmdLists[l];
      for (const ImDrawCmd& cmd : list->CmdBuffer) {
        if (cmd.UserCallback) {
          if (cmd.UserCallback != ImDrawCallback_ResetRenderState) cmd.UserCallback(list, &cmd);
          continue;
        }
        const PixelRect own = scissorPixels(cmd.ClipRect, off, scale, target.height);
        const Clip clip{std::max(own.x0, bounds.x0), std::max(own.y0, bounds.y0), std::min(own.x1, bounds.x1),
                        std::min(own.y1, bounds.y1)};
        if (clip.x1 <= clip.x0 || clip.y1 <= clip.y0) continue;
        const auto tex = textures_.find(cmd.GetTexID());
        if (tex == textures_.end() || !tex->second.data() || tex->second.width <= 0 || tex->second.height <= 0) continue;
        Painter painter(target, tex->second, clip);
        const Vertex* v = list_vertices + cmd.VtxOffset;
        const ImDrawIdx* idx = list->IdxBuffer.Data + cmd.IdxOffset;
        const unsigned int n = cmd.ElemCount;
        Quad q;
        for (unsigned int i = 0; i + 3 <= n;) {
          if (i + 6 <= n && asQuad(v, idx + i, q)) {
            painter.quad(q);
            i += 6;
          } else {
            painter.triangle(v[idx[i]], v[idx[i + 1]], v[idx[i + 2]]);
            i += 3;
          }
        }
      }
      list_vertices += list->VtxBuffer.Size;
    }
  }
}

}  // namespace quelmira::platform
