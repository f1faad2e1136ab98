/*
 * Reads one fixed font file whole into memory, afresh on each call, with nothing cached.
 */
#include "platform/system_fonts.hpp"

#include <fstream>
#include <iterator>

namespace quelmira::platform {

namespace {

constexpr const char* kCjkFontPath = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

}  // namespace

std::vector<unsigned char> readCjkFallbackFont() {
  std::vector<unsigned char> bytes;
  std::ifstream in(kCjkFontPath, std::ios::binary);
  if (!in) return bytes;
  // Stream-buffer iterators keep every byte; formatted extraction would drop those equal to
  // whitespace.
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in.eof() && in.fail()) bytes.clear();
  return bytes;
}

}  // namespace quelmira::platform
