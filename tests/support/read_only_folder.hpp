#pragma once
// Makes a folder refuse writes for the life of the object. As root
// (where permission bits stop nothing) the folder is bind-mounted on itself
// read-only, and writes fail with EROFS; otherwise its permission bits are
// taken away, and writes fail with EACCES. A root that may not mount gets
// nothing: check `active()` and skip.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quelmira::testing {

class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
    if (::geteuid() != 0) {
      active_ = ::chmod(folder_.c_str(), 0555) == 0;
      if (!active_) why_ = std::strerror(errno);
      return;
    }
    if (::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      why_ = std::string("no bind mount here: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
    if (::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      why_ = std::string("no read-only remount here: ") + std::strerror(errno);
      makeWritable();
      return;
    }
    active_ = true;
  }
  ~ReadOnlyFolder() { makeWritable(); }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  bool active() const { return active_; }
  const std::string& why() const { return why_; }
  // What a write into the folder fails with.
  std::error_code expectedError() const {
    return std::make_error_code(mounted_ ? std::errc::read_only_file_system : std::errc::permission_denied);
  }

  void makeWritable() {
    if (mounted_) {
      ::umount2(folder_.c_str(), MNT_DETACH);
      mounted_ = false;
    } else if (active_) {
      ::chmod(folder_.c_str(), 0755);
    }
    active_ = false;
  }

 private:
  std::filesystem::path folder_;
  bool active_ = false;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace quelmira::testing
