/*
 * Runs Dear ImGui without a window or a renderer, so tests can draw a body and act on its controls
 * by label. Each frame records the controls drawn; lookups search the last finished frame, and
 * pointer actions aim at the rectangles found there. Input goes straight into ImGui's IO state and
 * takes effect only when a further frame is drawn, which is why the actions below draw frames
 * themselves.
 */
#include "ui_driver.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "ui/fonts.hpp"

namespace quelmira::testing {

// Built on first use and never freed: contexts made with a shared atlas do not own it, so
// destroying a driver leaves it intact for the next.
ImFontAtlas& UiDriver::sharedAtlas() {
  static ImFontAtlas* atlas = [] {
    auto* a = new ImFontAtlas();
    if (currentFonts().empty()) setCurrentFonts(buildFonts(*a));
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Asking for the pixels makes ImGui build the atlas, which NewFrame requires; the pixels
    // themselves are not used.
    a->GetTexDataAsAlpha8(&pixels, &w, &h);
    a->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
    return a;
  }();
  return *atlas;
}

UiDriver::UiDriver(ImVec2 display, ResolvedTheme theme) {
  ImFontAtlas& atlas = sharedAtlas();
  context_ = ImGui::CreateContext(&atlas);
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  // Without a file name ImGui neither loads nor saves window settings, so no layout carries over
  // between tests.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = display;
  // Time advances by a fixed step per frame, whatever the real clock does: 60 frames are one
  // second.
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
  for (const auto& [key, code] : keys) io.KeyMap[key] = code;
  applyBaseStyle(theme, ImGui::GetStyle());
}

UiDriver::~UiDriver() {
  // frame() resets this itself, but an exception from the body would skip that and leave a pointer
  // to a dead member.
  ui::setItemRecording(nullptr);
  ImGui::DestroyContext(context_);
}

ImGuiIO& UiDriver::io() {
  ImGui::SetCurrentContext(context_);
  return ImGui::GetIO();
}

// Records into a second buffer and swaps at the end, so while the body runs items_ still holds the
// previous frame. With recording off, items_ ends up empty.
void UiDriver::frame() {
  ImGui::SetCurrentContext(context_);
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

// Matches parts of texts and returns the first hit in drawing order: "Concluído com Sucesso" also
// finds "Concluído com Sucesso · Verificado". The pointer refers to a frame's records, so copy
// what is needed before drawing again.
const ui::ItemRecord* UiDriver::find(std::string_view label, std::string_view scope) const {
  for (const auto& item : items_) {
    if (item.label.find(label) == std::string::npos) continue;
    if (!scope.empty() && item.scope.find(scope) == std::string::npos) continue;
    return &item;
  }
  return nullptr;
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
  // The centre of the rectangle from the last frame; a control spanning x 10 to 50 is aimed at 30.
  io().MousePos = ImVec2((item->min_x + item->max_x) * 0.5f, (item->min_y + item->max_y) * 0.5f);
  frames(1);
  return true;
}

bool UiDriver::hover(std::string_view label, std::string_view scope) {
  if (!moveTo(label, scope)) return false;
  frames(1);
  return true;
}

// Press and release each need a frame of their own, since ImGui detects clicks by comparing the
// button's state between frames.
bool UiDriver::click(std::string_view label, std::string_view scope) {
  if (!moveTo(label, scope)) return false;
  io().MouseDown[0] = true;
  frames(1);
  io().MouseDown[0] = false;
  frames(1);
  return true;
}

bool UiDriver::type(std::string_view label, std::string_view text) {
  if (!click(label)) return false;
  // The copy supplies the terminating zero that ImGui needs and a string_view may lack.
  io().AddInputCharactersUTF8(std::string(text).c_str());
  frames(2);
  return true;
}

// Modifiers stay down through the key's release and are lifted before a last frame, so the next
// action starts without them.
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

// Works only for keys listed in the constructor's table, which gives them their codes.
void UiDriver::key(ImGuiKey key, KeyMods mods) { pressKeyCode(io().KeyMap[key], mods); }

// Expects capitals, as the table maps 'A' and not 'a'.
void UiDriver::letter(char letter, KeyMods mods) { pressKeyCode(letter, mods); }

void UiDriver::scroll(float wheel) {
  io().MouseWheel = wheel;
  frames(1);
  io().MouseWheel = 0;
  frames(1);
}

}  // namespace quelmira::testing
