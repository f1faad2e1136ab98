/*
 * Builds the shared parts of secondary windows: the surface that covers the viewport, the header,
 * the scrolling body above a button bar, and centred modal panels and prompts. WindowSurface spans
 * a window's frame, swapping the toolkit's colours in its constructor and putting them back in its
 * destructor. BeginPanel leaves colours pushed that EndPanel pops, so EndPanel belongs after a
 * true result and nowhere else. A prompt has popped its style before it returns, so a shown one
 * needs just the toolkit's EndPopup.
 */
#include "ui/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>

#include "ui/icons.hpp"
#include "ui/keyboard_focus.hpp"

namespace quelmira::ui {

// ---- secondary window pieces -------------------------------------------------

bool WindowHeader(const char* icon_glyph, std::string_view title, std::string_view chip, std::string_view subtitle,
                  float title_chip_gap) {
  // The outer group makes the header one item; the inner one stacks the subtitle under the title,
  // beside the icon tile.
  ImGui::BeginGroup();
  {
    FrameStyle tile;
    tile.fill = Colour::rgb(0x0D1B24);
    // The stroke is #00B4D8 at alpha 0x5A in premultiplied form (the colour
    // channels are not scaled by the alpha). Drawn with straight alpha that
    // is the colour it gives over the window body: C + (1 - a) * body.
    tile.stroke = premultipliedOver(Colour::rgbaHex(0x00B4D85A), fixed::window_body);
    tile.rounding = 6.0f;
    tile.margin = Margin::all(7);
    // Ends with this block, before HSpace, which continues the line of the last item and so needs
    // the finished tile.
    Frame f(tile);
    Label(icon_glyph, 18, fixed::cyan);
  }
  HSpace(6);
  ImGui::BeginGroup();
  Label(title, 15.5f, fixed::text_main, FontStyle::Strong);
  ImGui::SameLine(0, pt(title_chip_gap));
  TagChip(chip, TagStyle::Cyan);
  Space(1);
  Label(subtitle, 11.5f, fixed::subtitle);
  ImGui::EndGroup();
  // Repeats the text size and padding GhostButton uses, to know the width before the button is
  // placed; change them together.
  ButtonLook ghost;
  ghost.text_size = 15;
  ghost.padding = ImVec2(4, 2);
  const float close_w = styledButtonSize("✕", ghost).x;
  alignRight(close_w);
  const bool closed = GhostButton("✕", 15, fixed::close_glyph);
  ImGui::EndGroup();
  return closed;
}

float actionBarHeight() { return pt(32.0f); }

// Returns the index in `buttons` of the one clicked, or -1.
int ActionBar(std::string_view status, std::span<const ActionButton> buttons) {
  int clicked = -1;
  HSpace(2);
  const float row_h = actionBarHeight();
  const float y0 = ImGui::GetCursorPosY();
  // Centres the text in the row: a 14-pixel label in a 32-pixel row starts 9 pixels down.
  setCursorY(y0 + (row_h - labelSize("●", 11).y) * 0.5f);
  Label("●", 11, fixed::green);
  ImGui::SameLine();
  setCursorY(y0 + (row_h - labelSize(status, 11.5f).y) * 0.5f);
  Label(status, 11.5f, fixed::status_text);
  // right to left: the first button is the rightmost
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  float total = 0;
  std::vector<float> widths;
  for (const auto& b : buttons) {
    ButtonLook l;
    l.text_size = 12.5f;
    l.min_size = b.min_size;
    // Measured ahead of the drawing, because the total decides where the leftmost button starts.
    widths.push_back(styledButtonSize(b.text, l).x);
    total += widths.back();
  }
  // Two gaps for three buttons. Without the test for none, the unsigned size minus one would wrap
  // round to a huge number.
  total += spacing * static_cast<float>(buttons.empty() ? 0 : buttons.size() - 1);
  float x = rightEdge() - total;
  // Draws from the last button, at the left, to the first. With the right edge at 600, widths of
  // 100 and 80 and a spacing of 8, the second button starts at 412 and the first at 500, ending at
  // 600.
  for (std::size_t i = buttons.size(); i-- > 0;) {
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(ImVec2(x, ImGui::GetCursorScreenPos().y));
    setCursorY(y0);
    const bool hit = buttons[i].primary ? PrimaryButton(buttons[i].text, buttons[i].min_size)
                                        : SecondaryButton(buttons[i].text, buttons[i].min_size);
    // The loop goes on after a hit, so the remaining buttons do not vanish for a frame.
    if (hit) clicked = static_cast<int>(i);
    x += widths[i] + spacing;
  }
  return clicked;
}

void WindowBodyLayout(const std::function<void()>& content, const std::function<void()>& bar, float bar_height,
                      float gap) {
  const ImGuiStyle& s = ImGui::GetStyle();
  // The three spacings are those the toolkit adds after the content, the gap and the bar. A bar of
  // 32, a gap of 8 and a spacing of 4 reserve 32 + 12 + 12 = 56 pixels at one pixel per point.
  const float reserved = bar_height + pt(gap + 4) + 3 * s.ItemSpacing.y;
  // A negative height means all that is left except this much. EndChild is due whatever this call
  // returns.
  ImGui::BeginChild("##window_content", ImVec2(0, -reserved), false);
  content();
  ImGui::EndChild();
  Space(gap);
  bar();
  Space(4);
}

// True in the frame the user toggles the section. The flag flips after the drawing, so the chevron
// turns in the next frame.
bool CollapsibleHeader(std::string_view id, const char* icon_glyph, std::string_view title, std::string_view count,
                       bool& expanded, TagSize count_size) {
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImGui::BeginGroup();
  Label(icon_glyph, 14, fixed::subtitle);
  ImGui::SameLine();
  Label(title, 12, fixed::text_main, FontStyle::Strong);
  ImGui::SameLine();
  TagChip(count, TagStyle::Neutral, count_size);
  const char* chevron = expanded ? icon::CaretUp : icon::CaretDown;
  const float w = labelSize(chevron, 13).x;
  alignRight(w);
  Label(chevron, 13, fixed::subtitle);
  ImGui::EndGroup();
  // Runs to the right edge, so the blank space between the title and the chevron takes clicks too.
  const ImRect rect(start, ImVec2(rightEdge(), ImGui::GetItemRectMax().y));
  if (!ClickableRect(id, rect, false)) return false;
  expanded = !expanded;
  return true;
}

void ErrorBanner(std::string_view message) {
  const FrameStyle fs{.fill = Colour::rgb(0x371216),
                      .stroke = Colour::rgb(0xDC3232),
                      .rounding = 6.0f,
                      .margin = Margin::all(8),
                      .fill_width = true};
  // Paints its box when the function ends, behind the labels, once their height is known.
  Frame f(fs);
  Label(icon::Warning, 14, Colour::rgb(0xFFA0A0));
  ImGui::SameLine();
  Label(message, 12, Colour::rgb(0xFFB4B4));
}

// Sets the ratio directly to skip the toolkit's gradual fade. It reads the current window, so it
// has to run between the modal's begin and end.
void DimBehindModalAtOnce() {
  // Not while the modal's first frame is hidden (the toolkit measures it
  // then): the dimming comes with the modal, in one repaint.
  ImGui::GetCurrentContext()->DimBgRatio = ImGui::GetCurrentWindow()->Hidden ? 0.0f : 1.0f;
}

bool BeginPanel(const char* id, ImVec2 max_size, float margin, ImVec2 padding, bool dark_theme) {
  // Opens the popup whenever it is not open, so a caller that runs this every frame keeps the
  // panel up.
  if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  // Shrinks to leave the margin on both sides: a maximum of 800 in a 700-pixel viewport with a
  // margin of 24 gives 652.
  ImGui::SetNextWindowSize(ImVec2(std::min(pt(max_size.x), vp->Size.x - 2 * pt(margin)),
                                  std::min(pt(max_size.y), vp->Size.y - 2 * pt(margin))));
  ImGui::PushStyleColor(ImGuiCol_PopupBg, fixed::window_body.imgui());
  ImGui::PushStyleColor(ImGuiCol_Border, fixed::card_stroke.imgui());
  // The last two digits are the alpha: about 55% for the dark theme and 35% otherwise.
  ImGui::PushStyleColor(ImGuiCol_ModalWindowDimBg, Colour::rgbaHex(dark_theme ? 0x0000008C : 0x0F172A59).imgui());
  ImGui::PushStyleColor(ImGuiCol_NavHighlight, fixed::cyan.imgui());
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, pt(10.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, linePixels());
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, pt(padding));
  const bool shown = ImGui::BeginPopupModal(
      id, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
  // The window has taken these values at its begin; popped now, they do not reach the windows
  // opened inside the panel.
  ImGui::PopStyleVar(3);
  if (!shown) {
    // The caller does not run EndPanel after false, so the colours have to go here.
    ImGui::PopStyleColor(4);
    return false;
  }
  DimBehindModalAtOnce();
  return true;
}

void EndPanel() {
  ImGui::EndPopup();
  ImGui::PopStyleColor(4);
}

bool BeginPrompt(const char* id, const PromptLook& look, bool* just_opened) {
  // Asked before OpenPopup, which would make the answer useless. True in the frame that opens the
  // prompt.
  const bool opening = !ImGui::IsPopupOpen(id);
  if (just_opened) *just_opened = opening;
  if (opening) ImGui::OpenPopup(id);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  // A height of 0 lets the prompt fit its content, while the width stays fixed unless the viewport
  // is narrower.
  ImGui::SetNextWindowSize(ImVec2(std::min(pt(look.width), vp->Size.x - pt(24)), 0));
  ImGui::PushStyleColor(ImGuiCol_PopupBg, look.fill.imgui());
  ImGui::PushStyleColor(ImGuiCol_Border, look.border.imgui());
  ImGui::PushStyleColor(ImGuiCol_ModalWindowDimBg, look.dim.imgui());
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, pt(10.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, linePixels());
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, pt(ImVec2(look.padding, look.padding)));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, pt(ImVec2(8, 4)));
  const bool shown = ImGui::BeginPopupModal(
      id, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                       ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoNav);
  ImGui::PopStyleVar(4);
  ImGui::PopStyleColor(3);
  if (shown) DimBehindModalAtOnce();
  return shown;
}

WindowSurface::WindowSurface(std::string_view id) {
  ImGuiStyle& style = ImGui::GetStyle();
  // Copied before anything is changed or pushed, so the destructor gets back the colours the
  // caller had.
  std::copy(std::begin(style.Colors), std::end(style.Colors), std::begin(colours_));
  secondaryWindowColours(style);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, fixed::window_body.imgui());
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, pt(ImVec2(16, 16)));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  // The keyboard focus mark in the windows' own cyan.
  ImGui::PushStyleColor(ImGuiCol_NavHighlight, fixed::cyan.imgui());
  beginKeyboardFocus();
  const std::string sid(id);
  // Clicking this surface does not raise it above other windows, since it covers the whole
  // viewport.
  ImGui::Begin(sid.c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
}

WindowSurface::~WindowSurface() {
  ImGui::End();
  endKeyboardFocus();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
  ImGuiStyle& style = ImGui::GetStyle();
  // Comes after the pops: each pop writes back the colour it replaced, which would put secondary
  // colours over the restored ones.
  std::copy(std::begin(colours_), std::end(colours_), std::begin(style.Colors));
}

}  // namespace quelmira::ui
