/*
 * Draws the modal panel that shows the report of a dry run, and formats counts with a dot between
 * thousands. On each frame showPreviewPanel reads the report from the state, draws the body and
 * the button bar through two functions handed to WindowBodyLayout, and gathers the presses in one
 * action. The lists get their open or folded flags by reference, so these last between frames in
 * the state. state.open is not changed here: clearing it after a close or a run is left to the
 * caller.
 */
#include "ui/preview_panel.hpp"

#include <fmt/format.h>

#include <imgui.h>

#include <algorithm>
#include <array>

#include "ui/icons.hpp"
#include "ui/keyboard_focus.hpp"
#include "ui/widgets.hpp"

namespace quelmira::ui {

// A dot goes before a digit when the digits from there to the end are a multiple of three: 1234567
// gets one with 6 and with 3 digits left, giving 1.234.567. The test on i keeps 123 from starting
// with a dot.
std::string countText(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string text;
  text.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += '.';
    text += digits[i];
  }
  return text;
}

namespace {

constexpr const char* kPopupId = "quelmira_preview_panel";

// One count box: the number in its colour over its caption.
void countBox(std::string_view caption, std::uint64_t n, Colour colour, float width) {
  Frame frame({.fill = fixed::card_fill,
               .stroke = fixed::card_stroke,
               .rounding = 8,
               .margin = Margin::all(10),
               .width = width});
  Label(countText(n), 20, colour, FontStyle::Strong);
  Label(caption, 11, fixed::muted_text);
}

// A collapsible list of the first paths of one kind, only the rows in
// view drawn, each fitted to the panel's width; says how many more there
// are beyond the list.
void pathList(std::string_view id, const char* glyph, std::string_view title, std::uint64_t total,
              const std::vector<std::string>& paths, Colour colour, bool& expanded) {
  // An empty kind leaves no trace, not even a header.
  if (total == 0) return;
  CollapsibleHeader(id, glyph, title, countText(total), expanded);
  if (!expanded) return;
  // The distance from one row to the next, text line plus spacing. It must match what a row really
  // takes, or the clipper would place the rows wrongly.
  const float row = labelSize("Ag", 11).y + ImGui::GetStyle().ItemSpacing.y;
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(paths.size()), row);
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      // Long paths are shortened in the middle (their last part kept) and
      // shown whole on hover.
      FittedLabel(paths[static_cast<std::size_t>(i)], 11, colour, ImGui::GetContentRegionAvail().x, Elide::Middle);
    }
  }
  clipper.End();
  // The total may exceed the paths held: with 1500 files and 200 paths the line says 1.300. The
  // test also keeps the unsigned subtraction from wrapping.
  if (total > paths.size()) {
    Label(fmt::format("… e mais {} não listado(s)", countText(total - paths.size())), 11, fixed::hint);
  }
  Space(4);
}

}  // namespace

// Both early returns come before beginKeyboardFocus, so the focus order and the panel are ended
// only when they were begun.
PreviewPanelAction showPreviewPanel(PreviewPanelState& state, const ThemePalette& palette) {
  PreviewPanelAction action;
  if (!state.open) return action;
  const PreviewReport& r = state.report;
  const bool running = !r.finished;
  if (!BeginPanel(kPopupId, ImVec2(640, 600), 24, ImVec2(16, 16), palette.is_dark)) return action;
  beginKeyboardFocus();
  TestScope scope("preview_panel");
  WindowBodyLayout(
      [&] {
        if (WindowHeader(icon::MagnifyingGlass, "Simulação da Rotina", "DRY-RUN",
                         "O comando da rotina com --dry-run: nada é alterado no destino"))
          action.close = true;
        Space(8);
        Label(r.job_name, 14, fixed::text_main, FontStyle::Strong);
        Space(4);
        if (running) {
          Label(iconLabel(icon::ArrowsClockwise, "Simulando... o rclone está comparando a origem e o destino."), 12,
                fixed::sky);
        } else if (r.success) {
          WrappedLabel(iconLabel(icon::CheckCircle, r.message), 12, palette.success);
        } else {
          ErrorBanner(r.message);
        }
        Space(8);
        const float gap = ImGui::GetStyle().ItemSpacing.x;
        // Three boxes share the width with two gaps: 600 pixels with gaps of 6 give 196 each.
        const float width = (ImGui::GetContentRegionAvail().x - 2 * gap) / 3;
        countBox("A copiar", r.to_copy, fixed::sky, width);
        ImGui::SameLine();
        countBox("A atualizar", r.to_update, fixed::amber, width);
        ImGui::SameLine();
        countBox("A excluir", r.to_delete, palette.danger, width);
        Space(10);
        // Zero counts mean "nothing to do" only after a finished, successful run; before that they
        // may just not be filled yet.
        if (!running && r.success && r.to_copy + r.to_update + r.to_delete == 0) {
          Label("Origem e destino já estão iguais: um backup agora não mudaria nada.", 12, fixed::muted_text);
        }
        pathList("preview_delete", icon::Trash, "Seriam excluídos do destino", r.to_delete, r.delete_paths,
                 palette.danger, state.show_delete);
        pathList("preview_copy", icon::Copy, "Seriam copiados", r.to_copy, r.copy_paths, fixed::card_title,
                 state.show_copy);
        pathList("preview_update", icon::ArrowsClockwise, "Seriam atualizados", r.to_update, r.update_paths,
                 fixed::card_title, state.show_update);
      },
      [&] {
        // The first button is the rightmost.
        std::vector<ActionButton> buttons;
        if (state.confirm_run) buttons.push_back(ActionButton{iconLabel(icon::Play, "Executar agora"), true, ImVec2(125, 32)});
        // Taken before "Fechar" is added, so it is that button's index: 1 when "Executar agora"
        // stands first, otherwise 0. "Interromper", when present, always follows it, hence
        // close_at + 1 below.
        const int close_at = static_cast<int>(buttons.size());
        buttons.push_back(ActionButton{"Fechar", !running && !state.confirm_run, ImVec2(85, 32)});
        if (running) buttons.push_back(ActionButton{iconLabel(icon::Stop, "Interromper"), false, ImVec2(110, 32)});
        const int clicked = ActionBar(running ? "Simulação em andamento" : "Simulação encerrada", buttons);
        if (state.confirm_run && clicked == 0) action.run_now = true;
        if (clicked == close_at) action.close = true;
        if (running && clicked == close_at + 1) action.stop = true;
      });
  // Escape counts only while this panel or a child of it has the focus, and the last argument
  // turns key repeat off.
  if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
      ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false))
    action.close = true;
  // Has to run while the popup is still the current one, so before EndPanel. Stopping does not
  // close the panel, which stays to show the report.
  if (action.close || action.run_now) ImGui::CloseCurrentPopup();
  endKeyboardFocus();
  EndPanel();
  return action;
}

}  // namespace quelmira::ui
