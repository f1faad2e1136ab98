// A backup started by a click on "Executar" in the real program under Xvfb,
// against the identical bare `rclone copy` (same arguments, output thrown
// away as a terminal user would ignore it), alternating, fresh destination
// each time: 20,000 files of 512 bytes to a local remote. Reports the wall
// ratio (goal at most 1.05) and the program's own CPU, all its threads,
// against rclone's (goal at most 5 %).
//
// Usage: bench_app_run_overhead [files] [rounds]
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/backup_app.hpp"
#include "headless_host.hpp"
#include "model/storage.hpp"
#include "rclone/backup.hpp"
#include "test_env.hpp"
#include "ui_driver.hpp"
#include "program_bench.hpp"
#include "xserver.hpp"

using namespace quelmira;
namespace fs = std::filesystem;

using bench::countFiles;
using bench::median;
using bench::ProcCpu;
using bench::procCpu;
using bench::runBare;
using bench::Sample;

int main(int argc, char** argv) {
  const std::size_t files = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  if (std::system("rclone version > /dev/null 2>&1") != 0 || std::system("command -v xdotool > /dev/null") != 0) {
    std::printf("bench_app_run_overhead: rclone or xdotool missing, skipped\n");
    return 0;
  }
  bench::PrivateXServer x;
  if (!x.ok()) {
    std::printf("bench_app_run_overhead: Xvfb not available\n");
    return 0;
  }
  const std::string path = std::getenv("PATH");
  const fs::path root = bench::privateEnvironment();
  setenv("PATH", path.c_str(), 1);
  const fs::path source = root / "src", target = root / "dst";
  const BackupJob job = bench::prepareJob(root, source, target, files);
  const AppSettings settings = loadSettings();
  const std::vector<std::string> args =
      backupArguments(makeBackupRequest(job, settings, "rclone", {}, {}), source.string());

  // Where the job card's button is, from the same layout drawn headless.
  const auto centre = bench::controlCentre("Executar", job.id);
  if (!centre) {
    std::printf("bench_app_run_overhead: no run button\n");
    return 1;
  }
  const auto [click_x, click_y] = *centre;
  if (saveJobs({job})) return 1;

  std::printf("run overhead: %zu files x 512 bytes, %d rounds, command: rclone", files, rounds);
  for (const auto& a : args) std::printf(" %s", a.c_str());
  std::printf("\n");
  std::vector<double> bare_wall, app_wall, cpu_share;
  for (int round = 0; round < rounds; ++round) {
    fs::remove_all(target);
    const Sample bare = runBare(args);
    const std::size_t bare_files = countFiles(target);
    fs::remove_all(target);
    if (saveJobs({job})) return 1;
    const Sample prog = bench::runProgram(QUELMIRA_EXE, click_x, click_y, [](pid_t, const ProcCpu&) {
      const auto jobs = loadJobs();
      return jobs && !jobs->empty() && jobs->front().last_status.is(JobStatus::Kind::Success);
    });
    const std::size_t prog_files = countFiles(target);
    std::printf("  round %d: bare %.2f s (rclone cpu %.2f s, %zu files) | program %.2f s (rclone cpu %.2f s, "
                "program cpu %.3f s, %zu files)\n",
                round + 1, bare.wall, bare.rclone_cpu, bare_files, prog.wall, prog.rclone_cpu, prog.ours_cpu,
                prog_files);
    bare_wall.push_back(bare.wall);
    app_wall.push_back(prog.wall);
    cpu_share.push_back(prog.ours_cpu / std::max(prog.rclone_cpu, 1e-3));
  }
  const double ratio = median(app_wall) / median(bare_wall);
  const double share = median(cpu_share);
  std::printf("run overhead: wall median bare %.2f s, program %.2f s, ratio %.3f [goal <= 1.05]\n", median(bare_wall),
              median(app_wall), ratio);
  std::printf("run overhead: program CPU / rclone CPU = %.1f %% [goal <= 5 %%]\n", share * 100);
  return 0;
}
