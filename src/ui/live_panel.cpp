/*
 * Draws the tail of the log in a section that starts unfolded; Dear ImGui remembers whether it is
 * open, so the caller keeps no state between frames.
 */
#include "ui/live_panel.hpp"

#include <imgui.h>

#include <algorithm>

#include "ui/icons.hpp"
#include "ui/widgets.hpp"

namespace quelmira::ui {

void drawLivePanel(const ThemePalette& p, const std::deque<std::string>& log) {
  Space(10);
  ImGui::PushFont(currentFonts().get(FontStyle::Strong, 12));
  ImGui::PushStyleColor(ImGuiCol_Text, p.text_secondary.imgui());
  ImGui::PushStyleColor(ImGuiCol_Header, 0);
  ImGui::PushStyleColor(ImGuiCol_HeaderHovered, p.bg_card.imgui());
  ImGui::PushStyleColor(ImGuiCol_HeaderActive, p.bg_card.imgui());
  const std::string title = iconLabel(icon::Terminal, "Últimos Registros do Rclone (Buffer em Tempo Real)");
  // The id comes from the part after "###" alone, so rewording the title keeps the fold state.
  const bool open = ImGui::CollapsingHeader((title + "###live_log_panel").c_str(), ImGuiTreeNodeFlags_DefaultOpen);
  noteItem("live_log_panel");
  // Popped before the early return, so a folded section leaves both stacks balanced too.
  ImGui::PopStyleColor(4);
  ImGui::PopFont();
  if (!open) return;
  const FrameStyle fs{
      .fill = p.bg_inset, .stroke = p.border, .rounding = 8, .margin = Margin::all(6), .fill_width = true};
  Frame f(fs);
  const std::size_t shown = std::min<std::size_t>(12, log.size());
  ImFont* font = currentFonts().get(FontStyle::Mono, 10.5f);
  const float line_h = font->FontSize + ImGui::GetStyle().ItemSpacing.y;
  // Fits the rows up to 140 points; beyond that the child scrolls.
  const float height = std::min(pt(140), line_h * static_cast<float>(shown));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, 0);
  ImGui::BeginChild("live_log_scroll", ImVec2(f.innerWidth(), height), false);
  for (std::size_t i = 0; i < shown; ++i) {
    // With 20 lines, i runs 0 to 11 and reads indices 19 down to 8.
    const std::string& line = log[log.size() - 1 - i];
    FittedLabel(line, 10.5f, p.text_secondary, ImGui::GetContentRegionAvail().x, Elide::End, FontStyle::Mono);
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
}

}  // namespace quelmira::ui
