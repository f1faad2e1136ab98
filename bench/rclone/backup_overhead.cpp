// The same local backup of 20,000 small files run side by side: bare
// `rclone copy` with the runner's arguments (log to /dev/null), and through
// runBackup with a consumer that drains events as the application does
// (wake on repaint, drain, append output lines to the activity log, keep the
// last snapshot). Targets: wall-time ratio at most 1.05; CPU of our side
// (worker plus consumer) at most 5 % of rclone's.
//
// Usage: bench_rclone_backup_overhead [files] [rounds]

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "app/activity_log.hpp"
#include "rclone/backup.hpp"
#include "rclone/child_process.hpp"
#include "rclone/process.hpp"
#include "test_env.hpp"

using namespace quelmira;
namespace fs = std::filesystem;

namespace {

// User plus system time since the start of whatever `who` names, so callers subtract two readings
// to get the cost of one run.
double cpuSeconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::size_t countFiles(const fs::path& root) {
  std::size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) n += e.is_regular_file();
  return n;
}

struct Sample {
  double wall = 0;
  double rclone_cpu = 0;
  double our_cpu = 0;
  double worker_cpu = 0;
  double consumer_cpu = 0;
};

double threadCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

Sample runBare(const std::vector<std::string>& args) {
  const double children = cpuSeconds(RUSAGE_CHILDREN);
  const double start = now();
  auto started = startChild("rclone", args, StdioMode::Null, StdioMode::Null, StdioMode::Null);
  const pid_t pid = std::get<ChildProcess>(started).pid;
  auto status = waitChildEnded(pid);
  // Reaping comes before the second CPU reading: until the child is waited for, its time is
  // missing from RUSAGE_CHILDREN and the difference would leave it out.
  reapChild(pid);
  Sample s;
  s.wall = now() - start;
  s.rclone_cpu = cpuSeconds(RUSAGE_CHILDREN) - children;
  if (!std::get<ExitStatus>(status).success()) std::fprintf(stderr, "bare rclone failed\n");
  return s;
}

// Drains the channel whenever a repaint is asked for, like the frame cycle.
struct Consumer {
  std::mutex mutex;
  std::condition_variable wake;
  // Guarded by mutex. It remembers a repaint asked for while run() is busy draining, when
  // notify_one() would find nobody waiting; several requests merge into one pass.
  bool pending = false;
  ActivityLog log;
  std::optional<BackupProgress> live;
  std::optional<WorkerEvent::JobFinished> finished;
  std::size_t events = 0;

  // The handle holds a bare pointer to this Consumer, which must therefore outlive the worker;
  // runThrough joins the thread before its Consumer goes away.
  RepaintHandle repaint() {
    return [this] {
      {
        std::lock_guard lock(mutex);
        pending = true;
      }
      wake.notify_one();
    };
  }

  void run(WorkerReceiver& receiver) {
    while (!finished) {
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return pending; });
        // Cleared before the drain, so an event posted during it sets the flag again and gets
        // another pass. Clearing afterwards could erase that request and leave the loop asleep
        // with an event queued.
        pending = false;
      }
      for (auto& event : receiver.drain()) {
        ++events;
        if (auto* p = event.get<WorkerEvent::JobProgress>()) {
          // The lines are moved out first; the snapshot then kept in live has already given them
          // to the log.
          log.appendOutputLines(std::move(p->progress.log_lines));
          live = std::move(p->progress);
        } else if (auto* f = event.get<WorkerEvent::JobFinished>()) {
          live.reset();
          log.appendLogLine(f->record.message);
          finished = *f;
        }
      }
    }
  }
};

// Runs runBackup on its own thread while the calling thread plays the application. `base` is
// copied because each run needs its own channel and repaint handle, and the request is moved into
// runBackup.
Sample runThrough(const BackupRequest& base, std::size_t& events) {
  auto [sender, receiver] = makeChannel<WorkerEvent>();
  Consumer consumer;
  BackupRequest request = base;
  request.events = sender;
  request.repaint = consumer.repaint();
  const double children = cpuSeconds(RUSAGE_CHILDREN);
  const double self = cpuSeconds(RUSAGE_SELF);
  const double start = now();
  double worker_cpu = 0;
  // worker_cpu needs no lock: the worker writes it and it is read after join(). The thread is new,
  // so its CPU clock needs no starting value, unlike that of the main thread, where the consumer
  // runs.
  std::thread worker([&worker_cpu, request = std::move(request)]() mutable {
    runBackup(std::move(request));
    worker_cpu = threadCpuSeconds();
  });
  const double consumer_start = threadCpuSeconds();
  consumer.run(receiver);
  const double consumer_cpu = threadCpuSeconds() - consumer_start;
  worker.join();
  Sample s;
  s.wall = now() - start;
  s.rclone_cpu = cpuSeconds(RUSAGE_CHILDREN) - children;
  // Process-wide, so it also takes in work outside the two per-thread figures, such as creating
  // the thread, and can exceed their sum.
  s.our_cpu = cpuSeconds(RUSAGE_SELF) - self;
  s.worker_cpu = worker_cpu;
  s.consumer_cpu = consumer_cpu;
  events = consumer.events;
  if (!consumer.finished->record.success) std::fprintf(stderr, "run failed: %s\n", consumer.finished->record.message.c_str());
  return s;
}

// Takes a copy to sort and needs at least one value. An even count gives the upper middle one: for
// 4 values, index 2, the third smallest.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t files = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  if (!runCommand("rclone", {"version"}).succeeded()) {
    std::printf("backup overhead: rclone is not installed, skipped\n");
    return 0;
  }
  testing::TempDir dir;
  const fs::path source = dir / "src";
  const fs::path target = dir / "dst";
  for (std::size_t i = 0; i < files; ++i) {
    const fs::path folder = source / ("d" + std::to_string(i / 200));
    // 200 files to a folder: files 0 to 199 go in d0, file 200 opens d1, and 20,000 files fill d0
    // to d99.
    if (i % 200 == 0) fs::create_directories(folder);
    testing::writeFile(folder / ("f" + std::to_string(i) + ".txt"), std::string(512 + i % 1024, 'q'));
  }
  testing::writeFile(dir / "rclone.conf", "[loc]\ntype = local\n");
  ::setenv("RCLONE_CONFIG", (dir / "rclone.conf").c_str(), 1);

  BackupJob job = newJob("Bench", source.string(), "loc", target.string(), BackupMode::Copy);
  AppSettings settings;
  settings.tpslimit = 0;
  const BackupRequest request = makeBackupRequest(job, settings, "rclone", {}, {});
  // Built from the request that runThrough copies, so the bare command and runBackup are given the
  // same job.
  const std::vector<std::string> args = backupArguments(request, source.string());

  std::printf("backup overhead: %zu files, %d rounds, command: rclone", files, rounds);
  for (const auto& a : args) std::printf(" %s", a.c_str());
  std::printf("\n");

  std::vector<double> bare_wall, ours_wall, ratio_cpu;
  for (int round = 0; round < rounds; ++round) {
    // rclone copy skips files that already match at the destination, so a target left from the
    // last run would make this one nearly free.
    fs::remove_all(target);
    const Sample bare = runBare(args);
    if (countFiles(target) != files) std::fprintf(stderr, "bare run copied %zu files\n", countFiles(target));
    fs::remove_all(target);
    std::size_t events = 0;
    const Sample ours = runThrough(request, events);
    if (countFiles(target) != files) std::fprintf(stderr, "runBackup copied %zu files\n", countFiles(target));
    std::printf("  round %d: bare %.2f s (rclone cpu %.2f s) | runBackup %.2f s (rclone cpu %.2f s, ours %.3f s = worker %.3f + consumer %.3f, %zu events)\n",
                round + 1, bare.wall, bare.rclone_cpu, ours.wall, ours.rclone_cpu, ours.our_cpu,
                ours.worker_cpu, ours.consumer_cpu, events);
    bare_wall.push_back(bare.wall);
    ours_wall.push_back(ours.wall);
    // Paired within the round, so the median is taken over ratios; the wall figure below divides
    // two medians instead.
    ratio_cpu.push_back(ours.our_cpu / ours.rclone_cpu);
  }
  const double wall_ratio = median(ours_wall) / median(bare_wall);
  const double cpu_share = median(ratio_cpu);
  std::printf("backup overhead: wall median bare %.2f s, runBackup %.2f s, ratio %.3f [target <= 1.05]\n",
              median(bare_wall), median(ours_wall), wall_ratio);
  std::printf("backup overhead: our CPU / rclone CPU = %.2f %% [target <= 5 %%]\n", cpu_share * 100);
  std::printf("backup overhead: targets %s\n", wall_ratio <= 1.05 && cpu_share <= 0.05 ? "met" : "MISSED");
  return 0;
}
