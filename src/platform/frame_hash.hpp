#pragma once
// A 64-bit hash of everything a frame's draw data would put on screen: a
// frame hashing like the one presented in its window is neither rendered
// nor swapped.

#include <cstdint>

struct ImDrawData;

namespace quelmira::platform {

// The draw data's vertices, indices, commands (clip rectangles, textures,
// offsets, callbacks), display rectangle and the framebuffer size.
std::uint64_t hashDrawData(const ImDrawData* data, int fb_w, int fb_h);

}  // namespace quelmira::platform
