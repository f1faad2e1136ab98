#pragma once
// Tells when jobs.json was replaced or rewritten, by this process or any
// other, so that a window open meanwhile shows what a headless run stored.
// A thread of its own sleeps on inotify until the file changes; nothing
// wakes while nothing happens.

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace quelmira {

class ConfigWatcher {
 public:
  // Watches `folder` for a new content of the file `name`; `changed` runs
  // on the watcher's thread after each one. Null when inotify is
  // unavailable (the program then simply does not follow outside changes).
  static std::unique_ptr<ConfigWatcher> start(const std::filesystem::path& folder, const std::string& name,
                                              std::function<void()> changed);
  ~ConfigWatcher();
  ConfigWatcher(const ConfigWatcher&) = delete;
  ConfigWatcher& operator=(const ConfigWatcher&) = delete;

 private:
  ConfigWatcher(int inotify_fd, int stop_fd, std::string name, std::function<void()> changed);
  void watch();

  int inotify_fd_;
  int stop_fd_;
  std::string name_;
  std::function<void()> changed_;
  std::thread thread_;
};

}  // namespace quelmira
