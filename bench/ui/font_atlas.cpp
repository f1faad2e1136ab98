// What a change of scale factor costs: the shared atlas emptied and every
// font baked again at the new factor, as the shell does before the next
// frame (the texture upload is not included). Goal: at most 100 ms.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include "ui/fonts.hpp"

namespace {

void BM_RebakeFonts(benchmark::State& state) {
  const float scale = static_cast<float>(state.range(0)) / 100.0f;
  ImFontAtlas atlas;
  quelmira::prepareFonts(atlas, 1.0f);
  for (auto _ : state) {
    quelmira::prepareFonts(atlas, scale);
    benchmark::DoNotOptimize(atlas.TexPixelsRGBA32);
  }
  state.counters["atlas_kB"] = static_cast<double>(atlas.TexWidth) * atlas.TexHeight * 4 / 1024.0;
}

BENCHMARK(BM_RebakeFonts)
    ->Arg(100)
    ->Arg(150)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
