/*
 * Draws buttons, chips and clickable areas straight into the window's draw list and lays Dear
 * ImGui items over or after them for input and layout. Buttons meet in StyledButton, which
 * measures, takes the input and then paints; the named variants merely fill in a ButtonLook, whose
 * sizes are in points. Chips take no input and end with a plain spacer. Areas drawn beforehand,
 * such as a card, become clickable through ClickableRect. DoubleClickSlip keeps state between
 * frames and reads the last item, so it has to follow directly after the button whose click it
 * judges.
 */
#include "ui/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>

#include "ui/keyboard_focus.hpp"

namespace quelmira::ui {
namespace {

// A positive amount moves each channel towards white by that share of the distance left, a
// negative one scales it towards black; the alpha stays. For a channel of 0.5, 0.10 gives 0.55 and
// -0.12 gives 0.44.
ImU32 shade(Colour c, float amount) {
  ImVec4 v = c.vec4();
  auto mix = [&](float x) { return amount >= 0 ? x + (1.0f - x) * amount : x * (1.0f + amount); };
  return ImGui::ColorConvertFloat4ToU32(ImVec4(mix(v.x), mix(v.y), mix(v.z), v.w));
}

struct TagLook {
  std::optional<Colour> stroke;
  Colour fill, text;
};

TagLook tagLook(TagStyle style) {
  switch (style) {
    case TagStyle::Cyan: return {Colour::rgb(0x104458), Colour::rgb(0x0A1C26), Colour::rgb(0x00B4D8)};
    case TagStyle::CyanCopy: return {Colour::rgb(0x0E465F), Colour::rgb(0x081E2C), Colour::rgb(0x00B4D8)};
    case TagStyle::Green: return {Colour::rgb(0x065F46), Colour::rgb(0x052A1A), Colour::rgb(0x10B981)};
    case TagStyle::Amber: return {Colour::rgb(0x4B320A), Colour::rgb(0x201606), Colour::rgb(0xF59E0B)};
    case TagStyle::Red: return {Colour::rgb(0x6B1F2A), Colour::rgb(0x2A0E13), Colour::rgb(0xF87171)};
    // Leaves the switch for the look below it, the one without a stroke; a value outside the
    // enumeration lands there too.
    case TagStyle::Neutral: break;
  }
  return {std::nullopt, Colour::rgb(0x161E2C), Colour::rgb(0x808EA0)};
}

}  // namespace

// ---- buttons ---------------------------------------------------------------

ImVec2 styledButtonSize(std::string_view text, const ButtonLook& look) {
  // The label is measured in pixels while the look is in points, so the look is converted before
  // the two are compared. A 60-pixel text with 4 pixels of padding needs 68, unless the minimum is
  // wider.
  const ImVec2 ts = labelSize(text, look.text_size, look.style);
  const ImVec2 min = pt(look.min_size), pad = pt(look.padding);
  return ImVec2(std::max(min.x, ts.x + 2 * pad.x), std::max(min.y, ts.y + 2 * pad.y));
}

// True in the frame a click or Enter on the focused item triggers the button. The item is
// submitted before the painting, so the colours follow this frame's hover and press.
bool StyledButton(std::string_view text, const ButtonLook& look, std::string_view tooltip, std::string_view id) {
  const ImVec2 size = styledButtonSize(text, look);
  // The toolkit needs a terminated string, which a view does not promise. Without an id the text
  // serves as one, so two buttons with equal text in the same ID scope need ids of their own.
  const std::string sid(id.empty() ? text : id);
  // Read before the item is submitted, because that moves the cursor on.
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  bool clicked = ImGui::InvisibleButton(sid.c_str(), size);
  noteItem(id.empty() ? text : id);
  // The call stands first so that it runs even when the mouse has already clicked.
  clicked = enterOnFocusedItem() || clicked;
  const bool hovered = ImGui::IsItemHovered();
  const bool held = ImGui::IsItemActive();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 max(pos.x + size.x, pos.y + size.y);
  const float rounding = pt(look.rounding);
  if (look.fill) {
    // Held is tested before hovered, since a pressed button is usually both.
    dl->AddRectFilled(pos, max, held ? shade(*look.fill, -0.12f) : hovered ? shade(*look.fill, 0.10f) : look.fill->imgui(),
                      rounding);
  } else if (hovered) {
    // A button without a fill of its own is tinted with its text colour,
    // so it follows whatever colours the window is drawn in.
    dl->AddRectFilled(pos, max, withAlpha(look.text, held ? kPressedTint : kHoverTint).imgui(), rounding);
  }
  if (look.stroke) strokeInside(dl, pos, max, *look.stroke, rounding);
  FocusMark(ImRect(pos, max), look.rounding);
  ImFont* font = currentFonts().get(look.style, look.text_size);
  const ImVec2 ts = labelSize(text, look.text_size, look.style);
  const float x = look.centre_text ? pos.x + (size.x - ts.x) * 0.5f : pos.x + pt(look.padding.x);
  dl->AddText(font, font->FontSize, ImVec2(x, pos.y + (size.y - ts.y) * 0.5f), look.text.imgui(), text.data(),
              text.data() + text.size());
  if (hovered && look.hand_cursor) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  // The text goes in as an argument with its length: it may lack a terminator, and a percent sign
  // in it must not be read as a format.
  if (!tooltip.empty() && hovered) ImGui::SetTooltip("%.*s", static_cast<int>(tooltip.size()), tooltip.data());
  return clicked;
}

namespace {
ButtonLook plainLook(float size, Colour colour, bool compact) {
  ButtonLook look;
  look.text_size = size;
  look.text = colour;
  // The toolkit's style is in pixels, a look in points.
  const ImGuiStyle& style = ImGui::GetStyle();
  // Divided by the scale because StyledButton multiplies it in again: 8 pixels at a scale of 2 are
  // stored as 4 points.
  look.rounding = style.FrameRounding / pointScale();
  look.padding = ImVec2(style.FramePadding.x / pointScale(), compact ? 0.0f : style.FramePadding.y / pointScale());
  return look;
}
}  // namespace

// Measures with the same look PlainButton draws with, so a caller can reserve the width
// beforehand. The colour has no part in the size.
float plainButtonWidth(std::string_view text, float size, bool compact) {
  return styledButtonSize(text, plainLook(size, Colour{}, compact)).x;
}

bool PlainButton(std::string_view text, float size, Colour colour, bool compact, std::string_view tooltip,
                 std::string_view id) {
  return StyledButton(text, plainLook(size, colour, compact), tooltip, id);
}

bool PrimaryButton(std::string_view text, ImVec2 min_size) {
  ButtonLook look;
  look.text_size = 12.5f;
  look.text = fixed::primary_text;
  look.style = FontStyle::Strong;
  look.fill = fixed::primary_fill;
  look.min_size = min_size;
  return StyledButton(text, look);
}

bool SecondaryButton(std::string_view text, ImVec2 min_size, bool folder) {
  ButtonLook look;
  look.text_size = folder ? 11.5f : 12.5f;
  look.text = fixed::text_on_dark_button;
  look.fill = folder ? Colour::rgb(0x1C2330) : fixed::secondary_fill;
  look.stroke = folder ? Colour::rgb(0x2C374A) : fixed::secondary_stroke;
  look.min_size = min_size;
  return StyledButton(text, look);
}

// Has neither fill nor stroke, so StyledButton shows just the text until the pointer brings the
// tint.
bool GhostButton(std::string_view text, float size, Colour colour) {
  ButtonLook look;
  look.text_size = size;
  look.text = colour;
  look.padding = ImVec2(4, 2);
  return StyledButton(text, look);
}

// ---- chips and cards ----------------------------------------------------------

ImVec2 tagChipSize(std::string_view text, TagSize size, Margin margin) {
  const ImVec2 ts = labelSize(text, size == TagSize::Small ? 9.0f : 9.5f, FontStyle::Mono);
  return ImVec2(ts.x + pt(margin.left + margin.right), ts.y + pt(margin.top + margin.bottom));
}

void TagChip(std::string_view text, TagStyle style, TagSize size, Margin margin) {
  const TagLook look = tagLook(style);
  // Has to agree with the sizes in tagChipSize, or the text no longer fits the box measured there.
  const float text_size = size == TagSize::Small ? 9.0f : 9.5f;
  // Monospace strong text: the monospace face has one weight, so strong
  // chips keep the same face.
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImVec2 chip = tagChipSize(text, size, margin);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 max(pos.x + chip.x, pos.y + chip.y);
  dl->AddRectFilled(pos, max, look.fill.imgui(), pt(4.0f));
  if (look.stroke) strokeInside(dl, pos, max, *look.stroke, pt(4.0f));
  ImFont* font = currentFonts().get(FontStyle::Mono, text_size);
  dl->AddText(font, font->FontSize, ImVec2(pos.x + pt(margin.left), pos.y + pt(margin.top)), look.text.imgui(),
              text.data(), text.data() + text.size());
  // The drawing above does not move the layout; this spacer takes up the chip's area and gives
  // noteItem an item to refer to.
  ImGui::Dummy(chip);
  noteItem(text);
}

void ColourChip(std::string_view text, float size, Colour stroke, std::optional<Colour> fill, Colour text_colour,
                FontStyle style) {
  // Already in pixels here, unlike the margin of TagChip, so the sums below must not convert it a
  // second time.
  const Margin m{pt(6), pt(6), pt(2), pt(2)};
  const ImVec2 ts = labelSize(text, size, style);
  const ImVec2 chip(ts.x + m.left + m.right, ts.y + m.top + m.bottom);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImVec2 max(pos.x + chip.x, pos.y + chip.y);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (fill) dl->AddRectFilled(pos, max, fill->imgui(), pt(4.0f));
  strokeInside(dl, pos, max, stroke, pt(4.0f));
  ImFont* font = currentFonts().get(style, size);
  dl->AddText(font, font->FontSize, ImVec2(pos.x + m.left, pos.y + m.top), text_colour.imgui(), text.data(),
              text.data() + text.size());
  ImGui::Dummy(chip);
  noteItem(text);
}

bool SelectionCard(std::string_view id, bool selected, Colour selected_stroke, Colour selected_fill, float margin,
                   const std::function<void()>& content) {
  const FrameStyle fs{.fill = selected ? selected_fill : fixed::card_fill,
                      .stroke = selected ? selected_stroke : fixed::card_stroke,
                      .rounding = 6.0f,
                      .margin = Margin::all(margin),
                      .fill_width = true};
  {
    // The block ends the frame before its rectangle is asked for. Frames inside the content close
    // earlier, so the last one recorded is the card itself.
    Frame frame(fs);
    content();
  }
  return ClickableRect(id, lastFrameRect(), true);
}

// Makes an area that is already drawn act as a button without taking layout space. Items submitted
// earlier inside it get the pointer first.
bool ClickableRect(std::string_view id, const ImRect& rect, bool hand) {
  const std::string sid(id);
  const ImGuiID gid = ImGui::GetID(sid.c_str());
  bool clicked = false;
  // False for an area that is clipped away, which then takes no mouse input.
  if (ImGui::ItemAdd(rect, gid)) {
    bool hovered = false, held = false;
    clicked = ImGui::ButtonBehavior(rect, gid, &hovered, &held);
    if (hovered && hand) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  noteItem(id);
  clicked = enterOnFocusedItem() || clicked;
  FocusMark(rect, 6.0f);
  return clicked;
}

// ---- repeated clicks ------------------------------------------------------

namespace {
// The last mouse click a button reported: its item and the time its press
// began.
struct ReportedClick {
  // Compared but never dereferenced, so it may outlast the context it names.
  const ImGuiContext* context = nullptr;
  ImGuiID item = 0;
  double pressed_at = -1.0;
};
// Shared by all contexts and written by DoubleClickSlip alone: a click whose caller does not ask
// it leaves no trace here.
ReportedClick g_reported_click;
}  // namespace

bool DoubleClickSlip() {
  const ImGuiIO& io = ImGui::GetIO();
  // Buttons act on the press or on the release of the left button; any
  // other click came from the keyboard.
  if (!io.MouseClicked[0] && !io.MouseReleased[0]) return false;
  const ImGuiID item = ImGui::GetItemID();
  const double pressed_at = io.MouseClickedTime[0];
  const ReportedClick before = g_reported_click;
  // Stored before the verdict, so a slip counts as the click before the next one: a third quick
  // press on B is then kept.
  g_reported_click = {ImGui::GetCurrentContext(), item, pressed_at};
  // This count outlasts the press, so it also serves buttons that act on the release.
  if (io.MouseClickedLastCount[0] < 2) return false;
  // A repeated click: kept only when the click before it, within the
  // double-click time, was reported by this same item.
  const bool same_sequence = before.context == ImGui::GetCurrentContext() && before.pressed_at < pressed_at &&
                             pressed_at - before.pressed_at <= io.MouseDoubleClickTime;
  if (same_sequence && before.item == item) return false;
  // Also reached when the press before hit nothing that reported here, as the stored time is then
  // too old or missing.
  return true;
}

}  // namespace quelmira::ui
