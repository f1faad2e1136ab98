#pragma once
// PNG decoding for the embedded logo and window icon.

#include <optional>
#include <span>
#include <vector>

namespace quelmira::platform {

// Straight (not premultiplied) 8-bit RGBA pixels, row by row.
struct RgbaImage {
  std::vector<unsigned char> pixels;
  int width = 0;
  int height = 0;
};

std::optional<RgbaImage> decodePng(std::span<const unsigned char> bytes);

}  // namespace quelmira::platform
