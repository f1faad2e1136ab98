// The software renderer on the main window's real draw data (the program's
// own frame, drawn headless at 1040 x 720 once rclone and three local
// remotes have answered): a whole frame, and a typical damaged frame (the
// pointer moved onto a card's "Executar": the regions damage.hpp finds
// between the two frames, each cleared and drawn again). CPU time per frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <vector>

#include "platform/damage.hpp"
#include "platform/software_renderer.hpp"
#include "program_bench.hpp"

namespace {
using namespace quelmira;

// A deep copy of a frame's draw data, kept past the next frame.
struct RecordedFrame {
  std::vector<std::unique_ptr<ImDrawList>> lists;
  std::vector<ImDrawList*> pointers;
  ImDrawData data;

  explicit RecordedFrame(const ImDrawData& from) : data(from) {
    for (int i = 0; i < from.CmdListsCount; ++i) {
      lists.push_back(std::unique_ptr<ImDrawList>(from.CmdLists[i]->CloneOutput()));
      pointers.push_back(lists.back().get());
    }
    data.CmdLists = pointers.data();
  }
};

struct Recording {
  std::optional<RecordedFrame> idle, hovered;
  platform::SoftwareRenderer renderer;
  int width = 0, height = 0;
};

Recording& recording() {
  static Recording* r = [] {
    auto* rec = new Recording();
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    const std::string root = bench::privateEnvironment();
    setenv("PATH", path.c_str(), 1);
    std::ofstream(root + "/rclone.conf") << "[alpha]\ntype = local\n[beta]\ntype = local\n[gamma]\ntype = local\n";
    setenv("RCLONE_CONFIG", (root + "/rclone.conf").c_str(), 1);
    testing::HeadlessHost host;
    testing::UiDriver driver;
    driver.setRecording(true);
    BackupApp app(host, processEnvironment());
    bench::drawUntilStarted(app, driver);
    ImGui::SetCurrentContext(driver.context());
    rec->idle.emplace(*ImGui::GetDrawData());
    driver.hover("Executar");
    driver.frames(2);
    ImGui::SetCurrentContext(driver.context());
    rec->hovered.emplace(*ImGui::GetDrawData());
    rec->width = static_cast<int>(rec->idle->data.DisplaySize.x);
    rec->height = static_cast<int>(rec->idle->data.DisplaySize.y);
    ImFontAtlas& atlas = testing::UiDriver::sharedAtlas();
    platform::SoftwareTexture font;
    unsigned char* pixels = nullptr;
    atlas.GetTexDataAsAlpha8(&pixels, &font.width, &font.height);
    font.format = platform::SoftwareTexture::Format::Alpha8;
    font.linear = true;
    font.borrowed = pixels;
    rec->renderer.setTexture(atlas.TexID, font);
    // The logo: an image of the size the program uploads.
    platform::SoftwareTexture logo;
    logo.width = logo.height = 128;
    logo.linear = true;
    logo.owned = std::make_shared<const std::vector<unsigned char>>(128 * 128 * 4, 200);
    rec->renderer.setTexture(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(2)), logo);
    return rec;
  }();
  return *r;
}

void wholeFrame(benchmark::State& state) {
  Recording& rec = recording();
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(rec.width) * rec.height);
  const platform::PixelTarget target{pixels.data(), rec.width, rec.height, rec.width};
  for (auto _ : state) {
    rec.renderer.render(rec.idle->data, target, {0, 0, rec.width, rec.height}, ImVec4(0.05f, 0.07f, 0.1f, 1));
    benchmark::DoNotOptimize(pixels.data());
  }
  state.counters["width"] = rec.width;
  state.counters["height"] = rec.height;
}
BENCHMARK(wholeFrame)->Unit(benchmark::kMillisecond);

void damagedFrame(benchmark::State& state) {
  Recording& rec = recording();
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(rec.width) * rec.height);
  const platform::PixelTarget target{pixels.data(), rec.width, rec.height, rec.width};
  auto before = platform::framePicture(&rec.idle->data, rec.width, rec.height);
  auto after = platform::framePicture(&rec.hovered->data, rec.width, rec.height);
  const auto regions = platform::damagedRegions(*before, *after, {0, 0, rec.width, rec.height}, 4);
  long long area = 0;
  for (const auto& r : regions) area += r.area();
  for (auto _ : state) {
    rec.renderer.render(rec.hovered->data, target, regions, ImVec4(0.05f, 0.07f, 0.1f, 1));
    benchmark::DoNotOptimize(pixels.data());
  }
  state.counters["regions"] = static_cast<double>(regions.size());
  state.counters["damaged_share"] = static_cast<double>(area) / (static_cast<double>(rec.width) * rec.height);
}
BENCHMARK(damagedFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
