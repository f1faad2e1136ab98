/*
 * Draws ImGui frames in memory and turns a control's label into pointer and key input. Fonts are
 * baked once per scale and shared, while each driver has its own ImGui context. A frame runs the
 * body with item recording on and then puts the records in `items_`, where the searches look; the
 * input methods find a control there, change the ImGuiIO state and draw more frames so that ImGui
 * notices. Each frame replaces the records, so a pointer from `find()` or `findAll()` must not be
 * kept across one.
 */
#include "ui_driver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

#include "platform/system_fonts.hpp"
#include "ui/fonts.hpp"

namespace quelmira::testing {

namespace {

// The test windows draw with the system's faces as the program does.
const bool g_system_faces = (setCjkFallbackFontReader(platform::readCjkFallbackFont), true);

// The atlas is never deleted: it goes into the cache of `fontsAt()`, and contexts share it until
// the process ends.
UiDriver::ScaledFonts bake(float scale) {
  UiDriver::ScaledFonts made{new ImFontAtlas(), {}};
  made.fonts = buildFonts(*made.atlas, scale);
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  // Asking for the pixels makes ImGui build the atlas, which `NewFrame()` requires. The pixels
  // themselves go unused.
  made.atlas->GetTexDataAsAlpha8(&pixels, &w, &h);
  // Any non-zero id will do, as nothing here renders the texture.
  made.atlas->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
  return made;
}

}  // namespace

ImFontAtlas& UiDriver::sharedAtlas() { return *fontsAt(1.0f).atlas; }

// Bakes on the first request for a scale and reuses the result later. Adding to a std::map leaves
// its other elements in place, so the returned references stay valid.
const UiDriver::ScaledFonts& UiDriver::fontsAt(float scale) {
  static std::map<float, ScaledFonts> baked;
  auto it = baked.find(scale);
  if (it == baked.end()) {
    it = baked.emplace(scale, bake(scale)).first;
    // Sets the current fonts only if there are none, so baking another scale doesn't change them
    // under a driver already in use.
    if (currentFonts().empty()) setCurrentFonts(it->second.fonts);
  }
  return it->second;
}

UiDriver::UiDriver(ImVec2 display, ResolvedTheme theme, float scale) {
  const ScaledFonts& baked = fontsAt(scale);
  fonts_ = baked.fonts;
  setCurrentFonts(fonts_);
  // A context given an atlas doesn't own it, so destroying this context leaves the fonts to the
  // other drivers.
  context_ = ImGui::CreateContext(baked.atlas);
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  // Without file names ImGui neither loads nor saves window positions, so no run depends on an
  // earlier one.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  // 1040 x 720 points at a scale of 1.5 become 1560 x 1080 pixels.
  io.DisplaySize = ImVec2(display.x * scale, display.y * scale);
  // ImGui's clock moves by a fixed step, so 60 frames are one second to it however long they
  // really take.
  io.DeltaTime = 1.0f / 60.0f;
  // Outside the display, so nothing is hovered until a test moves the pointer.
  io.MousePos = ImVec2(-1, -1);
  // As the window layer sets it up: keyboard navigation on, keys numbered
  // as GLFW numbers them.
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  const std::pair<ImGuiKey, int> keys[] = {
      {ImGuiKey_Tab, 258},      {ImGuiKey_LeftArrow, 263}, {ImGuiKey_RightArrow, 262}, {ImGuiKey_UpArrow, 265},
      {ImGuiKey_DownArrow, 264}, {ImGuiKey_PageUp, 266},   {ImGuiKey_PageDown, 267},   {ImGuiKey_Home, 268},
      {ImGuiKey_End, 269},      {ImGuiKey_Insert, 260},    {ImGuiKey_Delete, 261},     {ImGuiKey_Backspace, 259},
      {ImGuiKey_Space, 32},     {ImGuiKey_Enter, 257},     {ImGuiKey_Escape, 256},     {ImGuiKey_KeyPadEnter, 335},
      {ImGuiKey_A, 'A'},        {ImGuiKey_C, 'C'},         {ImGuiKey_V, 'V'},          {ImGuiKey_X, 'X'},
      {ImGuiKey_Y, 'Y'},        {ImGuiKey_Z, 'Z'}};
  // ImGui looks up a key's state in `KeysDown` at the number stored here, the same entry
  // `pressKeyCode()` sets.
  for (const auto& [key, code] : keys) io.KeyMap[key] = code;
  applyBaseStyle(theme, ImGui::GetStyle(), scale);
}

UiDriver::~UiDriver() {
  // A body that throws leaves `frame()` early with the hook still pointing at `recording_`, so it
  // is taken off before that vector goes.
  ui::setItemRecording(nullptr);
  ImGui::DestroyContext(context_);
}

ImGuiIO& UiDriver::io() {
  ImGui::SetCurrentContext(context_);
  return ImGui::GetIO();
}

// The context, fonts and recording hook are shared by the whole process, so each frame sets them
// again in case another driver ran in between. With recording off, `items_` ends up empty and the
// searches find nothing.
void UiDriver::frame() {
  ImGui::SetCurrentContext(context_);
  setCurrentFonts(fonts_);
  recording_.clear();
  ui::setItemRecording(record_ ? &recording_ : nullptr);
  ImGui::NewFrame();
  if (body_) body_();
  ImGui::Render();
  ui::setItemRecording(nullptr);
  items_.swap(recording_);
}

void UiDriver::frames(int count) {
  for (int i = 0; i < count; ++i) frame();
}

// With the labels "Edit all" and "Edit" in that order, "Edit" finds the second. `scope` needs only
// to be contained, even for an exact label.
const ui::ItemRecord* UiDriver::find(std::string_view label, std::string_view scope) const {
  // A control labelled exactly so comes before one whose label only holds
  // the text (an id such as "edit" inside a card's sentence).
  const ui::ItemRecord* partial = nullptr;
  for (const auto& item : items_) {
    if (item.label.find(label) == std::string::npos) continue;
    if (!scope.empty() && item.scope.find(scope) == std::string::npos) continue;
    if (item.label == label) return &item;
    if (!partial) partial = &item;
  }
  return partial;
}

std::vector<const ui::ItemRecord*> UiDriver::findAll(std::string_view label) const {
  std::vector<const ui::ItemRecord*> out;
  for (const auto& item : items_)
    if (item.label.find(label) != std::string::npos) out.push_back(&item);
  return out;
}

bool UiDriver::moveTo(std::string_view label, std::string_view scope) {
  if (items_.empty()) frames(1);
  const ui::ItemRecord* item = find(label, scope);
  if (!item) {
    ADD_FAILURE() << "no control labelled '" << label << "'" << (scope.empty() ? "" : " in ") << scope;
    return false;
  }
  // Read the rectangle before drawing: the next frame replaces `items_` and `item` dangles.
  io().MousePos = ImVec2((item->min_x + item->max_x) * 0.5f, (item->min_y + item->max_y) * 0.5f);
  frames(1);
  return true;
}

bool UiDriver::hover(std::string_view label, std::string_view scope) {
  if (!moveTo(label, scope)) return false;
  // ImGui hides a new tooltip while it measures it, so a second frame is needed for it to show.
  frames(1);
  return true;
}

bool UiDriver::click(std::string_view label, std::string_view scope) {
  if (!moveTo(label, scope)) return false;
  // Press and release need a frame each, because ImGui compares the button with the frame before.
  // An ordinary button reports its click in the release frame.
  io().MouseDown[0] = true;
  frames(1);
  io().MouseDown[0] = false;
  frames(1);
  return true;
}

bool UiDriver::type(std::string_view label, std::string_view text) {
  if (!click(label)) return false;
  // The click has given the field the focus; without it the characters would go nowhere. The copy
  // supplies the terminating null a string_view may lack.
  io().AddInputCharactersUTF8(std::string(text).c_str());
  frames(2);
  return true;
}

// Modifiers stay down through the key's release and are let go a frame later, so a shortcut sees
// them for the whole press.
void UiDriver::pressKeyCode(int code, KeyMods mods) {
  ImGuiIO& in = io();
  in.KeyCtrl = mods.ctrl;
  in.KeyShift = mods.shift;
  in.KeysDown[code] = true;
  frames(1);
  in.KeysDown[code] = false;
  frames(1);
  in.KeyCtrl = in.KeyShift = false;
  frames(1);
}

// Works for the keys the constructor maps; others have no number here.
void UiDriver::key(ImGuiKey key, KeyMods mods) { pressKeyCode(io().KeyMap[key], mods); }

// Pass a capital, since GLFW numbers letter keys by their capitals. Only the key state changes, so
// no text is typed.
void UiDriver::letter(char letter, KeyMods mods) { pressKeyCode(letter, mods); }

void UiDriver::scroll(float wheel) {
  io().MouseWheel = wheel;
  frames(1);
  // The second frame draws at the new scroll offset, so the records match what is then visible.
  io().MouseWheel = 0;
  frames(1);
}

namespace {

// Tolerances absorb rounding: a box up to half a pixel wide or high counts as empty, and one from
// 10 to 20 still contains one from 9 to 21.
struct Box {
  float x0, y0, x1, y1;
  bool empty() const { return x1 - x0 <= 0.5f || y1 - y0 <= 0.5f; }
  bool contains(const Box& o) const {
    return o.x0 >= x0 - 1 && o.y0 >= y0 - 1 && o.x1 <= x1 + 1 && o.y1 <= y1 + 1;
  }
};

std::string describe(const ui::ItemRecord& r) {
  char where[96];
  std::snprintf(where, sizeof where, " [%.1f,%.1f - %.1f,%.1f]", r.min_x, r.min_y, r.max_x, r.max_y);
  return (r.scope.empty() ? "" : r.scope + "|") + r.label + where;
}

}  // namespace

std::vector<std::string> layoutFaults(const std::vector<ui::ItemRecord>& items,
                                      const std::vector<std::string>& sideways) {
  std::vector<std::string> faults;
  std::vector<const ui::ItemRecord*> shown;
  for (const auto& r : items) {
    if (r.scope.find("tooltip") != std::string::npos) continue;
    const Box seen{r.vis_min_x, r.vis_min_y, r.vis_max_x, r.vis_max_y};
    if (seen.empty()) continue;
    shown.push_back(&r);
    const bool scrolls = std::find(sideways.begin(), sideways.end(), r.scope) != sideways.end();
    // With a visible left edge of 12, a control starting at 10 is reported and one starting at 11
    // is not. Top and bottom are not checked, as scrolling cuts controls there.
    if (!scrolls && (r.min_x < r.vis_min_x - 1 || r.max_x > r.vis_max_x + 1))
      faults.push_back("cut off at the side: " + describe(r));
  }
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const Box a{shown[i]->vis_min_x, shown[i]->vis_min_y, shown[i]->vis_max_x, shown[i]->vis_max_y};
    for (std::size_t j = i + 1; j < shown.size(); ++j) {
      const Box b{shown[j]->vis_min_x, shown[j]->vis_min_y, shown[j]->vis_max_x, shown[j]->vis_max_y};
      // Boxes spanning 0 to 10 and 8 to 20 share 8 to 10. For boxes apart, the right edge falls
      // left of the left one, which counts as empty.
      const Box common{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
      if (common.empty() || a.contains(b) || b.contains(a)) continue;
      faults.push_back("overlap: " + describe(*shown[i]) + " and " + describe(*shown[j]));
    }
  }
  return faults;
}

}  // namespace quelmira::testing
