#pragma once
// Which renderer draws the windows. Where OpenGL would itself run on the
// CPU (Mesa's llvmpipe, softpipe or swrast: virtual machines, remote
// desktops, machines without a GPU driver), the windows are drawn by our
// own software renderer and sent to the X server as images: a GL context
// there costs about 200 ms to create and some 20 MB of driver memory, more
// than drawing our frames. A real GPU keeps OpenGL.
//
// The clues, strongest first: QUELMIRA_RENDERER=gl|software; then
// software when LIBGL_ALWAYS_SOFTWARE=1, when there is no DRM render node
// (/dev/dri/renderD*), or when a previous start found a software GL
// renderer (GL_RENDERER, remembered in the user's cache folder).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quelmira::platform {

enum class RendererKind { Gl, Software };

struct RendererClues {
  std::optional<std::string> requested;  // QUELMIRA_RENDERER
  bool always_software = false;          // LIBGL_ALWAYS_SOFTWARE=1
  bool render_node = false;              // a /dev/dri/renderD* exists
  std::optional<std::string> remembered_gl;  // GL_RENDERER of a previous start
};

RendererKind chooseRenderer(const RendererClues& clues);

// True for the GL_RENDERER strings of Mesa's CPU rasterisers.
bool isSoftwareGl(std::string_view gl_renderer);

// The clues of this process and machine.
RendererClues gatherRendererClues();

// Where the GL renderer of the last start is remembered:
// $XDG_CACHE_HOME (or ~/.cache)/quelmira-backup/gl-renderer.
std::filesystem::path glRendererCacheFile();
// Remembers it (best effort: a read-only cache only loses the hint).
void rememberGlRenderer(std::string_view gl_renderer);

}  // namespace quelmira::platform
