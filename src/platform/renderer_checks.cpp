/*
 * Re-renders a presented frame with the shared software renderer and compares pixels. One check
 * takes a software-drawn target and feeds its verdict to the partial-frame counters; the other
 * reads a GL framebuffer back and appends a line of differences to a file. The GL check needs the
 * window's context current, and reads the picture before it is swapped away.
 */
#include "platform/renderer_checks.hpp"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/font_texture.hpp"

namespace quelmira::platform {

void RendererChecks::compareWithWholeSoftwareFrame(const PixelTarget& target, ImDrawData* data,
                                                   const ImVec4& clear) {
  std::vector<std::uint32_t> whole(static_cast<std::size_t>(target.width) * target.height);
  soft_.render(*data, {whole.data(), target.width, target.height, target.width},
               {0, 0, target.width, target.height}, clear);
  bool same = true;
  for (int y = 0; y < target.height && same; ++y) {
    // Rows are compared one by one because `whole` is packed while the target's rows lie `stride`
    // pixels apart: with width 100 and stride 128, row 2 starts at 200 and 256. Padding past the
    // width is not compared.
    same = std::equal(whole.begin() + static_cast<std::ptrdiff_t>(y) * target.width,
                      whole.begin() + static_cast<std::ptrdiff_t>(y + 1) * target.width,
                      target.pixels + static_cast<std::ptrdiff_t>(y) * target.stride);
  }
  countPartialFrame(same);
}

void RendererChecks::compareWithSoftware(const std::string& title, ImDrawData* data, int fb_w, int fb_h,
                                         unsigned fbo) {
  if (comparison_file.empty()) return;
  std::vector<unsigned char> gl(static_cast<std::size_t>(fb_w) * fb_h * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  glReadPixels(0, 0, fb_w, fb_h, GL_RGBA, GL_UNSIGNED_BYTE, gl.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  std::vector<std::uint32_t> mine(static_cast<std::size_t>(fb_w) * fb_h);
  // The software renderer with the GL textures' contents: the font atlas
  // and every uploaded image.
  soft_.setTexture(atlas_.TexID, softwareFontTexture(atlas_));
  // Clears to the same style colour the GL presenter uses, so pixels no triangle covers agree.
  soft_.render(*data, {mine.data(), fb_w, fb_h, fb_w}, {0, 0, fb_w, fb_h},
               ImGui::GetStyle().Colors[ImGuiCol_WindowBg]);
  int largest = 0;
  long differing = 0;
  for (int y = 0; y < fb_h; ++y) {
    const unsigned char* g = gl.data() + static_cast<std::size_t>(fb_h - 1 - y) * fb_w * 4;  // GL rows bottom up
    for (int x = 0; x < fb_w; ++x) {
      const std::uint32_t p = mine[static_cast<std::size_t>(y) * fb_w + x];
      // Red sits in bits 16 to 23 of `p` but first in GL's bytes; alpha is ignored. For 0x102030
      // against 16, 35, 48, `d` is 3, which counts as differing.
      const int d = std::max({std::abs(static_cast<int>(p >> 16 & 0xFF) - g[x * 4]),
                              std::abs(static_cast<int>(p >> 8 & 0xFF) - g[x * 4 + 1]),
                              std::abs(static_cast<int>(p & 0xFF) - g[x * 4 + 2])});
      largest = std::max(largest, d);
      if (d > 2) ++differing;
    }
  }
  // When the file cannot be opened, this frame's line is dropped.
  if (FILE* out = std::fopen(comparison_file.c_str(), "a")) {
    std::fprintf(out, "%s\t%dx%d\t%d\t%ld\n", title.c_str(), fb_w, fb_h, largest, differing);
    std::fclose(out);
  }
}

}  // namespace quelmira::platform
