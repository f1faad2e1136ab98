#include "ui/quit_prompt.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

#include "ui/icons.hpp"
#include "ui/widgets.hpp"

namespace quelmira::ui {
namespace {

constexpr const char* kPopupId = "quelmira_quit_prompt";
constexpr float kWidth = 440.0f;
constexpr float kPadding = 20.0f;
constexpr std::size_t kNamesShown = 6;  // the rest is counted
constexpr Colour kStopFill = Colour::rgb(0xB91C1C);
constexpr Colour kStopStroke = Colour::rgb(0xEF4444);

// The prompt's words for each purpose.
struct PromptTexts {
  const char* title;
  const char* sentence;  // "{}": the number of running jobs
  const char* note;
  const char* stop;
  const char* keep;
};

PromptTexts promptTexts(QuitPromptPurpose purpose) {
  if (purpose == QuitPromptPurpose::Restart) {
    return {"Há rotinas em execução", "Reiniciar agora interrompe {} rotina(s) em execução:",
            "Com \"Aguardar o término\", o aplicativo reinicia sozinho quando a última terminar. Uma cópia "
            "interrompida fica incompleta até a rotina ser executada de novo.",
            "Interromper e reiniciar", "Aguardar o término"};
  }
  return {"Backups em andamento", "Fechar o programa interrompe {} backup(s) em andamento:",
          "A cópia interrompida fica incompleta; execute a rotina de novo para completá-la.", "Interromper e sair",
          "Continuar"};
}

// GetKeyIndex gives a negative index for a key the platform side has not mapped, which counts as
// not pressed. Repeat is off, so a held key acts once.
bool keyPressed(ImGuiKey key) {
  const int index = ImGui::GetKeyIndex(key);
  return index >= 0 && ImGui::IsKeyPressed(index, false);
}

// The keyboard: Enter or Space activate the highlighted button, Tab and the
// arrows move the highlight, Escape lets the runs go on.
QuitPromptAction readKeys(QuitPromptState& state) {
  QuitPromptAction action;
  if (keyPressed(ImGuiKey_Escape)) {
    action.keep_running = true;
    return action;
  }
  if (keyPressed(ImGuiKey_Tab) || keyPressed(ImGuiKey_LeftArrow) || keyPressed(ImGuiKey_RightArrow) ||
      keyPressed(ImGuiKey_UpArrow) || keyPressed(ImGuiKey_DownArrow)) {
    state.stop_highlighted = !state.stop_highlighted;
  }
  if (keyPressed(ImGuiKey_Enter) || keyPressed(ImGuiKey_KeyPadEnter) || keyPressed(ImGuiKey_Space)) {
    (state.stop_highlighted ? action.stop_runs : action.keep_running) = true;
  }
  return action;
}

// A ring around the button just drawn, marking the keyboard's choice.
void highlightRing(const ThemePalette& p) {
  // The rectangle is that of the last item drawn, so the call must directly follow its button.
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  const float out = pt(3);
  ImGui::GetWindowDrawList()->AddRect(ImVec2(min.x - out, min.y - out), ImVec2(max.x + out, max.y + out),
                                      p.text_primary.imgui(), pt(8.0f), 0, pt(1.5f));
}

}  // namespace

QuitPromptAction showQuitPrompt(QuitPromptState& state, const ThemePalette& p,
                                std::span<const std::string> running_jobs) {
  QuitPromptAction action;
  if (!state.open) return action;
  // The prompt reads its keys itself (readKeys): the toolkit's navigation
  // must not press a button the highlight is not on.
  const PromptLook look{kWidth, kPadding, p.bg_card, p.border,
                        Colour::rgbaHex(p.is_dark ? 0x0000008C : 0x0F172A59)};
  if (!BeginPrompt(kPopupId, look)) return action;
  TestScope scope("quit_prompt");
  const PromptTexts texts = promptTexts(state.purpose);
  const float inner = pt(kWidth - 2 * kPadding);

  // Title row: the warning glyph and the question's subject.
  const float y0 = ImGui::GetCursorPosY();
  Label(icon::Warning, 20, p.warning);
  ImGui::SameLine(0, pt(8));
  setCursorY(y0 + (labelSize(icon::Warning, 20).y - labelSize("B", 15, FontStyle::Strong).y) * 0.5f);
  Label(texts.title, 15, p.text_primary, FontStyle::Strong);
  Space(6);
  WrappedLabel(fmt::format(fmt::runtime(texts.sentence), running_jobs.size()), 12.5f, p.text_secondary);
  Space(4);

  // The running jobs, each on one line, long names shortened to fit.
  {
    Frame list({.fill = p.bg_inset, .stroke = p.border, .rounding = 6, .margin = Margin::all(8), .width = inner});
    const float name_width = list.innerWidth() - labelSize(icon::ArrowsClockwise, 12.5f).x - pt(6);
    const std::size_t shown_names = running_jobs.size() > kNamesShown ? kNamesShown - 1 : running_jobs.size();
    for (std::size_t i = 0; i < shown_names; ++i) {
      Label(icon::ArrowsClockwise, 12.5f, p.accent);
      ImGui::SameLine(0, pt(6));
      Label(shortenToWidth(running_jobs[i], 12.5f, name_width, FontStyle::Strong), 12.5f, p.text_primary,
            FontStyle::Strong);
    }
    if (shown_names < running_jobs.size()) {
      Label(fmt::format("e mais {} rotina(s)", running_jobs.size() - shown_names), 12, p.text_muted);
    }
  }
  Space(4);
  WrappedLabel(texts.note, 11.5f, p.text_muted);
  Space(12);

  // Buttons, right-aligned: the one that lets the runs go on rightmost, the
  // safe choice.
  ButtonLook keep;
  keep.text_size = 12.5f;
  keep.style = FontStyle::Strong;
  keep.text = fixed::white;
  keep.fill = p.accent;
  keep.min_size = ImVec2(110, 32);
  keep.padding = ImVec2(12, 6);
  ButtonLook stop = keep;
  stop.fill = kStopFill;
  stop.stroke = kStopStroke;
  const std::string stop_text = iconLabel(icon::Stop, texts.stop);
  const float row = styledButtonSize(stop_text, stop).x + pt(10) + styledButtonSize(texts.keep, keep).x;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, inner - row));
  if (StyledButton(stop_text, stop, {}, texts.stop)) action.stop_runs = true;
  if (state.stop_highlighted) highlightRing(p);
  ImGui::SameLine(0, pt(10));
  if (StyledButton(texts.keep, keep)) action.keep_running = true;
  if (!state.stop_highlighted) highlightRing(p);

  if (!action.stop_runs && !action.keep_running) action = readKeys(state);
  if (action.stop_runs || action.keep_running) {
    state = QuitPromptState{};
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
  return action;
}

}  // namespace quelmira::ui
