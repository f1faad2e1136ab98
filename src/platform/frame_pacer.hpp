#pragma once
// When the event loop draws. Pure policy with no toolkit in it, so it can be
// driven by a stand-in clock in tests; the shell feeds it what happened and
// asks it what to do next.
//
// The rules:
// - Input (mouse, keys, window events) is never paced: it draws at once,
//   at least two frames (Dear ImGui turns a press that arrives together with
//   its release into a click over two frames), and then keeps drawing while
//   a frame changes something (the application applied an action after
//   drawing, the toolkit still has layout to settle, or the picture
//   differs from the previous frame), up to a bound so that an animating
//   widget cannot spin the loop.
// - A repaint asked for by a worker draws one frame, and such frames come at
//   most once per `kWorkerInterval`, or less often where frames are dear:
//   worker frames take at most 1/`kWorkerCostShare` of the time (a frame of
//   5 ms, usual with a software rasteriser, waits 300 ms after the one
//   before), never waiting more than `kSlowestWorkerInterval`. During a
//   transfer the window then costs a few per cent of a core whatever the
//   renderer; rclone's statistics come every 500 ms anyway. Events that
//   arrive in between are drained by the next frame. A worker frame is followed by another only
//   when the application or the toolkit needs one to show its state.
// - A worker's prompt repaint (the end of a run, whose result the user is
//   waiting for) draws at once, as input does: pacing it would only delay
//   the result.
// - With nothing pending the loop sleeps without a time-out.

#include <chrono>
#include <optional>

namespace quelmira::platform {

// What one drawn frame reported.
struct FrameOutcome {
  bool app_changed = false;      // state changed after it was drawn
  bool layout_pending = false;   // the toolkit needs a frame to settle
  bool picture_changed = false;  // differs from the frame before it
  std::chrono::nanoseconds cost{0};  // how long it took to draw and present
};

class FramePacer {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;
  static constexpr std::chrono::milliseconds kWorkerInterval{100};
  static constexpr std::chrono::milliseconds kSlowestWorkerInterval{500};
  static constexpr int kWorkerCostShare = 60;
  // Frames after one input or one wake that may follow because the
  // previous one changed something.
  static constexpr int kMaxFollowUps = 12;

  struct Decision {
    bool draw_now = false;
    std::optional<TimePoint> wake_at;  // when not drawing: sleep at most until then
  };

  void onInput();
  void onWorkerRepaint();
  // A worker's news the user waits for (a run's result): drawn at once,
  // like input, without the worker pacing.
  void onPromptRepaint();
  Decision next(TimePoint now) const;
  // Call once per drawn frame, with the time it started.
  void frameDrawn(TimePoint started, const FrameOutcome& outcome);

  bool workerPending() const { return worker_pending_; }
  // The least time between two worker frames, from what frames cost lately.
  std::chrono::nanoseconds workerInterval() const;

 private:
  int input_frames_ = 0;    // frames still owed to the last input
  bool input_burst_ = false;  // drawing on behalf of input
  bool follow_up_ = false;
  int follow_ups_left_ = kMaxFollowUps;
  bool worker_pending_ = false;
  std::optional<TimePoint> last_frame_;
  std::chrono::nanoseconds frame_cost_{0};  // smoothed over the last frames
};

}  // namespace quelmira::platform
