/*
 * Changes environment variables for the whole process while the object lives: set and unset save a
 * variable's earlier state before touching it, and the destructor puts it back, then deletes the
 * temporary tree.
 */
#pragma once
// A private HOME, configuration folder and rclone configuration for one
// test, restored afterwards.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace quelmira::testing {

class TempEnv {
 public:
  TempEnv() {
    // A writable array, because mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/quelmira-test-XXXXXX";
    root_ = mkdtemp(tmpl);
    std::filesystem::create_directories(root_ / "home");
    std::filesystem::create_directories(root_ / "config");
    set("HOME", (root_ / "home").string());
    set("XDG_CONFIG_HOME", (root_ / "config").string());
    set("XDG_CACHE_HOME", (root_ / "cache").string());
    set("RCLONE_CONFIG", (root_ / "rclone.conf").string());
  }
  ~TempEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempEnv(const TempEnv&) = delete;
  TempEnv& operator=(const TempEnv&) = delete;

  void set(const std::string& name, const std::string& value) {
    remember(name);
    setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string& name) {
    remember(name);
    unsetenv(name.c_str());
  }
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }
  // The constructor creates only the parent "config", not this folder.
  std::filesystem::path configDir() const { return root_ / "config" / "quelmira-backup"; }

 private:
  void remember(const std::string& name) {
    // The first save wins: a second set("HOME", ...) must not record the test's own value as the
    // one to restore.
    if (saved_.count(name)) return;
    const char* v = std::getenv(name.c_str());
    saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
  }
  std::filesystem::path root_;
  // nullopt means the variable did not exist, so it is unset again rather than left empty.
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace quelmira::testing
