#include "platform/key_input_queue.hpp"

#include <algorithm>

namespace quelmira::platform {

std::vector<KeyInput> KeyInputQueue::takeForFrame() {
  std::vector<int> pressed, released;
  bool editing_key = false;  // a non-modifier key went down in this frame
  auto has = [](const std::vector<int>& keys, int key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
  };
  std::vector<KeyInput> taken;
  while (!queue_.empty()) {
    const KeyInput& in = queue_.front();
    switch (in.kind) {
      case KeyInput::Kind::Press:
      case KeyInput::Kind::Repeat:
        // Down again after going up in this frame: the frame would see
        // one press where there were two.
        if (has(released, in.key)) return taken;
        // A modifier going down after a key: the frame would see the key
        // with it.
        if (in.modifier && editing_key) return taken;
        pressed.push_back(in.key);
        editing_key = editing_key || !in.modifier;
        break;
      case KeyInput::Kind::Release:
        // Up before any frame saw it down; or a modifier let go before a
        // frame saw the key pressed with it.
        if (has(pressed, in.key) || (in.modifier && editing_key)) return taken;
        released.push_back(in.key);
        break;
      case KeyInput::Kind::Character:
        // A text field applies characters before keys: a character typed
        // after an editing key waits for the next frame.
        if (editing_key) return taken;
        break;
    }
    taken.push_back(in);
    queue_.pop_front();
  }
  return taken;
}

}  // namespace quelmira::platform
