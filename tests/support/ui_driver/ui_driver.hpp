#pragma once
// Runs real Dear ImGui frames without a display, with the application's
// fonts, and lets a test find a control by its label (or id), click it or
// type into it through ImGui's input state, then look at what the drawing
// function returned. A driver runs at a scale factor (pixels per point):
// its fonts and style are made for it and its display is the given size in
// points times the factor, as a window on such a screen would be.

#include <imgui.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/fonts.hpp"
#include "ui/test_hooks.hpp"
#include "ui/theme.hpp"

namespace quelmira::testing {

struct KeyMods {
  bool ctrl = false, shift = false;
};

class UiDriver {
 public:
  explicit UiDriver(ImVec2 display = ImVec2(1040, 720), ResolvedTheme theme = ResolvedTheme::Dark,
                    float scale = 1.0f);
  ~UiDriver();
  UiDriver(const UiDriver&) = delete;
  UiDriver& operator=(const UiDriver&) = delete;

  // The body drawn every frame (for example a page plus capturing its
  // action record).
  void setBody(std::function<void()> body) { body_ = std::move(body); }

  // Draws `count` frames, recording the controls of the last one.
  void frames(int count = 1);
  // Recording costs time; measurements switch it off.
  void setRecording(bool on) { record_ = on; }

  // The first control of the last frame whose label contains `label`, and
  // whose scope contains `scope` when given.
  const ui::ItemRecord* find(std::string_view label, std::string_view scope = {}) const;
  bool has(std::string_view label, std::string_view scope = {}) const { return find(label, scope) != nullptr; }
  std::vector<const ui::ItemRecord*> findAll(std::string_view label) const;
  const std::vector<ui::ItemRecord>& items() const { return items_; }

  // Moves the pointer onto the control and clicks it. Fails the test (and
  // returns false) when the control is not on screen.
  bool click(std::string_view label, std::string_view scope = {});
  // Clicks into a text field and types `text`.
  bool type(std::string_view label, std::string_view text);
  // Moves the pointer over a control (hover).
  bool hover(std::string_view label, std::string_view scope = {});
  // Scrolls the window under the pointer by `wheel` notches.
  void scroll(float wheel);
  // Presses and releases a key (Dear ImGui's name for it, or a letter 'A'
  // to 'Z') with the modifiers given, a frame each, as the window layer
  // hands keys over (GLFW's key numbers).
  void key(ImGuiKey key, KeyMods mods = {});
  void letter(char letter, KeyMods mods = {});

  ImGuiContext* context() const { return context_; }
  ImGuiIO& io();

  // The shared atlas holding the real fonts at scale 1 (built once per
  // process), and the atlas and fonts for any scale.
  static ImFontAtlas& sharedAtlas();
  struct ScaledFonts {
    ImFontAtlas* atlas;
    FontSet fonts;
  };
  static const ScaledFonts& fontsAt(float scale);

 private:
  void frame();
  void pressKeyCode(int code, KeyMods mods);
  bool moveTo(std::string_view label, std::string_view scope);

  ImGuiContext* context_ = nullptr;
  FontSet fonts_;
  std::function<void()> body_;
  std::vector<ui::ItemRecord> items_;
  std::vector<ui::ItemRecord> recording_;
  bool record_ = true;
};

// What is wrong with the layout of a frame's controls: two controls whose
// visible parts share pixels without one holding the other (a clickable
// card holds its texts), and controls their window cuts off at the side.
// Tooltips and the scopes named in `sideways` (areas that scroll sideways)
// are left out.
std::vector<std::string> layoutFaults(const std::vector<ui::ItemRecord>& items,
                                      const std::vector<std::string>& sideways = {});

}  // namespace quelmira::testing
