/*
 * Keeps the state from which the loop learns whether to draw now, sleep until a set time or sleep
 * without limit. The on... calls record requests, next() only reads them, and frameDrawn() pays
 * them off, so it must follow each drawn frame or the same request would keep asking for another.
 */
#include "platform/frame_pacer.hpp"

#include <algorithm>

namespace quelmira::platform {

void FramePacer::onInput() {
  // A maximum, not a sum: ten events before one frame still owe two frames.
  input_frames_ = std::max(input_frames_, 2);
  input_burst_ = true;
  follow_ups_left_ = kMaxFollowUps;
}

void FramePacer::onWorkerRepaint() { worker_pending_ = true; }

void FramePacer::onPromptRepaint() {
  input_frames_ = std::max(input_frames_, 1);
  follow_ups_left_ = kMaxFollowUps;
}

FramePacer::Decision FramePacer::next(TimePoint now) const {
  if (input_frames_ > 0 || follow_up_) return {true, std::nullopt};
  if (!worker_pending_) return {false, std::nullopt};
  const auto due = last_frame_ ? *last_frame_ + std::chrono::duration_cast<Clock::duration>(workerInterval())
                               : TimePoint{};
  if (!last_frame_ || now >= due) return {true, std::nullopt};
  return {false, due};
}

std::chrono::nanoseconds FramePacer::workerInterval() const {
  // A cost of 1 ms gives 60 ms, raised to 100; 20 ms gives 1200 ms, cut to 500.
  return std::clamp<std::chrono::nanoseconds>(frame_cost_ * kWorkerCostShare, kWorkerInterval,
                                              kSlowestWorkerInterval);
}

void FramePacer::frameDrawn(TimePoint started, const FrameOutcome& outcome) {
  // Every frame drains the channels, so whatever a worker had asked for is
  // shown by this one.
  if (worker_pending_ && input_frames_ == 0 && !follow_up_) follow_ups_left_ = kMaxFollowUps;
  worker_pending_ = false;
  last_frame_ = started;
  // One slow frame (a font bake, a first texture upload) barely moves it.
  frame_cost_ = (frame_cost_ * 3 + outcome.cost) / 4;
  if (input_frames_ > 0) --input_frames_;
  const bool wants = outcome.app_changed || outcome.layout_pending || (input_burst_ && outcome.picture_changed);
  follow_up_ = wants && follow_ups_left_ > 0;
  if (follow_up_) --follow_ups_left_;
  // Ending the burst here keeps a later worker frame from earning follow-ups merely because its
  // picture changed.
  if (input_frames_ == 0 && !follow_up_) input_burst_ = false;
}

}  // namespace quelmira::platform
