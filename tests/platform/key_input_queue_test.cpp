#include "platform/key_input_queue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quelmira::platform {
namespace {

// Feeds a script of events to the queue, then draws frames until it is
// empty, against a model of the toolkit: per frame, the keys it sees down
// and the edits a text field makes (characters first, then keys pressed
// this frame, as the field applies them). Script: "+K" press, "-K"
// release, "'c" a character; upper-case keys, "S" is a modifier.
// Returns one "down:edits" entry per frame.
std::vector<std::string> frames(const std::string& script) {
  KeyInputQueue queue;
  for (std::size_t i = 0; i + 1 < script.size(); i += 2) {
    KeyInput in;
    const char c = script[i], k = script[i + 1];
    if (c == '\'') {
      in.kind = KeyInput::Kind::Character;
      in.codepoint = static_cast<unsigned char>(k);
    } else {
      in.kind = c == '+' ? KeyInput::Kind::Press : KeyInput::Kind::Release;
      in.key = k;
      in.modifier = k == 'S';
    }
    queue.push(in);
  }
  std::string down;
  std::vector<std::string> out;
  for (int guard = 0; queue.pending() && guard < 100; ++guard) {
    std::string chars, keys;
    for (const KeyInput& in : queue.takeForFrame()) {
      const char k = static_cast<char>(in.key);
      if (in.kind == KeyInput::Kind::Character) {
        chars += static_cast<char>(in.codepoint);
      } else if (in.kind == KeyInput::Kind::Press) {
        if (down.find(k) == std::string::npos) keys += k;
        down += k;
      } else {
        std::erase(down, k);
      }
    }
    std::string seen = down;
    std::sort(seen.begin(), seen.end());
    out.push_back(seen + ":" + chars + keys);
  }
  return out;
}

TEST(KeyInputQueue, EveryPressIsSeenAndEveryEditKeepsItsOrder) {
  struct Case {
    const char* name;
    const char* script;
    std::vector<std::string> frames;
  };
  const Case cases[] = {
      {"one quick tap", "+T-T", {"T:T", ":"}},
      {"shortcut typed at once", "+C+A-A-C", {"AC:CA", ":"}},
      {"two taps of one key", "+B-B+B-B", {"B:B", ":", "B:B", ":"}},
      {"text then an editing key", "'a'b+B-B", {"B:abB", ":"}},
      {"an editing key then text", "+B-B'a'b", {"B:B", ":ab"}},
      {"shifted character with its press", "+S'A-S", {"S:AS", ":"}},
      {"modifier let go before the key", "+S+A-S-A", {"AS:SA", ":"}},
      {"modifier pressed after the key", "+A+S-S-A", {"A:A", "AS:S", ":"}},
      {"held key released in a later batch", "+T", {"T:T"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frames(c.script), c.frames) << c.name;
  }
}

// Typing never stalls the loop: the queue always shrinks.
TEST(KeyInputQueue, EveryFrameTakesAtLeastOneEvent) {
  KeyInputQueue queue;
  for (int i = 0; i < 50; ++i) {
    queue.push({KeyInput::Kind::Press, 7});
    queue.push({KeyInput::Kind::Release, 7});
  }
  int frames = 0;
  while (queue.pending()) {
    ASSERT_FALSE(queue.takeForFrame().empty());
    ++frames;
  }
  EXPECT_EQ(frames, 100);  // a press, then its release
}

}  // namespace
}  // namespace quelmira::platform
