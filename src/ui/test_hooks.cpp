/*
 * Appends the items a frame draws, with their scope path and clipped rectangle, to a vector the
 * caller owns and must keep alive while recording.
 */
#include "ui/test_hooks.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/keyboard_focus.hpp"

namespace quelmira::ui {
namespace {
std::vector<ItemRecord>* g_sink = nullptr;
std::vector<std::string> g_scopes;

std::string joinedScopes() {
  std::string out;
  for (const auto& s : g_scopes) {
    if (!out.empty()) out += '/';
    out += s;
  }
  return out;
}
}  // namespace

void setItemRecording(std::vector<ItemRecord>* sink) {
  g_sink = sink;
  g_scopes.clear();
}

bool itemRecording() { return g_sink != nullptr; }

void noteItem(std::string_view label) {
  tabStop();
  if (!g_sink) return;
  const ImVec2 mn = ImGui::GetItemRectMin(), mx = ImGui::GetItemRectMax();
  ImRect visible(mn, mx);
  // ClipWithFull clamps both corners, so an item out of view gives an empty rectangle, not an
  // inverted one.
  visible.ClipWithFull(ImGui::GetCurrentWindow()->ClipRect);
  g_sink->push_back({joinedScopes(), std::string(label), mn.x, mn.y, mx.x, mx.y, ImGui::GetItemID(), visible.Min.x,
                     visible.Min.y, visible.Max.x, visible.Max.y});
}

TestScope::TestScope(std::string_view name) : active_(g_sink != nullptr) {
  if (active_) g_scopes.emplace_back(name);
}

TestScope::~TestScope() {
  // A scope opened with recording off pushed nothing; the empty test covers setItemRecording
  // clearing the list meanwhile.
  if (active_ && !g_scopes.empty()) g_scopes.pop_back();
}

}  // namespace quelmira::ui
