#pragma once
// Fake programs for the engine's tests: small shell scripts that stand in
// for rclone, recording the arguments they were given.

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "model/channel.hpp"
#include "rclone/events.hpp"
#include "test_env.hpp"

namespace quelmira::testing {

// Writes an executable script `name` in `dir` whose body follows a line that
// stores each argument, one per line, in `<name>.args` beside it.
inline std::filesystem::path writeFakeProgram(const std::filesystem::path& dir,
                                              const std::string& name, const std::string& body) {
  const auto path = dir / name;
  const auto args = (dir / (name + ".args")).string();
  writeFile(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + args + "'\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

// The arguments a fake program recorded on its last run.
inline std::vector<std::string> recordedArgs(const std::filesystem::path& program) {
  std::vector<std::string> args;
  const std::string text = readFile(program.string() + ".args");
  std::size_t start = 0;
  while (start < text.size()) {
    const auto nl = text.find('\n', start);
    args.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return args;
}

// Everything posted on a worker channel, with the number of repaints asked.
struct EventLog {
  std::pair<Sender<WorkerEvent>, Receiver<WorkerEvent>> channel = makeChannel<WorkerEvent>();
  std::shared_ptr<std::atomic<int>> repaints = std::make_shared<std::atomic<int>>(0);

  RepaintHandle repaint() const {
    return [counter = repaints] { ++*counter; };
  }
  std::vector<WorkerEvent> drain() { return channel.second.drain(); }
};

}  // namespace quelmira::testing
