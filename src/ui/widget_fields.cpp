/*
 * Draws the captions, text fields and number fields of forms. BareTextField does the editing
 * straight in the caller's string, and InputBox puts it in a frame with an icon and lets a press
 * anywhere in that frame start the typing. Fields are found again by an ID hashed from their name,
 * so ActivateField has to run in the same ID scope as the field it names.
 */
#include "ui/widgets.hpp"

#include <imgui_internal.h>

#include <imgui_stdlib.h>

#include "ui/keyboard_focus.hpp"

namespace quelmira::ui {

// ---- fields ----------------------------------------------------------------

void FieldLabelRow(std::string_view caption, bool required, std::string_view tag) {
  Label(caption, 12.5f, fixed::text_main, FontStyle::Strong);
  if (required) {
    ImGui::SameLine(0, pt(2));
    Label("*", ImGui::GetFontSize() / pointScale(), fixed::cyan);
  }
  if (!tag.empty()) {
    const float w = labelSize(tag, 9.5f, FontStyle::Mono).x;
    // Continues the caption's line by itself. When the caption leaves too little room, the tag
    // starts after it instead of covering it.
    alignRight(w);
    Label(tag, 9.5f, fixed::hint, FontStyle::Mono);
  }
}

namespace {

// Must build the same "##" name as BareTextField, or the hash points at no field.
ImGuiID fieldId(std::string_view id) { return ImGui::GetID(("##" + std::string(id)).c_str()); }

void activateItemForTyping(ImGuiID item) {
  // Comes before the flags are set, because this call resets them. The field becomes active in the
  // next frame.
  ImGui::ActivateItem(item);
  ImGui::GetCurrentContext()->NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
}

// The box around a text field as a target of its own, under the field:
// the pointer on the field's text belongs to the field, anywhere else in
// the box to the box, whose press hands the typing to the field.
void focusFieldOnBoxClick(const ImRect& box, ImGuiID field) {
  // Seeded with the field's ID, so the boxes of different fields do not clash.
  const ImGuiID id = ImHashStr("##box", 0, field);
  // Keyboard navigation passes over the box and stops at the field alone.
  if (!ImGui::ItemAdd(box, id, nullptr, ImGuiItemFlags_NoNav)) return;
  bool hovered = false, held = false;
  if (ImGui::ButtonBehavior(box, id, &hovered, &held, ImGuiButtonFlags_PressedOnClick)) activateItemForTyping(field);
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
}

}  // namespace

void ActivateField(std::string_view id) { activateItemForTyping(fieldId(id)); }

bool InputBox(std::string_view id, const char* icon_glyph, float icon_size, std::string_view hint, std::string& text,
              float width, Margin margin, bool masked) {
  // A positive width is that of the text field, and the frame then fits the icon and the field;
  // zero or less stretches the frame over the space available.
  const FrameStyle fs{.fill = fixed::input_fill,
                      .stroke = fixed::input_stroke,
                      .rounding = 6.0f,
                      .margin = margin,
                      .fill_width = width <= 0};
  bool changed = false;
  {
    Frame f(fs);
    Label(icon_glyph, icon_size, fixed::hint);
    ImGui::SameLine();
    changed = BareTextField(id, hint, text, width, false, masked);
  }
  focusFieldOnBoxClick(lastFrameRect(), fieldId(id));
  return changed;
}

bool BareTextField(std::string_view id, std::string_view hint, std::string& text, float width, bool taller,
                   bool masked) {
  ImGui::SetNextItemWidth(width > 0 ? width : availableWidth());
  // Transparent, so the fill of a surrounding frame shows through.
  ImGui::PushStyleColor(ImGuiCol_FrameBg, 0);
  ImGui::PushStyleColor(ImGuiCol_Text, fixed::text_main.imgui());
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, pt(ImVec2(2, taller ? 1.0f : 0.0f)));
  ImGui::PushFont(currentFonts().get(FontStyle::Regular, 12.5f));
  // Copied to get terminated strings; the "##" keeps the name out of sight but in the hash.
  const std::string sid = "##" + std::string(id);
  const std::string shint(hint);
  const bool changed = ImGui::InputTextWithHint(sid.c_str(), shint.c_str(), &text,
                                                masked ? ImGuiInputTextFlags_Password : ImGuiInputTextFlags_None);
  noteItem(id);
  ImGui::PopFont();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(2);
  return changed;
}

bool NumberField(std::string_view caption, std::uint32_t& value, std::uint32_t lo, std::uint32_t hi, bool beside) {
  Label(caption, 11.5f, fixed::text_main, FontStyle::Strong);
  if (beside) {
    ImGui::SameLine();
    // A tiny negative width stretches the field to the right edge of the content region.
    ImGui::SetNextItemWidth(-FLT_MIN);
  }
  const std::string sid = "##" + std::string(caption);
  // At 0.25 a pixel, a drag of 4 pixels changes the value by one. The clamp flag holds typed
  // numbers to lo..hi as well.
  const bool changed =
      ImGui::DragScalar(sid.c_str(), ImGuiDataType_U32, &value, 0.25f, &lo, &hi, "%u", ImGuiSliderFlags_AlwaysClamp);
  noteItem(sid);
  return changed;
}

}  // namespace quelmira::ui
