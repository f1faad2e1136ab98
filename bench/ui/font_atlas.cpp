// What a change of scale factor costs: the shared atlas, baked for 100 %,
// emptied and every font baked again at the new factor, with the heap set
// up as the program sets it (platform/heap.hpp), as the shell does before
// the next frame (the texture upload is not included). Goal: at most
// 100 ms. The "default heap" variant leaves glibc's defaults, for
// comparison.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string_view>

#include "platform/heap.hpp"
#include "ui/fonts.hpp"

namespace {

void bake(ImFontAtlas& atlas, float scale) {
  quelmira::prepareFonts(atlas, scale);
  quelmira::platform::releaseFreeHeap();
}

void BM_RebakeFonts(benchmark::State& state) {
  const float scale = static_cast<float>(state.range(0)) / 100.0f;
  ImFontAtlas atlas;
  for (auto _ : state) {
    state.PauseTiming();
    bake(atlas, 1.0f);
    state.ResumeTiming();
    bake(atlas, scale);
    benchmark::DoNotOptimize(atlas.TexPixelsAlpha8);
  }
  state.counters["atlas_kB"] = static_cast<double>(atlas.TexWidth) * atlas.TexHeight / 1024.0;
}

BENCHMARK(BM_RebakeFonts)
    ->Arg(150)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const bool default_heap = argc > 1 && std::string_view(argv[1]) == "--default-heap";
  if (!default_heap) quelmira::platform::keepLargeBlocksInHeap();
  if (default_heap) --argc, ++argv;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
