/*
 * Checks how the drawing backend is picked from clues about the machine, and that the clue kept
 * between starts survives a round trip through the cache. The table test passes hand-made clues
 * straight to chooseRenderer(), so it depends on no real GPU. The second test goes through the
 * environment and the file system, and needs its cache folder redirected before the first call.
 */
#include "platform/renderer_choice.hpp"

#include <gtest/gtest.h>

#include <string>

#include "test_env.hpp"

namespace quelmira::platform {
namespace {

TEST(RendererChoice, CluesDecide) {
  struct Case {
    const char* name;
    RendererClues clues;
    RendererKind expected;
  };
  // Clues in order: the request, software rendering forced, a render node present, the renderer
  // remembered. A known request beats the rest: "gl" wins even with software forced, no node and
  // llvmpipe remembered.
  const Case cases[] = {
      {"a GPU's render node and a hardware renderer last time", {{}, false, true, "AMD Radeon RX 6600"},
       RendererKind::Gl},
      {"a render node, never started before", {{}, false, true, {}}, RendererKind::Gl},
      {"no render node", {{}, false, false, {}}, RendererKind::Software},
      {"llvmpipe last time", {{}, false, true, "llvmpipe (LLVM 15.0.6, 256 bits)"}, RendererKind::Software},
      {"softpipe last time", {{}, false, true, "softpipe"}, RendererKind::Software},
      {"LIBGL_ALWAYS_SOFTWARE=1", {{}, true, true, {}}, RendererKind::Software},
      {"gl asked for on a machine without a GPU", {"gl", true, false, "llvmpipe"}, RendererKind::Gl},
      {"software asked for on a GPU", {"software", false, true, "Mesa Intel(R) UHD"}, RendererKind::Software},
      {"an unknown request counts for nothing", {"vulkan", false, true, {}}, RendererKind::Gl},
  };
  for (const Case& c : cases) EXPECT_EQ(chooseRenderer(c.clues), c.expected) << c.name;
}

// A renderer found at one start is the clue read at the next.
TEST(RendererChoice, RememberedRendererIsReadBack) {
  testing::TempDir dir;
  testing::ScopedEnv env;
  // Set before anything is gathered, so the first read finds an empty cache, not the user's own.
  env.set("XDG_CACHE_HOME", dir.path().string());
  EXPECT_EQ(gatherRendererClues().remembered_gl, std::nullopt);
  rememberGlRenderer("llvmpipe (LLVM 15.0.6, 256 bits)");
  EXPECT_EQ(glRendererCacheFile(), dir.path() / "quelmira-backup" / "gl-renderer");
  EXPECT_EQ(gatherRendererClues().remembered_gl, "llvmpipe (LLVM 15.0.6, 256 bits)");
  // Storing again replaces the earlier name.
  rememberGlRenderer("AMD Radeon RX 6600");
  EXPECT_EQ(gatherRendererClues().remembered_gl, "AMD Radeon RX 6600");
}

}  // namespace
}  // namespace quelmira::platform
