#include "ui/keyboard_focus.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace quelmira::ui {
namespace {

struct TabOrder {
  std::vector<ImGuiID> drawing;   // this frame's, as controls are drawn
  std::vector<ImGuiID> previous;  // the last frame's, complete
  ImGuiID target = 0;             // to receive the focus when drawn
  int frame = -1;                 // the frame the order was last begun in
};

// One order per Dear ImGui context, i.e. per native window.
TabOrder& orderOfCurrentContext() {
  static std::unordered_map<const ImGuiContext*, TabOrder> orders;
  return orders[ImGui::GetCurrentContext()];
}

}  // namespace

void beginKeyboardFocus() {
  ImGui::PushItemFlag(ImGuiItemFlags_NoTabStop, true);
  // Once a frame: a context that shows several bodies (tests draw the
  // secondary windows inside the main one) keeps one order for them all.
  TabOrder& order = orderOfCurrentContext();
  if (order.frame == ImGui::GetFrameCount()) return;
  order.frame = ImGui::GetFrameCount();
  order.previous.swap(order.drawing);
  order.drawing.clear();
  order.target = 0;

  const ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImGuiIO& io = g.IO;
  // A modal that reads its own keys takes no part in the order; one that
  // does not keeps the order to its own controls (see tabStop).
  const ImGuiWindow* modal = ImGui::GetTopMostPopupModal();
  if (order.previous.empty() || io.KeyCtrl || io.KeyAlt || (modal && (modal->Flags & ImGuiWindowFlags_NoNav))) return;
  if (!ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Tab), true)) return;
  const std::size_t n = order.previous.size();
  const ImGuiID from = g.ActiveId != 0 ? g.ActiveId : g.NavId;
  const auto it = std::find(order.previous.begin(), order.previous.end(), from);
  std::size_t next = 0;
  if (it == order.previous.end() || from == 0) {
    next = io.KeyShift ? n - 1 : 0;
  } else {
    const auto at = static_cast<std::size_t>(it - order.previous.begin());
    next = io.KeyShift ? (at + n - 1) % n : (at + 1) % n;
  }
  order.target = order.previous[next];
}

void endKeyboardFocus() { ImGui::PopItemFlag(); }

void tabStop() {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImGuiID id = g.LastItemData.ID;
  if (id == 0 || (g.LastItemData.InFlags & (ImGuiItemFlags_Disabled | ImGuiItemFlags_NoNav)) != 0) return;
  // Nothing behind an open modal can take the focus.
  if (ImGuiWindow* modal = ImGui::GetTopMostPopupModal(); modal && !ImGui::IsWindowChildOf(g.CurrentWindow, modal, false))
    return;
  TabOrder& order = orderOfCurrentContext();
  if (!order.drawing.empty() && order.drawing.back() == id) return;
  order.drawing.push_back(id);
  if (id != order.target) return;
  order.target = 0;
  ImGuiWindow* window = g.CurrentWindow;
  if (g.ActiveId != 0 && g.ActiveId != id) ImGui::ClearActiveID();
  ImGui::FocusWindow(window);
  ImGui::SetFocusID(id, window);
  g.NavDisableHighlight = false;
  g.NavDisableMouseHover = true;
  g.NavInputSource = ImGuiInputSource_Keyboard;
  ImGui::ScrollToBringRectIntoView(window, g.LastItemData.Rect);
  // A text field (or a number typed in) takes the typing at once, its text
  // selected, as when Dear ImGui tabs into it.
  if (g.LastItemData.InFlags & ImGuiItemFlags_Inputable) {
    ImGui::ActivateItem(id);
    g.NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
  }
}

bool enterOnFocusedItem() {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImGuiID id = g.LastItemData.ID;
  if (id == 0 || g.NavId != id || g.NavDisableHighlight || g.ActiveId != 0) return false;
  return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
         ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
}

}  // namespace quelmira::ui
