#pragma once
// Tells when jobs.json was replaced or rewritten, by this process or any
// other, so that a window open meanwhile shows what a headless run stored.
// A thread of its own sleeps on inotify until the file changes; nothing
// wakes while nothing happens.

#include <filesystem>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace quelmira {

class ConfigWatcher {
 public:
  // Watches `folder` for a new content of the file `name`; `changed` runs
  // on the watcher's thread after each one. Null when inotify is
  // unavailable (the program then simply does not follow outside changes).
  static std::unique_ptr<ConfigWatcher> start(const std::filesystem::path& folder, const std::string& name,
                                              std::function<void()> changed);
  // Watches `folder` for every file whose name `matches` says: new
  // contents and removals.
  static std::unique_ptr<ConfigWatcher> startMatching(const std::filesystem::path& folder,
                                                      std::function<bool(std::string_view)> matches,
                                                      std::function<void()> changed);
  ~ConfigWatcher();
  ConfigWatcher(const ConfigWatcher&) = delete;
  ConfigWatcher& operator=(const ConfigWatcher&) = delete;

 private:
  ConfigWatcher(int inotify_fd, int stop_fd, std::function<bool(std::string_view)> matches,
                std::function<void()> changed);
  static std::unique_ptr<ConfigWatcher> open(const std::filesystem::path& folder, std::uint32_t mask,
                                             std::function<bool(std::string_view)> matches,
                                             std::function<void()> changed);
  void watch();

  int inotify_fd_;
  int stop_fd_;
  std::function<bool(std::string_view)> matches_;
  std::function<void()> changed_;
  std::thread thread_;
};

}  // namespace quelmira
