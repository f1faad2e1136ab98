#pragma once
// Keeps quick typing from being lost or reordered.
//
// The toolkit's GLFW backend keeps only a "key is down" flag per key, read
// once per frame, and a text field reads the frame's typed characters
// before its editing keys. Keys and characters that arrive together between
// two frames (a quick tap, a shortcut or text typed by a tool, typing while
// a slow frame renders) would set and clear a flag before any frame sees it
// (Tab, Escape, Enter, Backspace or Ctrl+A doing nothing), or be applied
// out of order. So the window's key and character events are queued, and
// each frame takes the longest leading run of them that it can see without
// losing or reordering any; the rest wait for the following frames.

#include <cstddef>
#include <deque>
#include <vector>

namespace quelmira::platform {

struct KeyInput {
  enum class Kind { Press, Repeat, Release, Character };
  Kind kind = Kind::Press;
  int key = 0;  // keys only
  int scancode = 0;
  int mods = 0;
  unsigned int codepoint = 0;  // characters only
  bool modifier = false;       // Shift, Ctrl, Alt or Super
};

class KeyInputQueue {
 public:
  void push(const KeyInput& input) { queue_.push_back(input); }
  // The events to hand to the toolkit before the frame that starts now.
  std::vector<KeyInput> takeForFrame();
  // True while events wait: the loop owes them frames.
  bool pending() const { return !queue_.empty(); }

 private:
  std::deque<KeyInput> queue_;
};

}  // namespace quelmira::platform
