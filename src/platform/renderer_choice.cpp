/*
 * Picks OpenGL or the software renderer from a set of clues and keeps one clue between starts.
 * gatherRendererClues reads the environment, /dev/dri and the cache file; chooseRenderer decides
 * from those values alone, without touching the system. rememberGlRenderer writes the line that a
 * later start reads back.
 */
#include "platform/renderer_choice.hpp"

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace quelmira::platform {

RendererKind chooseRenderer(const RendererClues& clues) {
  if (clues.requested == "gl") return RendererKind::Gl;
  if (clues.requested == "software") return RendererKind::Software;
  // Any other requested value is ignored and the detected clues decide. With a render node and a
  // remembered name containing "llvmpipe" the result is Software; with nothing remembered it is
  // Gl, unless always_software is set.
  if (clues.always_software || !clues.render_node) return RendererKind::Software;
  if (clues.remembered_gl && isSoftwareGl(*clues.remembered_gl)) return RendererKind::Software;
  return RendererKind::Gl;
}

bool isSoftwareGl(std::string_view gl_renderer) {
  for (std::string_view name : {"llvmpipe", "softpipe", "swrast"}) {
    if (gl_renderer.find(name) != std::string_view::npos) return true;
  }
  return false;
}

std::filesystem::path glRendererCacheFile() {
  std::filesystem::path base;
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache) {
    base = cache;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".cache";
  } else {
    return {};
  }
  return base / "quelmira-backup" / "gl-renderer";
}

RendererClues gatherRendererClues() {
  RendererClues clues;
  if (const char* r = std::getenv("QUELMIRA_RENDERER"); r && *r) clues.requested = r;
  if (const char* s = std::getenv("LIBGL_ALWAYS_SOFTWARE"); s && std::string_view(s) == "1") {
    clues.always_software = true;
  }
  // With `ec`, a missing /dev/dri gives an empty loop rather than an exception, which leaves
  // render_node false.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (entry.path().filename().string().starts_with("renderD")) clues.render_node = true;
  }
  if (const std::filesystem::path file = glRendererCacheFile(); !file.empty()) {
    std::ifstream in(file);
    std::string line;
    if (std::getline(in, line)) clues.remembered_gl = line;
  }
  return clues;
}

void rememberGlRenderer(std::string_view gl_renderer) {
  const std::filesystem::path file = glRendererCacheFile();
  if (file.empty()) return;
  {
    // A name equal to the remembered one leaves the file unwritten.
    std::ifstream in(file);
    std::string line;
    if (std::getline(in, line) && line == gl_renderer) return;
  }
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  std::ofstream(file) << gl_renderer << "\n";
}

}  // namespace quelmira::platform
