#pragma once
// Keyboard focus across a whole native window.
//
// Dear ImGui 1.86 moves the focus with Tab only between text fields, and
// only inside one of its windows, while a native window here is made of
// several (the header, the sidebar and the page are windows of their own).
// So every control that can take the focus is entered in a tab order as it
// is drawn (noteItem does it, see test_hooks.hpp), and Tab and Shift+Tab
// move the focus along the order the previous frame drew, across the whole
// native window, scrolling the control into view; a text field reached this
// way takes the typing at once. Dear ImGui's own tabbing is switched off
// inside the window; its arrow-key navigation and Space stay as they are.
// Enter presses a focused button (Dear ImGui 1.86 reserves it for text).

#include <imgui.h>

namespace quelmira::ui {

// At the start of a native window's body, before its first control; pair
// with endKeyboardFocus after its last.
void beginKeyboardFocus();
void endKeyboardFocus();

// Enters the item just drawn in the tab order (items without an id, such
// as labels, are skipped), and gives it the focus when Tab asked for it.
void tabStop();

// True when the item just drawn has the keyboard focus, the keyboard is in
// use, and Enter was pressed in this frame.
bool enterOnFocusedItem();

}  // namespace quelmira::ui
