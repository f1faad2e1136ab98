// The event loop's drawing policy, driven with a stand-in clock.
#include "platform/frame_pacer.hpp"

#include <gtest/gtest.h>

namespace quelmira::platform {
namespace {

using namespace std::chrono_literals;
using TimePoint = FramePacer::TimePoint;

// Runs the pacer as the shell does: whenever it says draw, draw one frame
// whose outcome `outcome(frame_index)` gives, each frame taking `frame_cost`.
struct Loop {
  FramePacer pacer;
  TimePoint now{};
  int frames = 0;
  std::chrono::milliseconds frame_cost{5};

  // Draws every frame the pacer asks for now, returning how many.
  template <typename F>
  int settle(F outcome) {
    int drawn = 0;
    while (pacer.next(now).draw_now) {
      pacer.frameDrawn(now, outcome(drawn));
      now += frame_cost;
      ++drawn;
      ++frames;
      if (drawn > 100) break;  // the pacer failed to bound itself
    }
    return drawn;
  }
  int settle() {
    return settle([](int) { return FrameOutcome{}; });
  }
};

TEST(FramePacer, IdleMeansSleepWithoutTimeout) {
  Loop loop;
  EXPECT_EQ(loop.settle(), 0);
  const auto d = loop.pacer.next(loop.now);
  EXPECT_FALSE(d.draw_now);
  EXPECT_FALSE(d.wake_at.has_value());
}

TEST(FramePacer, InputDrawsUntilNothingChanges) {
  struct Case {
    const char* what;
    std::vector<FrameOutcome> outcomes;  // per frame; unchanged after the list
    int frames;
  };
  const std::vector<Case> cases = {
      {"a move that changes nothing still gets two frames", {}, 2},
      // The click is applied (after drawing) in the last frame input alone
      // would have drawn: one more frame shows its result.
      {"action applied in the second frame", {{}, {.app_changed = true}}, 3},
      {"action applied after the picture settled",
       {{.picture_changed = true}, {.picture_changed = true}, {.app_changed = true}},
       4},
      {"a popup measuring itself", {{.layout_pending = true}}, 2},
      {"picture changing twice", {{.picture_changed = true}, {.picture_changed = true}}, 3},
  };
  for (const Case& c : cases) {
    Loop loop;
    loop.pacer.onInput();
    const int drawn = loop.settle([&](int i) {
      return i < static_cast<int>(c.outcomes.size()) ? c.outcomes[static_cast<std::size_t>(i)] : FrameOutcome{};
    });
    EXPECT_EQ(drawn, c.frames) << c.what;
  }
}

TEST(FramePacer, AnimatingContentIsBounded) {
  Loop loop;
  loop.pacer.onInput();
  const int drawn = loop.settle([](int) { return FrameOutcome{.app_changed = true, .picture_changed = true}; });
  EXPECT_LE(drawn, FramePacer::kMaxFollowUps + 2);
  EXPECT_FALSE(loop.pacer.next(loop.now).draw_now);
}

TEST(FramePacer, WorkerBurstIsPacedAndNothingIsLeftPending) {
  // 1,000 worker events over 2 s, each asking for a repaint: about ten
  // frames a second, one frame per wake.
  Loop loop;
  int wake_frames = 0;
  for (int i = 0; i < 1000; ++i) {
    loop.pacer.onWorkerRepaint();
    wake_frames += loop.settle();
    loop.now += 2ms;
  }
  EXPECT_GE(wake_frames, 15);
  EXPECT_LE(wake_frames, 21);
  // The last event's repaint is still owed: the pacer names when.
  const auto d = loop.pacer.next(loop.now);
  if (!d.draw_now) {
    ASSERT_TRUE(loop.pacer.workerPending());
    ASSERT_TRUE(d.wake_at.has_value());
    EXPECT_LE(*d.wake_at - loop.now, FramePacer::kWorkerInterval);
    loop.now = *d.wake_at;
    EXPECT_EQ(loop.settle(), 1);
  }
  EXPECT_FALSE(loop.pacer.workerPending());
}

TEST(FramePacer, WorkerFrameIsFollowedOnlyWhenNeeded) {
  Loop loop;
  loop.pacer.onWorkerRepaint();
  EXPECT_EQ(loop.settle([](int) { return FrameOutcome{.picture_changed = true}; }), 1);
  loop.now += 200ms;
  loop.pacer.onWorkerRepaint();
  // New log lines: the scroll to the end needs the next frame.
  EXPECT_EQ(loop.settle([](int i) { return FrameOutcome{.layout_pending = i == 0, .picture_changed = true}; }), 2);
}

// Input, and a worker's news the user waits for (a run's result), draw at
// once even right after a worker frame, and their frames are followed
// while they change the state: input gets its two frames at least.
TEST(FramePacer, InputAndPromptRepaintsAreNeverPaced) {
  struct Case {
    const char* what;
    void (FramePacer::*kick)();
    int changing_frame;  // the frame after which the application changed
    int frames;
  };
  for (const Case& c : {Case{"input", &FramePacer::onInput, 1, 3}, Case{"prompt", &FramePacer::onPromptRepaint, 0, 2}}) {
    SCOPED_TRACE(c.what);
    Loop loop;
    loop.pacer.onWorkerRepaint();
    EXPECT_EQ(loop.settle(), 1);
    // Right after a worker frame, within the pacing interval.
    loop.now += 1ms;
    loop.pacer.onWorkerRepaint();
    EXPECT_FALSE(loop.pacer.next(loop.now).draw_now);
    (loop.pacer.*c.kick)();
    EXPECT_TRUE(loop.pacer.next(loop.now).draw_now);
    EXPECT_EQ(loop.settle([&](int i) { return FrameOutcome{.app_changed = i == c.changing_frame}; }), c.frames);
    // The worker's repaint was served by those frames.
    EXPECT_FALSE(loop.pacer.workerPending());
    EXPECT_EQ(loop.settle(), 0);
  }
}

// Worker frames take a bounded share of the time: dear frames (a software
// rasteriser) come less often, never less than twice a second, and cheap
// frames again ten times a second once frames are cheap again.
TEST(FramePacer, WorkerFramesComeLessOftenWhenFramesAreDear) {
  struct Case {
    std::chrono::milliseconds cost;
    int min_frames, max_frames;  // over 4 s of constant worker repaints
  };
  for (const Case& c : {Case{1ms, 38, 41}, Case{5ms, 13, 18}, Case{30ms, 8, 9}}) {
    SCOPED_TRACE(c.cost.count());
    Loop loop;
    loop.frame_cost = c.cost;
    int frames = 0;
    const auto until = loop.now + 4s;
    while (loop.now < until) {
      loop.pacer.onWorkerRepaint();
      frames += loop.settle([&](int) { return FrameOutcome{.cost = c.cost}; });
      loop.now += 1ms;
    }
    EXPECT_GE(frames, c.min_frames);
    EXPECT_LE(frames, c.max_frames);
  }
  // A pacer that saw dear frames is back to every 100 ms after cheap ones.
  Loop loop;
  for (const auto cost : {30ms, 30ms, 30ms, 1ms, 1ms, 1ms, 1ms, 1ms, 1ms, 1ms, 1ms, 1ms, 1ms, 1ms, 1ms}) {
    loop.pacer.onWorkerRepaint();
    loop.now += 600ms;
    loop.settle([&](int) { return FrameOutcome{.cost = cost}; });
  }
  EXPECT_EQ(loop.pacer.workerInterval(), FramePacer::kWorkerInterval);
}

}  // namespace
}  // namespace quelmira::platform
