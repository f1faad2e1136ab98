// A backup started by a click on "Executar" in the real program under Xvfb,
// against the identical bare `rclone copy` (same arguments, output thrown
// away as a terminal user would ignore it), alternating, fresh destination
// each time: 20,000 files of 512 bytes to a local remote. Reports the wall
// ratio (goal at most 1.05) and the program's own CPU, all its threads,
// against rclone's (goal at most 5 %).
//
// Usage: bench_app_run_overhead [files] [rounds]
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "model/storage.hpp"
#include "program_bench.hpp"
#include "rclone/backup.hpp"

using namespace quelmira;
namespace fs = std::filesystem;

using bench::countFiles;
using bench::ProcCpu;
using bench::runBare;
using bench::Sample;

int main(int argc, char** argv) {
  const std::size_t files = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  int exit_code = 0;
  const auto bench = bench::setUpProgramBench("bench_app_run_overhead", "run overhead", files, rounds, "Executar",
                                              backupArguments, exit_code);
  if (!bench) return exit_code;
  const BackupJob& job = bench->job;
  const fs::path& target = bench->target;
  bench::Rounds figures;
  for (int round = 0; round < rounds; ++round) {
    fs::remove_all(target);
    const Sample bare = runBare(bench->args);
    const std::size_t bare_files = countFiles(target);
    fs::remove_all(target);
    if (saveJobs({job})) return 1;
    const Sample prog = bench::runProgram(QUELMIRA_EXE, bench->click_x, bench->click_y, [](pid_t, const ProcCpu&) {
      const auto jobs = loadJobs();
      return jobs && !jobs->empty() && jobs->front().last_status.is(JobStatus::Kind::Success);
    });
    const std::size_t prog_files = countFiles(target);
    figures.add(bare, bare_files, prog, prog_files);
  }
  figures.report("run overhead", 5.0);
  return 0;
}
