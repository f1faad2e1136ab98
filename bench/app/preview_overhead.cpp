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
#include "rclone/preview.hpp"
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
    std::printf("bench_app_preview_overhead: rclone or xdotool missing, skipped\n");
    return 0;
  }
  bench::PrivateXServer x;
  if (!x.ok()) {
    std::printf("bench_app_preview_overhead: Xvfb not available\n");
    return 0;
  }
  const std::string path = std::getenv("PATH");
  const fs::path root = bench::privateEnvironment();
  setenv("PATH", path.c_str(), 1);
  const fs::path source = root / "src", target = root / "dst";
  const BackupJob job = bench::prepareJob(root, source, target, files);
  const AppSettings settings = loadSettings();
  const std::vector<std::string> args =
      previewArguments(makeBackupRequest(job, settings, "rclone", {}, {}), source.string());

  // Where the job card's button is, from the same layout drawn headless.
  const auto centre = bench::controlCentre("preview", job.id);
  if (!centre) {
    std::printf("bench_app_preview_overhead: no preview button\n");
    return 1;
  }
  const auto [click_x, click_y] = *centre;
  if (saveJobs({job})) return 1;

  std::printf("preview overhead: %zu files x 512 bytes, %d rounds, command: rclone", files, rounds);
  for (const auto& a : args) std::printf(" %s", a.c_str());
  std::printf("\n");
  std::vector<double> bare_wall, app_wall, cpu_share;
  for (int round = 0; round < rounds; ++round) {
    const Sample bare = runBare(args);
    const std::size_t bare_files = countFiles(target);
    const Sample prog = bench::runProgram(QUELMIRA_EXE, click_x, click_y, [](pid_t pid, const ProcCpu& before) {
      // The preview's rclone is the only child the program starts now;
      // once it is reaped its CPU time joins the program's children's.
      return procCpu(pid).children != before.children;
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
  std::printf("preview overhead: wall median bare %.2f s, program %.2f s, ratio %.3f [goal <= 1.05]\n", median(bare_wall),
              median(app_wall), ratio);
  std::printf("preview overhead: program CPU / rclone CPU = %.1f %%\n", share * 100);
  return 0;
}
