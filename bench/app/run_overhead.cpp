// A backup started by a click on "Executar" in the real program under Xvfb
// (a 1600 x 1000 screen), against the identical bare `rclone copy` (same
// arguments, its output thrown away as a terminal user would ignore it),
// alternating, fresh destination each time: 20,000 files of 512 bytes to a
// local remote. Each round runs the bare command, then the program with
// the software renderer, then with OpenGL. Reports, per renderer, the wall
// ratio from the click to the saved result (jobs.json holding the run's
// success; goal at most 1.05) and the program's own CPU, all its threads,
// against rclone's (goal at most 5 %).
//
// The click-to-saved-result span is split where the program's rclone
// starts and ends (its child process seen and gone): the start (click to
// rclone running), rclone's own run inside the program, and the end
// (rclone gone to the result saved). rclone's run inside the program
// against the bare run shows what the program's frames and threads take
// from rclone on a shared machine; the start and the end are the
// program's own latency.
//
// Since a new job compares source and destination after the copy
// ("Verificar após o backup"), the program is also set against the bare
// copy followed by that same check (rclone check with the program's
// arguments).
//
// Usage: bench_app_run_overhead [files] [rounds]
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "model/storage.hpp"
#include "program_bench.hpp"
#include "rclone/backup.hpp"
#include "rclone/verify.hpp"

using namespace quelmira;
namespace fs = std::filesystem;

using bench::countFiles;
using bench::median;
using bench::now;
using bench::ProcCpu;
using bench::runBare;
using bench::Sample;

namespace {


// One renderer's rounds, with the split of each program run.
struct RendererFigures {
  const char* name;
  bench::Rounds rounds;
  std::vector<double> start, inside, end;
  std::vector<double> bare_checked;  // the bare copy and then the bare check

  void report() const {
    std::printf("--- %s renderer\n", name);
    rounds.report((std::string("run overhead, ") + name).c_str(), 5.0);
    std::printf("%s: split medians: click to rclone running %.3f s, rclone inside the program %.2f s "
                "(bare %.2f s, ratio %.3f), rclone gone to result saved %.3f s\n",
                name, median(start), median(inside), median(rounds.bare_wall),
                median(inside) / median(rounds.bare_wall), median(end));
    const std::vector<double>& program = rounds.app_wall;
    std::printf("%s: against the bare copy followed by the same check the program makes after it (\"Verificar "
                "após o backup\", on for a new job): bare %.2f s, program %.2f s, ratio %.3f\n",
                name, median(bare_checked), median(program), median(program) / median(bare_checked));
  }
};

}  // namespace

int main(int argc, char** argv) {
  const std::size_t files = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  int exit_code = 0;
  const auto bench = bench::setUpProgramBench("bench_app_run_overhead", "run overhead", files, rounds, "Executar",
                                              backupArguments, exit_code, "1600x1000x24");
  if (!bench) return exit_code;
  const BackupJob& job = bench->job;
  const fs::path& target = bench->target;
  RendererFigures figures[] = {{"software", {}, {}, {}, {}, {}}, {"gl", {}, {}, {}, {}, {}}};
  for (int round = 0; round < rounds; ++round) {
    fs::remove_all(target);
    const Sample bare = runBare(bench->args);
    const std::size_t bare_files = countFiles(target);
    VerifyRequest check;
    check.source = job.source_path;
    check.target = job.remote_name + ":" + job.remote_path;
    check.mode = job.mode;
    const Sample bare_check = runBare(checkArguments(check));
    for (RendererFigures& f : figures) {
      fs::remove_all(target);
      if (saveJobs({job})) return 1;
      setenv("QUELMIRA_RENDERER", f.name, 1);
      // The first look comes right after the click.
      double clicked = 0, started = 0, rclone_gone = 0, saved = 0;
      fs::file_time_type last_written{};
      const Sample prog =
          bench::runProgram(QUELMIRA_EXE, bench->click_x, bench->click_y, [&](pid_t pid, const ProcCpu&) {
            const double t = now();
            if (clicked == 0) clicked = t;
            const bool child = bench::hasChild(pid);
            if (child && started == 0) started = t;
            if (!child && started != 0 && rclone_gone == 0) rclone_gone = t;
            // jobs.json is read only when it changed: parsing it every few
            // milliseconds would take CPU from the rclone being measured.
            std::error_code ec;
            const auto written = fs::last_write_time(jobsFilePath(), ec);
            if (!ec && written != last_written) {
              last_written = written;
              const auto jobs = loadJobs();
              if (jobs && !jobs->empty() && jobs->front().last_status.is(JobStatus::Kind::Success)) saved = t;
            }
            return saved != 0;
          });
      const std::size_t prog_files = countFiles(target);
      std::printf("%s ", f.name);
      f.rounds.add(bare, bare_files, prog, prog_files);
      if (started == 0 || rclone_gone == 0) rclone_gone = started = clicked;
      f.start.push_back(started - clicked);
      f.inside.push_back(rclone_gone - started);
      f.end.push_back(saved - rclone_gone);
      f.bare_checked.push_back(bare.wall + bare_check.wall);
    }
  }
  for (RendererFigures& f : figures) f.report();
  std::printf("stated outside measure of the earlier program (click to saved result): 1.33-1.43x\n");
  unsetenv("QUELMIRA_RENDERER");
  return 0;
}
