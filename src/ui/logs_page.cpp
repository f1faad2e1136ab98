#include "ui/logs_page.hpp"

#include <imgui.h>

#include <algorithm>

#include "ui/icons.hpp"
#include "ui/widgets.hpp"

namespace quelmira::ui {

Colour lineColour(std::string_view line, const ThemePalette& palette) {
  const auto has = [&](std::string_view tag) { return line.find(tag) != std::string_view::npos; };
  if (has("[ERRO]") || has("[FALHA]")) return palette.danger;
  // A run that went on past some files, and what a run left out.
  if (has("[CONCLUÍDO COM ERROS]") || has("[AVISO]")) return palette.warning;
  if (has("[INTERROMPIDO]")) return palette.text_secondary;
  if (has("[CONCLUÍDO]") || has("[SUCCESS]")) return palette.success;
  if (has("[INFO]")) return palette.accent;
  return palette.text_secondary;
}

void drawLogsPage(const ThemePalette& p, const std::deque<std::string>& log) {
  Label(iconLabel(icon::Terminal, "Registros de Execução e Logs do Daemon"), 16, p.text_primary, FontStyle::Strong);
  Space(4);
  ImGui::PushTextWrapPos(0.0f);
  ImGui::PushFont(currentFonts().get(FontStyle::Regular, 12));
  ImGui::PushStyleColor(ImGuiCol_Text, p.text_secondary.imgui());
  ImGui::TextWrapped(
      "Acompanhe as mensagens emitidas em tempo real pelo subprocesso do rclone durante as operações de cópia e "
      "sincronização.");
  ImGui::PopStyleColor();
  ImGui::PopFont();
  ImGui::PopTextWrapPos();
  Space(10);
  const float avail_h = ImGui::GetContentRegionAvail().y;
  const FrameStyle fs{
      .fill = p.bg_inset, .stroke = p.border, .rounding = 8, .margin = Margin::all(12), .fill_width = true};
  Frame f(fs);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, 0);
  ImGui::BeginChild("logs_scroll", ImVec2(f.innerWidth(), std::max(pt(40), avail_h - pt(24))), false,
                    ImGuiWindowFlags_HorizontalScrollbar);
  ScrollByKeys();
  if (log.empty()) {
    Label("Nenhum log registrado ainda.", 12, p.text_muted);
    noteItem("Nenhum log registrado ainda.");
  } else {
    ImFont* font = currentFonts().get(FontStyle::Mono, 11);
    ImGui::PushFont(font);
    TestScope scope("logs_console");
    // Every line is drawn: rclone's lines may span several rows, so their
    // heights differ, and Dear ImGui skips the ones out of view cheaply.
    for (const std::string& line : log) {
      ImGui::PushStyleColor(ImGuiCol_Text, lineColour(line, p).imgui());
      ImGui::TextUnformatted(line.data(), line.data() + line.size());
      ImGui::PopStyleColor();
      noteItem(line);
    }
    ImGui::PopFont();
    // Stick to the end while the user has not scrolled up. The scroll
    // request is made only when the content grew, so a frame that adds
    // nothing leaves nothing for the next frame to settle.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID height_key = ImGui::GetID("content_height");
    const float content_h = ImGui::GetCursorPosY();
    const bool grew = content_h != storage->GetFloat(height_key, -1.0f);
    storage->SetFloat(height_key, content_h);
    if (grew && ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1.0f) ImGui::SetScrollHereY(1.0f);
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
}

}  // namespace quelmira::ui
