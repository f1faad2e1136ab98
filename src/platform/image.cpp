/*
 * Decodes an in-memory image through stb_image into a buffer the result owns; empty or undecodable
 * input gives nullopt.
 */
#include "platform/image.hpp"

#include <stb_image.h>

namespace quelmira::platform {

std::optional<RgbaImage> decodePng(std::span<const unsigned char> bytes) {
  if (bytes.empty()) return std::nullopt;
  int w = 0, h = 0, channels = 0;
  unsigned char* data =
      stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (!data) return std::nullopt;
  RgbaImage img;
  img.width = w;
  img.height = h;
  // Four bytes per pixel whatever the source holds, since the load asked for 4 channels.
  img.pixels.assign(data, data + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  stbi_image_free(data);
  return img;
}

}  // namespace quelmira::platform
