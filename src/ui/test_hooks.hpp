#pragma once
// Lets a test find the controls a frame drew. When recording is off (the
// normal case) every hook is a single pointer test.

#include <string>
#include <string_view>
#include <vector>

namespace quelmira::ui {

struct ItemRecord {
  std::string scope;  // "/"-joined scopes open when the item was drawn
  std::string label;  // visible text or widget id
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  unsigned id = 0;  // Dear ImGui id of the item
  // The part of the item inside its window's clipping (empty when out of
  // view).
  float vis_min_x = 0, vis_min_y = 0, vis_max_x = 0, vis_max_y = 0;
};

// Starts (sink != nullptr) or stops recording of the items drawn.
void setItemRecording(std::vector<ItemRecord>* sink);
bool itemRecording();

// Records the item just drawn (Dear ImGui's "last item") under `label`.
// Every control calls it once drawn, so it also enters the control in the
// keyboard's tab order (keyboard_focus.hpp).
void noteItem(std::string_view label);

// Names a part of the window (for example one job card) for the items
// drawn while it lives.
class TestScope {
 public:
  explicit TestScope(std::string_view name);
  ~TestScope();
  TestScope(const TestScope&) = delete;
  TestScope& operator=(const TestScope&) = delete;

 private:
  bool active_;
};

}  // namespace quelmira::ui
