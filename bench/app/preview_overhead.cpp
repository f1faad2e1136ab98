// A preview started by a click on "Simular" in the real program under
// Xvfb, against the bare `rclone copy --dry-run` of the same tree with the
// same arguments (output thrown away), alternating: 20,000 files of 512
// bytes that are all still to be copied, so that rclone reports every one
// of them. The preview has ended when its rclone has been reaped by the
// program (its CPU then shows among the program's children). Reports the
// wall ratio (goal at most 1.05) and the program's own CPU against
// rclone's.
//
// Usage: bench_app_preview_overhead [files] [rounds]
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "model/storage.hpp"
#include "program_bench.hpp"
#include "rclone/backup.hpp"
#include "rclone/preview.hpp"

using namespace quelmira;
namespace fs = std::filesystem;

using bench::countFiles;
using bench::ProcCpu;
using bench::procCpu;
using bench::runBare;
using bench::Sample;

int main(int argc, char** argv) {
  const std::size_t files = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  int exit_code = 0;
  const auto bench = bench::setUpProgramBench("bench_app_preview_overhead", "preview overhead", files, rounds,
                                              "preview", previewArguments, exit_code);
  if (!bench) return exit_code;
  const fs::path& target = bench->target;
  bench::Rounds figures;
  for (int round = 0; round < rounds; ++round) {
    const Sample bare = runBare(bench->args);
    const std::size_t bare_files = countFiles(target);
    const Sample prog =
        bench::runProgram(QUELMIRA_EXE, bench->click_x, bench->click_y, [](pid_t pid, const ProcCpu& before) {
          // The preview's rclone is the only child the program starts now;
          // once it is reaped its CPU time joins the program's children's.
          return procCpu(pid).children != before.children;
        });
    const std::size_t prog_files = countFiles(target);
    figures.add(bare, bare_files, prog, prog_files);
  }
  figures.report("preview overhead", std::nullopt);
  return 0;
}
