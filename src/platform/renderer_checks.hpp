#pragma once
// Checks of the renderers, for tests and diagnostics:
// - every frame rendered only in its changed regions is also rendered
//   whole and the two pictures compared (Shell::checkPartialFrames);
// - with OpenGL, every frame presented is also drawn by the software
//   renderer and the two compared, a line per frame appended to a file
//   (QUELMIRA_COMPARE_RENDERERS).

#include <imgui.h>

#include <string>

#include "platform/software_renderer.hpp"

namespace quelmira::platform {

class RendererChecks {
 public:
  // `soft` holds the textures' contents (with OpenGL: every uploaded
  // image); the atlas is the shared font atlas.
  RendererChecks(SoftwareRenderer& soft, ImFontAtlas& atlas) : soft_(soft), atlas_(atlas) {}

  bool partial_frames = false;      // compare partial frames with whole ones
  unsigned long checked_frames = 0;
  unsigned long mismatched_frames = 0;
  std::string comparison_file;      // none: no renderer comparison

  // Counts a partial frame compared with the whole one.
  void countPartialFrame(bool same) {
    if (!same) ++mismatched_frames;
    ++checked_frames;
  }
  // The partial-frame check of the software renderer: `target` against
  // the whole frame rendered afresh.
  void compareWithWholeSoftwareFrame(const PixelTarget& target, ImDrawData* data, const ImVec4& clear);

  // Diagnostics (comparison_file): the GL picture in framebuffer `fbo`
  // against the software renderer's picture of the same draw data.
  // Appends "<title> <width>x<height> <largest channel difference> <pixels
  // differing by more than 2 in some channel>".
  void compareWithSoftware(const std::string& title, ImDrawData* data, int fb_w, int fb_h, unsigned fbo);

 private:
  SoftwareRenderer& soft_;
  ImFontAtlas& atlas_;
};

}  // namespace quelmira::platform
