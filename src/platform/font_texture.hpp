#pragma once
// The one font texture every window shares, made by the shell itself from
// the atlas's 8-bit coverage (a one-channel texture read as white with
// that alpha), so the atlas is never converted to 32-bit colour: that
// conversion was a quarter of the time to bake the fonts for a new scale,
// and its copy as large as the texture. The backend, which would upload
// the atlas itself on a context's first frame, is handed a tiny
// placeholder atlas then, whose texture is dropped at once.

#include <imgui.h>

#include "platform/software_renderer.hpp"

namespace quelmira::platform {

// The atlas's coverage as the GL font texture is sampled: linear, white
// with that alpha; borrowed from the atlas.
SoftwareTexture softwareFontTexture(ImFontAtlas& atlas);

// The GL texture of the atlas's coverage, in the current GL context (the
// main window's, shared with every other window); the atlas's texture id
// is set to it. Returns the texture's name.
unsigned uploadGlFontTexture(ImFontAtlas& atlas);

// An atlas with one glyph-less font, for the backends' own uploads.
ImFontAtlas& placeholderAtlas();

}  // namespace quelmira::platform
