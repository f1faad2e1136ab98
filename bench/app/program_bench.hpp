#pragma once
// Pieces shared by the benchmarks that time the real program against the
// bare rclone command: clocks, CPU of a process and its children, the bare
// command, medians.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

inline double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// utime+stime of the process itself and of its reaped children, seconds.
struct ProcCpu {
  double self = 0, children = 0;
};
inline ProcCpu procCpu(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  ProcCpu cpu;
  if (close == std::string::npos) return cpu;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  long long v[18] = {};
  rest >> field;  // 3: the state letter
  for (int i = 4; i <= 17 && rest >> field; ++i) v[i] = std::stoll(field);
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  cpu.self = static_cast<double>(v[14] + v[15]) / tick;
  cpu.children = static_cast<double>(v[16] + v[17]) / tick;
  return cpu;
}

inline std::size_t countFiles(const fs::path& root) {
  std::size_t n = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) n += it->is_regular_file();
  return n;
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Sample {
  double wall = 0, rclone_cpu = 0, ours_cpu = 0;
};

inline Sample runBare(const std::vector<std::string>& args) {
  const double t0 = now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    dup2(null, 0), dup2(null, 1), dup2(null, 2);
    std::vector<char*> argv{const_cast<char*>("rclone")};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp("rclone", argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Sample s;
  s.wall = now() - t0;
  auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  s.rclone_cpu = sec(usage.ru_utime) + sec(usage.ru_stime);
  return s;
}

}  // namespace bench
