// Build tool: writes the logo at the sizes of the hicolor icon theme.
// Usage: scale_icon <logo.png> <out-dir> <size>...
// Writes <out-dir>/<size>x<size>/apps/quelmira-backup.png for each size.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: scale_icon <logo.png> <out-dir> <size>...\n");
    return 2;
  }
  int w = 0, h = 0, channels = 0;
  unsigned char* pixels = stbi_load(argv[1], &w, &h, &channels, 4);
  if (!pixels) {
    std::fprintf(stderr, "scale_icon: cannot read %s\n", argv[1]);
    return 1;
  }
  for (int i = 3; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size <= 0) return 2;
    std::vector<unsigned char> out(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4);
    // Straight alpha: weighted by it while resampling, so edges keep their colour.
    stbir_resize_uint8_srgb(pixels, w, h, 0, out.data(), size, size, 0, 4, 3, 0);
    const std::filesystem::path dir =
        std::filesystem::path(argv[2]) / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "quelmira-backup.png").string();
    if (!stbi_write_png(file.c_str(), size, size, 4, out.data(), size * 4)) {
      std::fprintf(stderr, "scale_icon: cannot write %s\n", file.c_str());
      return 1;
    }
  }
  stbi_image_free(pixels);
  return 0;
}
