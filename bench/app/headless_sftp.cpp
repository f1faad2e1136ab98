// Headless runs against a loopback sftp server: `quelmira-backup run <job>`
// against the bare rclone commands it stands for, alternating, with and
// without verification afterwards.
//
//   up-to-date sync: 2,000 small files in nested folders already at the
//     destination, so the run only compares (`rclone sync`);
//   first copy: 20,000 small files to an empty destination, a new remote
//     folder for every run (`rclone copy`).
//
// The bare side is `rclone sync|copy` with backupArguments for the job
// (standard output and error to /dev/null), followed, with verification,
// by `rclone check` with the arguments the program gives it. Those are read
// once from a probe run of the program through a recording rclone on PATH,
// which also lists every other rclone the program starts. Each program run
// has a configuration folder of its own holding only the job. Wall time and
// the CPU of the whole process tree (getrusage of the reaped children) are
// compared as medians, program / bare; the server's CPU is shown beside,
// and so are the program's other rclone processes run alone.
//
// Usage: bench_app_headless_sftp [rounds] [first-copy rounds] [up-to-date files] [first-copy files] [plain]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "model/model.hpp"
#include "model/storage.hpp"
#include "rclone/backup.hpp"
#include "rclone_servers.hpp"
#include "test_env.hpp"

using namespace quelmira;
namespace fs = std::filesystem;

namespace {

constexpr const char* kRemote = "bench_sftp";

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double childrenCpu() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// utime+stime of a running process (the server, all its threads), seconds.
double processCpu(pid_t pid) {
  const std::string text = testing::readFile("/proc/" + std::to_string(pid) + "/stat");
  const auto close = text.rfind(')');
  unsigned long utime = 0, stime = 0;
  if (close == std::string::npos ||
      std::sscanf(text.c_str() + close + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime,
                  &stime) != 2) {
    return 0;
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::size_t countFiles(const fs::path& root) {
  std::size_t n = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) n += it->is_regular_file();
  return n;
}

// `files` files of 300 to 1,300 bytes, 20 to a folder, 10 folders to a
// parent: d0/e0/f0.txt ... d0/e9/f199.txt, d1/e10/f200.txt, ...
void makeTree(const fs::path& root, std::size_t files) {
  for (std::size_t i = 0; i < files; ++i) {
    const fs::path folder = root / ("d" + std::to_string(i / 200)) / ("e" + std::to_string(i / 20));
    if (i % 20 == 0) fs::create_directories(folder);
    std::string content(300 + (i * 37) % 1000, 'a');
    for (std::size_t k = 0; k < content.size(); k += 7) content[k] = static_cast<char>('a' + (i + k) % 26);
    testing::writeFile(folder / ("f" + std::to_string(i) + ".txt"), content);
  }
}

// Runs `program args...` in `cwd` with standard input from /dev/null and
// both outputs to `output`; its exit status (-1 when it did not exit).
int runToEnd(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd,
             const fs::path& output) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in, 0), ::dup2(out, 1), ::dup2(out, 2);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execvp(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in), ::close(out);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Sample {
  double wall = 0, cpu = 0, server_cpu = 0;
  bool ok = true;
};

// Times `body` (which starts and reaps the processes) with the CPU of what
// it reaped and of the server meanwhile.
template <typename Body>
Sample measure(pid_t server, Body&& body) {
  const double cpu0 = childrenCpu(), server0 = processCpu(server), t0 = now();
  Sample s;
  s.ok = body();
  s.wall = now() - t0;
  s.cpu = childrenCpu() - cpu0;
  s.server_cpu = processCpu(server) - server0;
  return s;
}

// One scenario with verification off or on: its job, the bare commands
// and where the runs' outputs and configuration folders go.
struct Case {
  std::string title;
  BackupJob job;
  std::vector<std::string> run_args, check_args;  // check_args empty: no verification
  // The other rclone processes the program starts for a run (finding
  // rclone, the remote's traits), timed alone to tell their share.
  std::vector<std::vector<std::string>> other_calls;
};

// What the program started, from the recording rclone's log: one line per
// invocation, its arguments separated by a unit separator.
std::vector<std::vector<std::string>> recordedInvocations(const fs::path& log) {
  std::vector<std::vector<std::string>> calls;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> args;
    std::size_t start = 0;
    for (std::size_t sep; (sep = line.find('\x1f', start)) != std::string::npos; start = sep + 1) {
      args.push_back(line.substr(start, sep - start));
    }
    calls.push_back(std::move(args));
  }
  return calls;
}

std::string joined(const std::vector<std::string>& args) {
  std::string text = "rclone";
  for (const auto& a : args) text += " " + a;
  return text;
}

// A run of the program for `job` with verification, through a recording
// rclone put first on PATH; every rclone it started, in order.
std::optional<std::vector<std::vector<std::string>>> probeProgram(const fs::path& root, const BackupJob& job) {
  const fs::path shim_dir = root / "probe-bin", log = root / "probe-calls.log", config = root / "probe-config";
  fs::create_directories(shim_dir);
  fs::remove(log);
  const std::string real = testing::programOnPath("rclone");
  testing::writeFile(shim_dir / "rclone", "#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\037' \"$a\"; done; echo; } >> '" +
                                              log.string() + "'\nexec '" + real + "' \"$@\"\n");
  fs::permissions(shim_dir / "rclone", fs::perms::owner_all);
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", (shim_dir.string() + ":" + path).c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  BackupJob probe = job;
  probe.verify_after_backup = true;
  const bool saved = !saveJobs({probe});
  const int code = saved ? runToEnd(QUELMIRA_EXE, {"run", probe.id}, root, root / "probe-output.txt") : -1;
  ::setenv("PATH", path.c_str(), 1);
  if (code != 0) {
    std::printf("probe run of '%s' ended with %d:\n%s\n", job.name.c_str(), code,
                testing::readFile(root / "probe-output.txt").c_str());
    return std::nullopt;
  }
  return recordedInvocations(log);
}

// The rclone arguments of the probe whose first one is `command`.
std::optional<std::vector<std::string>> invocation(const std::vector<std::vector<std::string>>& calls,
                                                   const std::string& command) {
  for (const auto& call : calls) {
    if (!call.empty() && call.front() == command) return call;
  }
  return std::nullopt;
}

struct Figures {
  std::vector<double> bare_wall, prog_wall, bare_cpu, prog_cpu, bare_server, prog_server, other_wall, other_cpu;
  void add(const Sample& bare, const Sample& prog, const Sample& others) {
    bare_wall.push_back(bare.wall), prog_wall.push_back(prog.wall);
    bare_cpu.push_back(bare.cpu), prog_cpu.push_back(prog.cpu);
    bare_server.push_back(bare.server_cpu), prog_server.push_back(prog.server_cpu);
    other_wall.push_back(others.wall), other_cpu.push_back(others.cpu);
  }
  void report(const std::string& title) const {
    if (bare_wall.empty()) return;
    const double bw = median(bare_wall), pw = median(prog_wall), bc = median(bare_cpu), pc = median(prog_cpu);
    std::printf("%s: bare %.2f s, program %.2f s, ratio %.3f; cpu bare %.2f s, program %.2f s, ratio %.3f; "
                "server cpu bare %.2f s, program %.2f s\n",
                title.c_str(), bw, pw, pw / bw, bc, pc, pc / std::max(bc, 1e-3), median(bare_server),
                median(prog_server));
    std::printf("%s: the program's other rclone processes alone: %.2f s, cpu %.2f s\n", title.c_str(),
                median(other_wall), median(other_cpu));
  }
};

class Bench {
 public:
  Bench(fs::path root, testing::SftpServer& server) : root_(std::move(root)), server_(server) {}

  // The bare commands of `c`, its destination `target` ("remote:path").
  Sample runBare(const Case& c, const std::string& target) {
    return measure(server_.pid(), [&] {
      auto retarget = [&](std::vector<std::string> args) {
        std::replace(args.begin(), args.end(), c.job.remote_name + ":" + c.job.remote_path, target);
        return args;
      };
      if (runToEnd("rclone", retarget(c.run_args), root_, "/dev/null") != 0) return false;
      return c.check_args.empty() || runToEnd("rclone", retarget(c.check_args), root_, "/dev/null") == 0;
    });
  }

  Sample runOthers(const Case& c) {
    return measure(server_.pid(), [&] {
      bool ok = true;
      for (const auto& args : c.other_calls) ok = runToEnd("rclone", args, root_, "/dev/null") == 0 && ok;
      return ok;
    });
  }

  // The program with a configuration folder of its own holding `job`.
  Sample runProgram(const Case& c, const std::string& remote_path) {
    const fs::path config = root_ / ("config-" + std::to_string(++program_runs_));
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    BackupJob job = c.job;
    job.remote_path = remote_path;
    if (saveJobs({job})) return {0, 0, 0, false};
    const fs::path output = config / "output.txt";
    Sample s = measure(server_.pid(), [&] { return runToEnd(QUELMIRA_EXE, {"run", job.id}, root_, output) == 0; });
    if (!s.ok) std::printf("    program run failed:\n%s\n", testing::readFile(output).c_str());
    fs::remove_all(config);
    return s;
  }

 private:
  fs::path root_;
  testing::SftpServer& server_;
  int program_runs_ = 0;
};

void printRound(const char* label, int round, const Sample& bare, const Sample& prog, std::size_t bare_files,
                std::size_t prog_files) {
  std::printf("  %s round %d: bare %.2f s (cpu %.2f, server %.2f, %zu files%s) | program %.2f s (cpu %.2f, "
              "server %.2f, %zu files%s)\n",
              label, round, bare.wall, bare.cpu, bare.server_cpu, bare_files, bare.ok ? "" : ", FAILED", prog.wall,
              prog.cpu, prog.server_cpu, prog_files, prog.ok ? "" : ", FAILED");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const int first_rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::size_t small_files = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 2000;
  const std::size_t large_files = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 20000;
  if (std::system("rclone version > /dev/null 2>&1") != 0) {
    std::printf("headless sftp: rclone is not installed, skipped\n");
    return 0;
  }
  testing::TempDir dir;
  const fs::path root = dir.path();
  fs::create_directories(root / "home");
  ::setenv("HOME", (root / "home").c_str(), 1);
  testing::SftpServer server(kRemote);
  ::setenv("RCLONE_CONFIG", server.configPath().c_str(), 1);

  const fs::path small_source = root / "small", large_source = root / "large";
  makeTree(small_source, small_files);
  makeTree(large_source, large_files);
  std::printf("headless sftp: load average at start %s\n", loadAverage().c_str());

  // The jobs as the editor makes them (default performance values), ids
  // fixed so that the program's runs are alike.
  BackupJob sync_job = newJob("Sincronia", small_source.string(), kRemote, "uptodate", BackupMode::Sync);
  sync_job.id = "job-bench-sync";
  // "plain": the sync job keeps no versions (the program's start and end
  // alone, without the versions folder's cleanup).
  if (argc > 5 && std::string(argv[5]) == "plain") sync_job.keep_versions_days = 0;
  BackupJob copy_job = newJob("Primeira cópia", large_source.string(), kRemote, "first", BackupMode::Copy);
  copy_job.id = "job-bench-copy";

  // The probe: what the program starts, the check's arguments among it.
  // It also brings the up-to-date destination in line.
  std::vector<Case> cases;
  for (const BackupJob* job : {&sync_job, &copy_job}) {
    BackupJob probe_job = *job;
    if (job == &copy_job) {
      // A few files of the same kind; the recorded arguments name the
      // source and destination, replaced by the real ones below.
      probe_job.source_path = (root / "probe-source").string();
      probe_job.remote_path = "probe";
      makeTree(probe_job.source_path, 40);
    }
    const auto calls = probeProgram(root, probe_job);
    if (!calls) return 1;
    std::printf("headless sftp: the program's rclone processes for '%s':\n", job->name.c_str());
    for (const auto& call : *calls) std::printf("    %s\n", joined(call).c_str());
    BackupRequest request = makeBackupRequest(*job, AppSettings{}, "rclone", {}, {});
    request.remote_traits = lookupRemoteTraits("rclone", kRemote);
    std::vector<std::string> run_args = backupArguments(request, job->source_path);
    auto check = invocation(*calls, "check");
    auto run = invocation(*calls, run_args.front());
    // The versions folder is dated by the run: the probe's date stands in
    // for the placeholder.
    if (run) {
      for (std::string& arg : run_args) {
        if (!arg.starts_with("--backup-dir=")) continue;
        const std::string folder = arg.substr(0, arg.rfind('/') + 1);
        for (const std::string& used : *run) {
          if (used.starts_with(folder)) arg = used;
        }
      }
    }
    if (!check || !run) {
      std::printf("headless sftp: the probe ran no rclone %s or no check\n", run_args.front().c_str());
      return 1;
    }
    const std::string probe_target = std::string(kRemote) + ":" + probe_job.remote_path;
    const std::string target = std::string(kRemote) + ":" + job->remote_path;
    for (auto* args : {&*check, &*run}) {
      std::replace(args->begin(), args->end(), probe_job.source_path, job->source_path);
      std::replace(args->begin(), args->end(), probe_target, target);
    }
    if (*run != run_args) {
      std::printf("headless sftp: the program ran\n    %s\nbut backupArguments gives\n    %s\n", joined(*run).c_str(),
                  joined(run_args).c_str());
      return 1;
    }
    const std::string label = job->mode == BackupMode::Sync ? "sync " + std::to_string(small_files) + " up-to-date"
                                                            : "copy " + std::to_string(large_files) + " first";
    BackupJob off = *job, on = *job;
    off.verify_after_backup = false;
    on.verify_after_backup = true;
    std::vector<std::vector<std::string>> others;
    for (const auto& call : *calls) {
      if (call.front() != run_args.front() && call.front() != "check") others.push_back(call);
    }
    cases.push_back({label, off, run_args, {}, others});
    cases.push_back({label + " + check", on, run_args, *check, others});
    std::printf("headless sftp: %s: %s\n", label.c_str(), joined(run_args).c_str());
    std::printf("headless sftp: %s + check: then %s\n", label.c_str(), joined(*check).c_str());
  }
  fs::remove_all(server.servedDir() / "probe");
  if (countFiles(server.servedDir() / "uptodate") != small_files) {
    std::printf("headless sftp: the up-to-date destination holds %zu files\n",
                countFiles(server.servedDir() / "uptodate"));
    return 1;
  }
  std::fflush(stdout);

  Bench bench(root, server);
  std::vector<Figures> figures(cases.size());
  // Every round runs each case once, bare and program, the one that goes
  // first alternating from round to round.
  auto runRound = [&](std::size_t index, int round, const std::string& bare_path, const std::string& prog_path) {
    const Case& c = cases[index];
    const std::string remote = std::string(kRemote) + ":";
    Sample bare, prog;
    if (round % 2 == 0) {
      bare = bench.runBare(c, remote + bare_path);
      prog = bench.runProgram(c, prog_path);
    } else {
      prog = bench.runProgram(c, prog_path);
      bare = bench.runBare(c, remote + bare_path);
    }
    const Sample others = bench.runOthers(c);
    printRound(c.title.c_str(), round + 1, bare, prog, countFiles(server.servedDir() / bare_path),
               countFiles(server.servedDir() / prog_path));
    figures[index].add(bare, prog, others);
  };
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i : {0, 1}) runRound(i, round, "uptodate", "uptodate");
  }
  for (int round = 0; round < first_rounds; ++round) {
    for (std::size_t i : {2, 3}) {
      const std::string base = "first-" + std::to_string(round) + "-" + std::to_string(i);
      runRound(i, round, base + "-bare", base + "-program");
      fs::remove_all(server.servedDir() / (base + "-bare"));
      fs::remove_all(server.servedDir() / (base + "-program"));
    }
  }
  std::printf("headless sftp: %d up-to-date rounds, %d first-copy rounds; load average at end %s\n", rounds,
              first_rounds, loadAverage().c_str());
  for (std::size_t i = 0; i < cases.size(); ++i) figures[i].report(cases[i].title);
  return 0;
}
