/*
 * Draws the main window's frame anew on each pass: one undecorated root window laid over the main
 * viewport, with a header, a sidebar and a central panel placed inside it as child windows.
 * beginMainWindow opens the root and endMainWindow closes it, so the panels are drawn between the
 * two. The header measures its own height into the shared layout state, and the other two panels
 * take their top edge from it, so drawing the header first gives them this frame's measure. Clicks
 * come back in action structs that start empty on each call.
 */
#include "ui/main_window.hpp"

#include <algorithm>
#include <utility>

#include "ui/icons.hpp"
#include "ui/keyboard_focus.hpp"
#include "ui/widgets.hpp"

namespace quelmira::ui {
namespace {
// The sidebar's width, in pixels.
float sidebarWidth() { return pt(200.0f); }
// Dear ImGui ignores WindowPadding in a child window without a border unless
// AlwaysUseWindowPadding is set. Header and sidebar are opened without one, so their inner margins
// depend on that flag.
constexpr ImGuiWindowFlags kPanelFlags =
    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_AlwaysUseWindowPadding;

// Vertically centres the next item of height `h` in a row of height `row`
// that started at `y0` (window-local).
void centreNext(float y0, float row, float h) { setCursorY(y0 + std::max(0.0f, (row - h) * 0.5f)); }
}  // namespace

// For Dark and Light the label names the opposite mode, while System is labelled with itself.
// System leaves the switch by break, so the last return also serves a value outside the
// enumerators.
std::string themeButtonLabel(AppTheme theme) {
  switch (theme) {
    case AppTheme::Dark: return iconLabel(icon::Sun, "Modo Claro");
    case AppTheme::Light: return iconLabel(icon::Moon, "Modo Escuro");
    case AppTheme::System: break;
  }
  return iconLabel(icon::CircleHalf, "Tema do Sistema");
}

// Leaves the root window, the keyboard focus order and the colours of the table open for
// everything drawn until endMainWindow. The root is placed again on each call, so it follows the
// viewport when that moves or changes size.
void beginMainWindow(const ThemePalette& palette) {
  // What the toolkit draws by itself inside the main window (hover texts,
  // scroll bars, the keyboard focus mark, a text field's hint) takes the
  // palette's colours too. The scroll bar's track is left clear: its place
  // is kept even when there is nothing to scroll.
  const std::pair<ImGuiCol, Colour> colours[] = {
      {ImGuiCol_Text, palette.text_primary},          {ImGuiCol_TextDisabled, palette.text_muted},
      {ImGuiCol_PopupBg, palette.bg_card},            {ImGuiCol_Border, palette.border},
      {ImGuiCol_NavHighlight, palette.accent},        {ImGuiCol_ScrollbarBg, withAlpha(palette.bg_app, 0)},
      {ImGuiCol_ScrollbarGrab, palette.text_muted},   {ImGuiCol_ScrollbarGrabHovered, palette.text_secondary},
      {ImGuiCol_ScrollbarGrabActive, palette.accent}, {ImGuiCol_TextSelectedBg, withAlpha(palette.accent, 0x59)},
  };
  // The table has ten entries, and endMainWindow pops exactly ten: an entry added or removed here
  // must change that number too.
  for (const auto& [slot, colour] : colours) ImGui::PushStyleColor(slot, colour.imgui());
  beginKeyboardFocus();
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, palette.bg_app.imgui());
  ImGui::Begin("##quelmira_main", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse);
  // Begin has already taken these values for the root. Left pushed, the zero padding and the
  // background would pass on to the windows opened inside it.
  ImGui::PopStyleVar(4);
  ImGui::PopStyleColor();
}

// Closes in the reverse order of beginMainWindow. End is due whatever Begin returned, which is why
// that result is not looked at.
void endMainWindow() {
  ImGui::End();
  endKeyboardFocus();
  ImGui::PopStyleColor(10);
}

// Lays one row of 44 points from both sides: the left group flows from item to item, each centred
// by its own height, and the right group is placed by measured widths. The panel opens at the
// height stored before this call, and the new measure is stored near the end.
HeaderAction drawHeader(MainLayoutState& layout, const ThemePalette& palette, const HeaderInput& input) {
  HeaderAction action;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetCursorPos(ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, palette.bg_panel.imgui());
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, pt(ImVec2(14, 10)));
  ImGui::BeginChild("top_header_panel", ImVec2(vp->Size.x, layout.header_height), false, kPanelFlags);
  ImGui::PopStyleVar();

  const float y0 = ImGui::GetCursorPosY();
  const float row = pt(44.0f);
  if (input.logo) {
    ImGui::Image(*input.logo, pt(ImVec2(44, 44)));
    noteItem("quelmira_logo");
    ImGui::SameLine(0, pt(10));
  } else {
    centreNext(y0, row, labelSize("☀️", 34).y);
    Label("☀️", 34, palette.warning);
    ImGui::SameLine(0, pt(8));
  }
  // One height, taken from "Q", centres the three pieces of the title alike, so they stay on one
  // line whatever letters each holds.
  const float word_h = labelSize("Q", 20, FontStyle::Display).y;
  centreNext(y0, row, word_h);
  // The display face has one weight; its letters are already heavy.
  Label("QUELM", 20, palette.accent, FontStyle::Display);
  ImGui::SameLine(0, 0);
  centreNext(y0, row, word_h);
  Label("IRA", 20, palette.warning, FontStyle::Display);
  ImGui::SameLine(0, pt(4));
  centreNext(y0, row, word_h);
  Label("Backup Utility", 20, palette.text_primary, FontStyle::Display);
  ImGui::SameLine(0, pt(12));
  // The text for "not detected" is the starting value. A located rclone is tested before the
  // checking flag, so the checking text shows only while none is known.
  std::string status = "● rclone não detectado";
  Colour status_colour = palette.caution;
  if (input.rclone) {
    status = std::string("● ") + (input.rclone->packaged ? "rclone (empacotado)" : "rclone (sistema)");
    status_colour = palette.success;
  } else if (input.rclone_checking) {
    status = "● verificando rclone...";
    status_colour = palette.accent;
  }
  centreNext(y0, row, labelSize(status, 11).y);
  Label(status, 11, status_colour);

  // Right-hand group: settings (rightmost), then the theme button.
  ButtonLook settings;
  settings.text_size = 12.5f;
  settings.text = palette.text_primary;
  settings.fill = palette.is_dark ? Colour::rgb(0x262A34) : Colour::rgb(0xE6EAF4);
  settings.stroke = palette.border;
  settings.rounding = 4.0f;
  settings.padding = ImVec2(10, 6);
  const std::string settings_text = iconLabel(icon::Gear, "Configurações");
  const std::string theme_text = themeButtonLabel(input.theme);
  const float settings_w = styledButtonSize(settings_text, settings).x;
  const float theme_w = plainButtonWidth(theme_text, 12, true);
  const float gap = pt(8.0f);
  // The theme button is drawn first but stands to the left, so its place needs the width of the
  // whole group. The second alignRight takes the settings width alone, which leaves the gap of 8
  // points between the two.
  alignRight(settings_w + gap + theme_w);
  centreNext(y0, row, labelSize(theme_text, 12).y);
  if (PlainButton(theme_text, 12, palette.text_secondary, true)) action.toggle_theme = true;
  alignRight(settings_w);
  centreNext(y0, row, styledButtonSize(settings_text, settings).y);
  if (StyledButton(settings_text, settings)) action.open_settings = true;

  setCursorY(y0 + row);
  // The bottom margin repeats the top padding: with y0 at 10 points the height is 10 + 44 + 10 =
  // 64 points.
  layout.header_height = std::max(pt(20.0f), y0 + row + pt(10.0f));
  ImGui::EndChild();
  ImGui::PopStyleColor();
  // 1-point line on the header's last row of pixels
  horizontalLine(ImGui::GetWindowDrawList(), vp->Pos.x, vp->Pos.x + vp->Size.x,
                 vp->Pos.y + layout.header_height - linePixels(), palette.border);
  return action;
}

// The buttons flow down from the top while the speed box is placed from the bottom edge. Both
// style variables stay pushed until the end, because the item spacing has to apply to the contents
// as well.
SidebarAction drawSidebar(const MainLayoutState& layout, const ThemePalette& palette, const SidebarInput& input) {
  SidebarAction action;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // BeginChild reads a size of zero or less as "the space that is left", so a window lower than
  // the header must still give 1 pixel here, not a negative number.
  const float height = std::max(1.0f, vp->Size.y - layout.header_height);
  ImGui::SetCursorPos(ImVec2(0, layout.header_height));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, palette.bg_panel.imgui());
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, pt(ImVec2(12, 12)));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, pt(ImVec2(8, 4)));
  ImGui::BeginChild("left_sidebar_panel", ImVec2(sidebarWidth(), height), false, kPanelFlags);
  const float width = ImGui::GetContentRegionAvail().x;

  setCursorY(ImGui::GetCursorPosY() + pt(4));
  ButtonLook new_job;
  new_job.text_size = 13;
  new_job.style = FontStyle::Strong;
  new_job.text = fixed::white;
  new_job.fill = palette.accent;
  new_job.rounding = 6;
  // Button sizes are given in points, so the measured pixel width is divided by the scale. The
  // sidebar's 200 points less 12 on each side leave 176.
  new_job.min_size = ImVec2(width / pointScale(), 32);
  if (StyledButton(iconLabel(icon::Plus, "Nova Tarefa"), new_job)) action.new_job = true;

  setCursorY(ImGui::GetCursorPosY() + pt(14));
  Label("WORKSTATION", 10, palette.text_muted, FontStyle::Strong);
  setCursorY(ImGui::GetCursorPosY() + pt(6));

  struct Nav {
    MainPage page;
    const char* glyph;
    const char* text;
  };
  static constexpr Nav navs[] = {{MainPage::Jobs, icon::Database, "Rotinas de Backup"},
                                 {MainPage::Remotes, icon::Cloud, "Remotos & Nuvem"},
                                 {MainPage::Logs, icon::Terminal, "Logs do Rclone"}};
  for (const Nav& nav : navs) {
    const bool current = nav.page == input.current_page;
    ButtonLook look;
    look.text_size = 12.5f;
    look.style = FontStyle::Strong;
    look.text = current ? palette.accent : palette.text_primary;
    if (current) look.fill = palette.bg_card;
    look.min_size = ImVec2(width / pointScale(), 30);
    look.centre_text = false;
    look.padding = ImVec2(10, 4);
    // The page is reported even when it is already the current one.
    if (StyledButton(iconLabel(nav.glyph, nav.text), look)) action.navigate = nav.page;
  }

  // Speed box at the bottom.
  const std::string speed = input.speed_text.value_or("0.0 MB/s");
  // The 16 points are the frame's margin of 8, above and below the taller of the two texts.
  const float box_h = std::max(labelSize("Velocidade I/O:", 10.5f).y, labelSize(speed, 11, FontStyle::Mono).y) + pt(16);
  // Leaves the panel's padding of 12 points and 6 more under the box: at scale 1, a panel 600 high
  // and a box 30 high put its top at 552.
  const float box_y = ImGui::GetWindowHeight() - pt(12 + 6) - box_h;
  // In a low window the box goes on below the buttons instead of covering them.
  setCursorY(std::max(ImGui::GetCursorPosY(), box_y));
  {
    const FrameStyle fs{.fill = palette.bg_card,
                        .stroke = palette.border,
                        .rounding = 6,
                        .margin = Margin::all(8),
                        .fill_width = true};
    Frame box(fs);
    Label("Velocidade I/O:", 10.5f, palette.text_secondary);
    ImGui::SameLine(0, pt(6));
    Label(speed, 11, palette.accent, FontStyle::Mono);
  }

  ImGui::EndChild();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
  // 1-point line on the sidebar's last column of pixels
  verticalLine(ImGui::GetWindowDrawList(), vp->Pos.x + sidebarWidth() - linePixels(), vp->Pos.y + layout.header_height,
               vp->Pos.y + vp->Size.y, palette.border);
  return action;
}

// Leaves the child window, its background colour and two style variables open for the page;
// endCentralArea closes them.
void beginCentralArea(const MainLayoutState& layout, const ThemePalette& palette, bool scroll) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetCursorPos(ImVec2(sidebarWidth(), layout.header_height));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, palette.bg_app.imgui());
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, pt(ImVec2(16, 16)));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, pt(ImVec2(8, 4)));
  // A page with nothing to scroll would show a grab filling the whole
  // track: it is hidden then (by the last frame's measure), its place kept.
  char child_name[256];
  // Rebuilds the name Dear ImGui gives a child window: the parent's name, the child's own and its
  // id in hexadecimal. It must run while the parent is still the current window and use the same
  // "central_panel" as BeginChild, or the look-up finds nothing and the grab stays hidden.
  ImFormatString(child_name, sizeof child_name, "%s/%s_%08X", ImGui::GetCurrentWindow()->Name, "central_panel",
                 ImGui::GetID("central_panel"));
  const ImGuiWindow* last = ImGui::FindWindowByName(child_name);
  // No such window exists before the first frame that draws it, so the null test counts that frame
  // as having nothing to scroll.
  const bool grab = scroll && last && last->ScrollMax.y > 0;
  if (!grab) ImGui::PushStyleColor(ImGuiCol_ScrollbarGrab, 0);
  ImGui::BeginChild("central_panel",
                    ImVec2(std::max(1.0f, vp->Size.x - sidebarWidth()), std::max(1.0f, vp->Size.y - layout.header_height)),
                    false,
                    // The scroll bar's place is always kept, so that nothing
                    // moves sideways when the page grows past the window.
                    scroll ? ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_AlwaysVerticalScrollbar
                           : ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar |
                                 ImGuiWindowFlags_NoScrollWithMouse);
  // The condition is the one that pushed the colour, so what stays pushed for endCentralArea is
  // the same in both cases.
  if (!grab) ImGui::PopStyleColor();
  if (scroll) ScrollByKeys();
}

// Both scroll modes leave the same things open, so closing does not depend on the mode. EndChild
// is due whatever BeginChild returned.
void endCentralArea(bool /*scroll*/) {
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
}

}  // namespace quelmira::ui
