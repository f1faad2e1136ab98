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
// The job is timed as a plain copy ("Verificar após o backup" off), the
// same work as the bare command, with both renderers; and once more with
// that option on (as a new job has it), where after the copy the program
// compares source and destination with a second full pass, against the
// bare copy followed by that same check (rclone check with the program's
// arguments).
//
// A first round warms up and is not counted (the very first copy into
// this file system is the fastest of a whole run), and the four runs of
// a round (bare, the two renderers, verified) take turns at each place.
//
// Usage: bench_app_run_overhead [files] [rounds] [ways]
// `ways`: which program runs, among "software,gl,verified" (all when
// absent); fewer ways leave time for more rounds.
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "model/storage.hpp"
#include "program_bench.hpp"
#include "rclone/backup_command.hpp"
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
// One way of running the job, with the split of each program run.
struct RendererFigures {
  const char* name;
  const char* renderer;
  bool verify;
  bench::Rounds rounds;  // against the bare copy, or the bare copy and check when verifying
  std::vector<double> start, inside, end;

  void report() const {
    std::printf("--- %s\n", name);
    rounds.report((std::string("run overhead, ") + name).c_str(), 5.0);
    std::printf("%s: split medians: click to rclone running %.3f s, rclone inside the program %.2f s, "
                "rclone gone to result saved %.3f s\n",
                name, median(start), median(inside), median(end));
  }
};

}  // namespace

int main(int argc, char** argv) {
  const std::size_t files = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::string ways = argc > 3 ? argv[3] : "software,gl,verified";
  int exit_code = 0;
  const auto bench = bench::setUpProgramBench("bench_app_run_overhead", "run overhead", files, rounds, "Executar",
                                              backupArguments, exit_code, "1600x1000x24");
  if (!bench) return exit_code;
  const BackupJob& job = bench->job;
  const fs::path& target = bench->target;
  std::vector<RendererFigures> figures;
  const auto wanted = [&](const char* way) { return ways.find(way) != std::string::npos; };
  if (wanted("software")) figures.push_back({"software renderer, plain copy", "software", false, {}, {}, {}, {}});
  if (wanted("gl")) figures.push_back({"OpenGL renderer, plain copy", "gl", false, {}, {}, {}, {}});
  if (wanted("verified"))
    figures.push_back(
        {"software renderer, verified (against bare copy + bare check)", "software", true, {}, {}, {}, {}});
  VerifyRequest check;
  check.source = job.source_path;
  check.target = job.remote_name + ":" + job.remote_path;
  check.mode = job.mode;
  for (int round = 0; round <= rounds; ++round) {
    Sample bare, bare_check;
    std::size_t bare_files = 0;
    const auto bareSide = [&] {
      fs::remove_all(target);
      bare = runBare(bench->args);
      bare_check = runBare(checkArguments(check), false);
      bare_files = countFiles(target);
    };
    struct Run {
      Sample prog;
      std::size_t files = 0;
      double start = 0, inside = 0, end = 0;
    };
    std::vector<Run> runs(figures.size());
    const auto programRun = [&](std::size_t i) {
      {
        BackupJob timed = job;
        timed.verify_after_backup = figures[i].verify;
        fs::remove_all(target);
        if (saveJobs({timed})) std::exit(1);
        setenv("QUELMIRA_RENDERER", figures[i].renderer, 1);
        // The first look comes right after the click.
        double clicked = 0, started = 0, rclone_gone = 0, saved = 0;
        fs::file_time_type last_written{};
        runs[i].prog =
            bench::runProgram(QUELMIRA_EXE, bench->click_x, bench->click_y, [&](pid_t pid, const ProcCpu&) {
              double t = now();
              if (clicked == 0) clicked = t;
              if (const pid_t child = bench::firstChild(pid); child > 0) {
                if (started == 0) started = t;
                bench::awaitExit(child, 300);
                t = now();
                if (rclone_gone == 0) rclone_gone = t;
              }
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
        runs[i].files = countFiles(target);
        if (started == 0 || rclone_gone == 0) rclone_gone = started = clicked;
        runs[i].start = started - clicked;
        runs[i].inside = rclone_gone - started;
        runs[i].end = saved - rclone_gone;
      }
    };
    // The four runs of a round take turns at each place in it: whatever a
    // run leaves behind (written-back files, a warm cache) falls on each
    // of the others alike.
    const std::size_t places = figures.size() + 1;
    for (std::size_t k = 0; k < places; ++k) {
      const std::size_t which = (k + static_cast<std::size_t>(round)) % places;
      if (which == figures.size()) bareSide();
      else programRun(which);
    }
    if (round == 0) {
      std::printf("  warm-up round, not counted: bare copy %.2f s, bare check %.2f s\n", bare.wall, bare_check.wall);
      continue;
    }
    for (std::size_t i = 0; i < figures.size(); ++i) {
      RendererFigures& f = figures[i];
      Sample reference = bare;
      if (f.verify) {
        reference.wall += bare_check.wall;
        reference.rclone_cpu += bare_check.rclone_cpu;
      }
      std::printf("%s: ", f.name);
      f.rounds.add(reference, bare_files, runs[i].prog, runs[i].files);
      f.start.push_back(runs[i].start);
      f.inside.push_back(runs[i].inside);
      f.end.push_back(runs[i].end);
    }
  }
  for (RendererFigures& f : figures) f.report();
  std::printf("stated outside measure of the earlier program (click to saved result): 1.33-1.43x\n");
  unsetenv("QUELMIRA_RENDERER");
  return 0;
}
