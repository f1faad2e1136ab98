/*
 * Draws a card listing failed saves and what is still unsaved, with a retry button at its right
 * edge. The button is measured first, so that the text can wrap short of it, and drawn last. A
 * click only sets a flag in the returned action; the saving is left to the caller.
 */
#include "ui/save_notice.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "ui/icons.hpp"
#include "ui/test_hooks.hpp"
#include "ui/widgets.hpp"

namespace quelmira::ui {

std::string pendingSavesText(const std::vector<std::string>& pending) {
  return fmt::format("Ainda não salvo: {}", fmt::join(pending, ", "));
}

SaveNoticeAction drawSaveNotice(const ThemePalette& p, const SaveNotice& notice) {
  TestScope scope("save_notice");
  SaveNoticeAction action;
  const FrameStyle fs{
      .fill = p.bg_card, .stroke = p.danger, .rounding = 8, .margin = Margin::all(10), .fill_width = true};
  Frame f(fs);
  const float y0 = ImGui::GetCursorPosY();
  ButtonLook retry;
  retry.text_size = 12;
  retry.style = FontStyle::Strong;
  retry.text = p.text_primary;
  retry.fill = p.bg_app;
  retry.stroke = p.danger;
  retry.rounding = 4;
  retry.padding = ImVec2(10, 5);
  const std::string retry_text = iconLabel(icon::ArrowsClockwise, "Tentar novamente");
  const float retry_w = styledButtonSize(retry_text, retry).x;
  // Screen x where the text must end: the button's width and a 10-point gap off the card's right
  // edge.
  const float right = rightEdge() - retry_w - pt(10);
  Label(icon::Warning, 16, p.danger);
  ImGui::SameLine(0, pt(8));
  ImGui::BeginGroup();
  // At least 1, since a very narrow card could make the difference zero or negative.
  const float width = std::max(1.0f, right - ImGui::GetCursorScreenPos().x);
  FittedLabel("Alterações não salvas", 12.5f, p.text_primary, width, Elide::End, FontStyle::Strong);
  // The sentences name whole paths: they wrap (a long name breaks where it
  // must) rather than lose their end.
  ImGui::PushTextWrapPos(right - ImGui::GetWindowPos().x);
  for (const std::string& failure : notice.failures) Label(failure, 11.5f, p.text_primary);
  if (!notice.pending.empty()) Label(pendingSavesText(notice.pending), 11.5f, p.text_secondary);
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  ImGui::SameLine();
  // Back to the card's top row, however many lines the text wrapped to.
  ImGui::SetCursorScreenPos(ImVec2(rightEdge() - retry_w, ImGui::GetCursorScreenPos().y));
  setCursorY(y0);
  if (StyledButton(retry_text, retry, "Gravar de novo tudo o que não foi salvo", "retry_saves")) action.retry = true;
  return action;
}

}  // namespace quelmira::ui
