// The desktop folder chooser where no display can be reached: every request
// is answered as unavailable, from GTK's own thread, without the caller
// waiting for GTK's start-up.
#include "platform/folder_chooser.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace quelmira::platform {
namespace {

class Answered {
 public:
  RepaintHandle handle() {
    return [this] {
      std::lock_guard lock(mutex_);
      ++count_;
      changed_.notify_all();
    };
  }
  bool waitFor(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return count_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

TEST(DesktopFolderChooser, WithoutADisplayEveryRequestIsAnsweredUnavailable) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  Answered answered;
  auto chooser = makeDesktopFolderChooser();
  EXPECT_FALSE(chooser->takeAnswer());
  for (int request = 1; request <= 2; ++request) {
    SCOPED_TRACE(request);
    chooser->open("Selecionar pasta de origem", answered.handle());
    ASSERT_TRUE(answered.waitFor(request));
    const std::optional<FolderChoice> answer = chooser->takeAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, FolderChoice::Kind::Unavailable);
    EXPECT_FALSE(answer->error.empty());
    EXPECT_FALSE(chooser->takeAnswer());  // once
  }
}

}  // namespace
}  // namespace quelmira::platform
