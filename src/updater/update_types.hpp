#pragma once
// Records shared by the release check, the installer and the application:
// the description of an available update and the messages of the update
// channel.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <variant>

namespace quelmira {

// An update on offer. Every field is owned text, copied whole when passed on.
struct UpdateInfo {
  std::string current_version;  // the running version as the caller gave it
  std::string version;          // the release tag, unchanged (e.g. v0.3.0)
  std::string title;            // the release name
  std::string notes;            // the release description (may be empty)
  std::string download_url;     // where the package is downloaded from
  std::string asset_name;       // file name the package is saved under
  // Where the package's minisign signature is published. Empty means "the
  // download URL with .minisig appended to its path".
  std::string signature_url;

  bool operator==(const UpdateInfo&) const = default;
};

// Messages on the update channel. The check thread sends exactly one of the
// first three; an install sends progress and then one of the next three.
struct UpdateAvailable {
  UpdateInfo info;
  bool operator==(const UpdateAvailable&) const = default;
};
struct UpToDate {
  bool operator==(const UpToDate&) const = default;
};
struct CheckFailed {
  std::string message;  // Portuguese, for the window
  std::string detail;   // the network client's own text, for the log only
  bool operator==(const CheckFailed&) const = default;
};
struct DownloadProgress {
  std::string message;
  float fraction = 0.0f;  // 0.0 to 1.0, what the progress bar shows
  bool operator==(const DownloadProgress&) const = default;
};
struct InstallSucceeded {
  bool operator==(const InstallSucceeded&) const = default;
};
struct InstallFailed {
  std::string message;  // Portuguese, for the window
  std::string detail;   // the network client's own text, for the log only
  bool operator==(const InstallFailed&) const = default;
};

// The user cancelled the download: nothing was installed and the work
// folder is gone.
struct InstallCancelled {
  bool operator==(const InstallCancelled&) const = default;
};

// How a restart after an install ended: a program was started (the new
// one, or the kept one put back in its place), or none could be, for the
// reason given in Portuguese. A restart sends exactly one.
struct RestartEnded {
  RestartEnded() = default;
  RestartEnded(bool started_, std::string reason_, std::string detail_ = {})
      : started(started_), reason(std::move(reason_)), detail(std::move(detail_)) {}
  bool started = false;
  std::string reason;  // when not started
  std::string detail;  // the loader's line behind the reason, for the log only
  bool operator==(const RestartEnded&) const = default;
};

using UpdateEvent = std::variant<UpdateAvailable, UpToDate, CheckFailed, DownloadProgress, InstallSucceeded,
                                 InstallFailed, InstallCancelled, RestartEnded>;

// The outcome of a step that either yields a value or fails with a complete
// user-facing message.
template <typename T>
class [[nodiscard]] Outcome {
 public:
  static Outcome success(T value) { return Outcome(std::in_place_index<0>, std::move(value)); }
  static Outcome failure(std::string message) { return Outcome(std::in_place_index<1>, std::move(message)); }

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const std::string& error() const { return std::get<1>(state_); }

 private:
  template <std::size_t I, typename V>
  Outcome(std::in_place_index_t<I> index, V&& value) : state_(index, std::forward<V>(value)) {}
  std::variant<T, std::string> state_;
};

// Shared by the application and one install running on its worker: the
// application asks it to stop (and may wait for it); the install looks at
// the request between pieces of the download and says when it has ended,
// its work folder removed.
class InstallControl {
 public:
  void requestCancel() { cancel_ = true; }
  bool cancelRequested() const { return cancel_; }
  const std::atomic<bool>& cancelFlag() const { return cancel_; }
  void markEnded() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }
  // True when the install ended within `limit`.
  bool waitEnded(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return ended_; });
  }

 private:
  std::atomic<bool> cancel_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ended_ = false;
};

struct Done {};
using Status = Outcome<Done>;
inline Status succeeded() { return Status::success(Done{}); }
inline Status failed(std::string message) { return Status::failure(std::move(message)); }

}  // namespace quelmira
