// What a change of scale factor costs, with the heap set up as the program
// sets it (platform/heap.hpp):
//  - BM_RebakeFonts: the shared atlas, baked for 100 %, emptied and every
//    font baked again at the new factor, as the shell does before the next
//    frame (the texture upload is not included). Goal: at most 100 ms of
//    CPU.
//  - BM_MemoryAfterChange: the resident memory of a process that baked the
//    fonts for 100 % and then for the new factor, against one that baked
//    them only for the new factor (each a fresh process running this
//    program with --bake-only). Goal: the same.
// The "default heap" variant (--default-heap first) leaves glibc's
// defaults, for comparison.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/heap.hpp"
#include "ui/fonts.hpp"

namespace {

bool g_default_heap = false;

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

long residentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// Child mode: bakes at each percentage of the comma-separated list, prints
// the resident memory in KiB.
int bakeOnly(std::string_view percentages) {
  ImFontAtlas atlas;
  while (!percentages.empty()) {
    const auto comma = percentages.find(',');
    bake(atlas, std::stof(std::string(percentages.substr(0, comma))) / 100.0f);
    percentages = comma == std::string_view::npos ? std::string_view() : percentages.substr(comma + 1);
  }
  std::printf("%ld\n", residentKiB());
  return 0;
}

// The resident memory in MiB of a fresh process of this program baking at
// `percentages`, or -1.
double residentAfter(const std::string& percentages) {
  int out[2];
  if (pipe(out) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]), close(out[1]);
    const std::string mode = "--bake-only=" + percentages;
    std::vector<char*> argv{const_cast<char*>("bench_ui_font_atlas")};
    if (g_default_heap) argv.push_back(const_cast<char*>("--default-heap"));
    argv.push_back(const_cast<char*>(mode.c_str()));
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[64];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty()) return -1;
  return std::atof(text.c_str()) / 1024.0;
}

void BM_MemoryAfterChange(benchmark::State& state) {
  const std::string to = std::to_string(state.range(0));
  double changed = 0, fresh = 0;
  for (auto _ : state) {
    changed = residentAfter("100," + to);
    fresh = residentAfter(to);
    if (changed < 0 || fresh < 0) state.SkipWithError("the baking process failed");
  }
  state.counters["after_change_MiB"] = changed;
  state.counters["fresh_start_MiB"] = fresh;
  state.counters["change_over_fresh"] = fresh > 0 ? changed / fresh : 0;
}

BENCHMARK(BM_MemoryAfterChange)->Arg(150)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  g_default_heap = argc > 1 && std::string_view(argv[1]) == "--default-heap";
  if (!g_default_heap) quelmira::platform::keepLargeBlocksInHeap();
  if (g_default_heap) --argc, ++argv;
  constexpr std::string_view kBakeOnly = "--bake-only=";
  if (argc > 1 && std::string_view(argv[1]).rfind(kBakeOnly, 0) == 0) {
    return bakeOnly(std::string_view(argv[1]).substr(kBakeOnly.size()));
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
