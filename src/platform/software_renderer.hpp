#pragma once
// Renders Dear ImGui's draw data on the CPU into a 32-bit picture (one
// uint32 per pixel, 0x00RRGGBB: the bytes B, G, R, X in memory, as X
// servers take a 24-bit TrueColor image), for machines where OpenGL would
// itself be a software rasteriser: creating a GL context there costs more
// than drawing our frames, and its driver holds more memory than the
// program.
//
// The picture comes out as the OpenGL 3 renderer draws it: pixels are
// sampled at their centres, edges follow the top-left rule, positions are
// snapped to 1/256 pixel as Mesa does, the fragment is the vertex colour
// times the texel, and blending is GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA.
// Textures repeat at their edges (GL's default wrap) and are sampled at the
// nearest texel or bilinearly, as each was registered.
//
// Almost everything Dear ImGui draws is axis-aligned rectangles (fills and
// glyphs: two triangles, one colour, texture coordinates following x and y
// alone); those take a fast path that walks their rows. Anything else
// (rounded corners, anti-aliased edges, icons at an angle) goes through
// edge functions with the colour and texture coordinates interpolated.

#include <imgui.h>

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "platform/damage.hpp"

namespace quelmira::platform {

// A picture to render into: `stride` pixels from one row to the next.
struct PixelTarget {
  std::uint32_t* pixels = nullptr;
  int width = 0, height = 0, stride = 0;
};

// A texture as the renderer samples it.
struct SoftwareTexture {
  enum class Format { Alpha8, Rgba32 };  // Alpha8: white with that alpha
  Format format = Format::Rgba32;
  int width = 0, height = 0;
  bool linear = false;  // bilinear filtering, else the nearest texel
  // The texels, row by row; either owned here or borrowed from their owner
  // (the font atlas), who keeps them alive while registered.
  std::shared_ptr<const std::vector<unsigned char>> owned;
  const unsigned char* borrowed = nullptr;
  const unsigned char* data() const { return owned ? owned->data() : borrowed; }
};

class SoftwareRenderer {
 public:
  void setTexture(ImTextureID id, SoftwareTexture texture);
  void removeTexture(ImTextureID id);

  // Renders the draw data inside `region` (pixels of the target, top row
  // first): the region is cleared to `clear` (its alpha ignored), then
  // every command is drawn clipped both to its own clip rectangle (as the
  // GL renderer's scissor has it) and to the region. Commands of an
  // unknown texture draw nothing.
  void render(const ImDrawData& data, const PixelTarget& target, const PixelRect& region, const ImVec4& clear);
  // The same for several regions (a frame's damaged ones), the vertices
  // placed once for all of them. Overlapping regions come out as if each
  // had been rendered on its own.
  void render(const ImDrawData& data, const PixelTarget& target, std::span<const PixelRect> regions,
              const ImVec4& clear);

 private:
  std::map<ImTextureID, SoftwareTexture> textures_;
};

}  // namespace quelmira::platform
