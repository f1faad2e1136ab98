/*
 * Hands out the font atlas's 8-bit coverage in two forms: a descriptor that points into the
 * atlas's own pixels, and a GL texture that holds a copy. It also keeps one minimal atlas, built
 * on first request and reused afterwards.
 */
#include "platform/font_texture.hpp"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>

namespace quelmira::platform {

SoftwareTexture softwareFontTexture(ImFontAtlas& atlas) {
  SoftwareTexture font;
  unsigned char* pixels = nullptr;
  atlas.GetTexDataAsAlpha8(&pixels, &font.width, &font.height);
  font.format = SoftwareTexture::Format::Alpha8;
  font.linear = true;
  // No copy is made, so the descriptor is usable only while the atlas keeps these pixels.
  font.borrowed = pixels;
  return font;
}

unsigned uploadGlFontTexture(ImFontAtlas& atlas) {
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  atlas.GetTexDataAsAlpha8(&pixels, &w, &h);
  // The binding and unpack alignment are saved here and put back after the upload, so other GL
  // code finds them unchanged.
  GLint last_texture = 0, last_unpack = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &last_texture);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &last_unpack);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Colour reads as one and alpha takes the red channel: a coverage of 255 samples as opaque
  // white, 0 as fully transparent.
  const GLint white_with_alpha[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
  glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, white_with_alpha);
  // Rows are w bytes with no padding; GL's default alignment of 4 would skew widths that aren't
  // multiples of 4.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
  glPixelStorei(GL_UNPACK_ALIGNMENT, last_unpack);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(last_texture));
  atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture)));
  return texture;
}

ImFontAtlas& placeholderAtlas() {
  static ImFontAtlas* placeholder = [] {
    auto* a = new ImFontAtlas();
    a->Flags |= ImFontAtlasFlags_NoMouseCursors | ImFontAtlasFlags_NoBakedLines;
    ImFontConfig cfg;
    cfg.SizePixels = 1.0f;
    static constexpr ImWchar none[] = {0x20, 0x20, 0};
    cfg.GlyphRanges = none;
    a->AddFontDefault(&cfg);
    return a;
  }();
  return *placeholder;
}

}  // namespace quelmira::platform
