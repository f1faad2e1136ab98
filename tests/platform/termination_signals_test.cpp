#include "platform/termination_signals.hpp"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <future>

#include <gtest/gtest.h>

namespace quelmira::platform {
namespace {

TEST(TerminationSignals, EachSignalIsReportedOnAnOrdinaryThread) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    auto signals = TerminationSignals::install();
    ASSERT_TRUE(signals);
    EXPECT_FALSE(TerminationSignals::install()) << "one instance at a time";
    std::promise<void> notified;
    std::atomic<int> calls{0};
    signals->onSignal([&] {
      if (calls.fetch_add(1) == 0) notified.set_value();
    });
    EXPECT_FALSE(signals->received());
    ASSERT_EQ(::raise(sig), 0);  // the process is still here: the signal was caught
    ASSERT_EQ(notified.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(signals->received());
    // A notifier set afterwards hears of the signal at once.
    std::atomic<bool> late{false};
    signals->onSignal([&] { late = true; });
    EXPECT_TRUE(late);
    signals->onSignal({});
  }
}

}  // namespace
}  // namespace quelmira::platform
