/*
 * Exercises a channel from both ends. Four threads post through copies of one sender while the
 * receiver waits, and the drained messages must be complete, in order within each thread and
 * matched by one repaint per post. Once the receiver is destroyed, a post must neither deliver nor
 * repaint.
 */
#include "model/channel.hpp"

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace quelmira {
namespace {

TEST(Channel, KeepsEachSendersOrderAndRepaintsAfterEverySend) {
  auto [sender, receiver] = makeChannel<std::pair<int, int>>();
  std::atomic<int> repaints{0};
  const RepaintHandle repaint = [&] { ++repaints; };
  constexpr int kPerThread = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([sender = sender, t, &repaint] {
      for (int i = 0; i < kPerThread; ++i) sender.post({t, i}, repaint);
    });
  }
  for (auto& thread : threads) thread.join();

  std::vector<int> next(4, 0);
  int total = 0;
  for (auto& [t, i] : receiver.drain()) {
    // Threads may interleave freely, so each has its own counter: after {2, 0}, the next message
    // from thread 2 must be {2, 1}.
    EXPECT_EQ(i, next[static_cast<std::size_t>(t)]++);
    ++total;
  }
  EXPECT_EQ(total, 4 * kPerThread);
  EXPECT_EQ(repaints.load(), 4 * kPerThread);
  EXPECT_FALSE(receiver.tryReceive().has_value());
}

TEST(Channel, SendAfterReceiverIsGoneIsDroppedWithoutRepaint) {
  auto channel = makeChannel<std::string>();
  Sender<std::string> sender = channel.first;
  { Receiver<std::string> gone = std::move(channel.second); }
  int repaints = 0;
  sender.post("late", [&] { ++repaints; });
  EXPECT_FALSE(sender.send("late"));
  EXPECT_EQ(repaints, 0);
}

}  // namespace
}  // namespace quelmira
