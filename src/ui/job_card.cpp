#include "ui/job_card.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

#include "model/text_format.hpp"
#include "ui/icons.hpp"
#include "ui/run_texts.hpp"

namespace quelmira::ui {
namespace {

constexpr Colour kStopFill = Colour::rgb(0xB91C1C);
constexpr Colour kStopStroke = Colour::rgb(0xEF4444);

void tooltipLine(std::string_view text, Colour colour) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour.imgui());
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  noteItem(text);
}

// The latest run's problems, skipped paths and verification.
void drawRunDetails(const ThemePalette& p, const RunRecord& run) {
  for (const RunProblem& problem : run.problems) {
    tooltipLine(problem.path.empty() ? problem.reason : fmt::format("{}: {}", problem.path, problem.reason),
                p.text_primary);
    if (!problem.detail.empty()) {
      ImGui::Indent();
      tooltipLine(problem.detail, p.text_muted);
      ImGui::Unindent();
    }
  }
  if (run.errors > run.problems.size()) {
    tooltipLine(fmt::format("… e mais {} erro(s)", run.errors - run.problems.size()), p.text_muted);
  }
  if (run.skipped > 0) {
    tooltipLine(fmt::format("Ignorados (links simbólicos e pastas vazias): {}", run.skipped), p.warning);
    ImGui::Indent();
    for (const std::string& path : run.skipped_paths) tooltipLine(path, p.text_secondary);
    if (run.skipped > run.skipped_paths.size()) {
      tooltipLine(fmt::format("… e mais {}", run.skipped - run.skipped_paths.size()), p.text_muted);
    }
    ImGui::Unindent();
  }
  if (const auto& v = run.verification) {
    const std::string took = durationText(v->duration_ms);
    switch (v->kind) {
      case RunVerification::Kind::Verified:
        tooltipLine(fmt::format("{}: {} (verificação em {})", verifiedLabel(v->compared), verifiedFinding(v->compared),
                                took),
                    p.success);
        break;
      case RunVerification::Kind::Differences:
        tooltipLine(fmt::format("Verificação: {} diferença(s) entre origem e destino (em {})", v->differences, took),
                    p.warning);
        ImGui::Indent();
        for (const std::string& path : v->paths) tooltipLine(path, p.text_secondary);
        ImGui::Unindent();
        break;
      case RunVerification::Kind::Failed:
        tooltipLine(fmt::format("A verificação não pôde ser feita: {}", v->message), p.warning);
        break;
    }
  }
}

// The latest backup of the job when it is the run its status tells of (a
// restore or a skipped start is no result of the job's).
const RunRecord* latestRunOf(const BackupJob& job, const std::vector<RunRecord>* runs) {
  const RunRecord* last = runs ? lastBackupResult(*runs) : nullptr;
  if (!last) return nullptr;
  return jobStatusOf(*last).kind == job.last_status.stored().kind ? last : nullptr;
}

// Up to kRunsOnCard of `runs` that `wanted` picks, newest first, under
// `title`.
void drawRunList(const ThemePalette& p, const std::vector<RunRecord>& runs, std::string_view title,
                 bool (*wanted)(const RunRecord&)) {
  tooltipLine(title, p.text_secondary);
  std::size_t shown = 0;
  for (auto it = runs.rbegin(); it != runs.rend() && shown < kRunsOnCard; ++it) {
    if (!wanted(*it)) continue;
    tooltipLine(runSummaryLine(*it), resultColour(it->result, p));
    ++shown;
  }
}

bool isBackupRun(const RunRecord& run) { return run.kind == RunKind::Backup; }
bool isRestoreRun(const RunRecord& run) { return run.kind == RunKind::Restore; }

// The last backup's message and details, then the job's latest backups and,
// apart, its latest restores, newest first.
void drawStatusTooltip(const ThemePalette& p, const BackupJob& job, bool live, const std::vector<RunRecord>* runs) {
  const JobStatus status = job.last_status.stored();
  const RunRecord* latest = live ? nullptr : latestRunOf(job, runs);
  std::string message = live ? std::string() : status.message;
  if (message.empty() && latest) message = latest->message;
  const bool any_runs = runs && !runs->empty();
  if (message.empty() && !latest && !any_runs) return;
  ImGui::BeginTooltip();
  // Long error lines wrap instead of widening the tooltip past the window.
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32);
  bool above = false;
  if (!message.empty()) {
    tooltipLine(message, p.text_primary);
    above = true;
  }
  if (latest) {
    drawRunDetails(p, *latest);
    above = true;
  }
  // Backups (and the starts that did not run) apart from restores: a
  // restore never gives the job its result.
  if (any_runs && std::any_of(runs->begin(), runs->end(), isBackupRun)) {
    if (above) ImGui::Separator();
    drawRunList(p, *runs, "Últimas execuções", isBackupRun);
    above = true;
  }
  if (any_runs && std::any_of(runs->begin(), runs->end(), isRestoreRun)) {
    if (above) ImGui::Separator();
    drawRunList(p, *runs, "Restaurações", isRestoreRun);
  }
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

}  // namespace

FrameStyle cardStyle(const ThemePalette& p, float margin) {
  const FrameStyle fs{.fill = p.bg_card,
                      .stroke = p.border,
                      .rounding = 8,
                      .margin = Margin::all(margin),
                      .fill_width = true};
  return fs;
}

ButtonLook stopLook(float size) {
  ButtonLook look;
  look.text_size = size;
  look.style = FontStyle::Strong;
  look.text = fixed::white;
  look.fill = kStopFill;
  look.stroke = kStopStroke;
  look.rounding = 6;
  look.padding = ImVec2(10, 5);
  return look;
}

Colour resultColour(RunResult result, const ThemePalette& p) {
  switch (result) {
    case RunResult::Success: return p.success;
    case RunResult::CompletedWithErrors: return p.warning;
    case RunResult::Interrupted:
    case RunResult::Skipped: return p.text_secondary;
    case RunResult::Failed: break;
  }
  return p.danger;
}

StatusLook statusLook(const JobStatus& status, bool verified, const LiveDisplay* live, const ThemePalette& p,
                      RunVerification::Compared compared) {
  if (live) {
    if (auto stalled = stalledNotice(live->stalled_seconds)) return {icon::Warning, *stalled, p.warning};
    return {icon::ArrowsClockwise, live->restore ? "Restaurando..." : "Executando...", p.accent};
  }
  switch (status.kind) {
    case JobStatus::Kind::NeverRun: break;
    case JobStatus::Kind::Running: return {icon::ArrowsClockwise, "Em Execução", p.accent};
    case JobStatus::Kind::Success:
      if (!verified) return {icon::CheckCircle, "Concluído com Sucesso", p.success};
      return {icon::CheckCircle, verifiedStatusText(compared), p.success};
    case JobStatus::Kind::CompletedWithErrors:
      return {icon::Warning, fmt::format("Concluído com {} erro(s)", status.error_count), p.warning};
    case JobStatus::Kind::Failed: return {icon::XCircle, "Falha", p.danger};
    case JobStatus::Kind::Interrupted: return {icon::Stop, "Interrompido", p.text_secondary};
  }
  return {icon::Clock, "Aguardando disparo", p.text_secondary};
}

// The widest of the texts a card's status can take (error counts up to
// five digits; the sample's text stands where the status would).
float widestStatusWidth() {
  float widest = 0;
  for (const std::string& t :
       {iconLabel(icon::CheckCircle, verifiedStatusText(RunVerification::Compared::Hashes)),
        iconLabel(icon::CheckCircle, verifiedStatusText(RunVerification::Compared::SizeAndTime)),
        iconLabel(icon::CheckCircle, verifiedStatusText(RunVerification::Compared::Content)),
        iconLabel(icon::Warning, "Concluído com 99999 erro(s)"), iconLabel(icon::Warning, "Sem progresso há 999 min"),
        iconLabel(icon::Info, kSampleCardText)}) {
    widest = std::max(widest, labelSize(t, 11.5f).x);
  }
  return widest;
}

namespace {

// Cards at least this wide show "Simular" in words.
constexpr float kPreviewWordCardWidth = 700.0f;

// The automatic run's row: when the timer runs next, or its problem in the
// warning colour with "Reativar" after it.
void drawAutomaticRunRow(const ThemePalette& p, const AutomaticRunDisplay& display, float width, JobCardAction& action) {
  if (!display.problem) {
    Label(icon::Clock, 11, p.text_muted);
    ImGui::SameLine(0, pt(4));
    FittedLabel(display.next_run ? nextRunText(*display.next_run) : std::string("Próxima execução: aguardando o systemd"), 11,
                p.text_muted, std::max(1.0f, width - ImGui::GetItemRectSize().x - pt(4)));
    return;
  }
  ButtonLook look;
  look.text_size = 11;
  look.text = p.warning;
  look.stroke = p.warning;
  look.fill = p.bg_card;
  const std::string button = iconLabel(icon::ArrowsClockwise, "Reativar");
  const float button_w = display.can_reactivate ? styledButtonSize(button, look).x + pt(8) : 0;
  FittedLabel(fmt::format("{} {}", icon::Warning, *display.problem), 11, p.warning, std::max(pt(40), width - button_w));
  if (!display.can_reactivate) return;
  ImGui::SameLine(0, pt(8));
  if (StyledButton(button, look, "Grava de novo o serviço e o timer desta rotina e os ativa no systemd", "reactivate"))
    action.reactivate = true;
}

}  // namespace

JobCardAction drawJobCard(const ThemePalette& p, const BackupJob& job, const LiveDisplay* live_display,
                          const std::vector<RunRecord>* runs, bool sample, float widest_status,
                          const AutomaticRunDisplay* automatic) {
  JobCardAction action;
  TestScope scope(job.id);
  const bool live = live_display != nullptr;
  ImGui::PushID(job.id.c_str());
  Frame f(cardStyle(p, 12));
  const bool copy = job.mode == BackupMode::Copy;
  const Colour mode_colour = copy ? p.accent : p.warning;

  // Right-hand buttons first: the texts get what they leave.
  const std::string run_text = live ? iconLabel(icon::Stop, "Interromper") : iconLabel(icon::Play, "Executar");
  ButtonLook run_look = stopLook(12);
  if (!live) {
    run_look.fill = p.accent;
    run_look.stroke.reset();
  }
  const float gap = pt(6);
  const float del_w = plainButtonWidth(icon::Trash, 13);
  const float edit_w = plainButtonWidth(icon::Gear, 13);
  // The run and stop buttons take the same place, so the others never move.
  const float run_w = std::max(styledButtonSize(iconLabel(icon::Stop, "Interromper"), stopLook(12)).x,
                               styledButtonSize(iconLabel(icon::Play, "Executar"), stopLook(12)).x);
  run_look.min_size.x = run_w / pointScale();
  // "Simular" with its word on a wide card; on a narrow one its glyph
  // alone (the hover text says what it does), so that the paths keep room.
  const bool preview_word = availableWidth() >= pt(kPreviewWordCardWidth);
  const std::string preview_text =
      preview_word ? iconLabel(icon::MagnifyingGlass, "Simular") : std::string(icon::MagnifyingGlass);
  ButtonLook preview_look;
  preview_look.text_size = 12;
  preview_look.text = p.accent;
  preview_look.stroke = p.accent;
  preview_look.fill = p.bg_card;  // hovered: a shade lighter, the text still readable
  const float preview_w = styledButtonSize(preview_text, preview_look).x;
  const float restore_w = plainButtonWidth(icon::ArrowCounterClockwise, 13);
  float buttons_w = preview_w + gap + restore_w + gap + run_w + gap + edit_w + gap + del_w;

  const float y0 = ImGui::GetCursorPosY();
  const char* mode_glyph = copy ? icon::Copy : icon::ArrowsClockwise;
  Label(mode_glyph, 24, mode_colour);
  ImGui::SameLine(0, pt(4) + ImGui::GetStyle().ItemSpacing.x);
  const float middle_left = ImGui::GetCursorScreenPos().x;
  float middle_w = std::max(1.0f, rightEdge() - buttons_w - pt(12) - middle_left);

  // The status stays on the name's row only when the widest chip and the
  // widest status leave the name a fair width; the choice depends on the
  // width alone, so that every card has the same height.
  const char* chip_text = copy ? "Cópia Incremental" : "Espelhamento Exato (Sync)";
  const auto chipWidth = [](std::string_view t) { return labelSize(t, 10).x + pt(12); };
  const float widest_chip = chipWidth("Espelhamento Exato (Sync)");
  const bool status_beside = middle_w >= pt(160 + 8) + widest_chip + pt(8) + widest_status;
  // A card too narrow for that has a row more: "Restaurar" goes there,
  // under the other buttons, and leaves its width to the texts.
  const bool restore_below = !status_beside;
  if (restore_below) {
    buttons_w -= restore_w + gap;
    middle_w = std::max(1.0f, rightEdge() - buttons_w - pt(12) - middle_left);
  }

  const RunRecord* latest = latestRunOf(job, runs);
  const bool verified = latest && isVerified(*latest);
  StatusLook look = statusLook(job.last_status, verified, live_display, p,
                               verified ? latest->verification->compared : RunVerification::Compared::Hashes);
  if (sample && !live) look = {icon::Info, std::string(kSampleCardText), p.accent};
  const std::string status = fmt::format("{} {}", look.glyph, look.text);
  const auto drawStatus = [&](float width) {
    FittedLabel(status, 11.5f, look.colour, width);
    if (!sample && ImGui::IsItemHovered()) drawStatusTooltip(p, job, live, runs);
  };

  ImGui::BeginGroup();
  {
    const float ry = ImGui::GetCursorPosY();
    const float status_w = status_beside ? pt(8) + std::min(labelSize(status, 11.5f).x, widest_status) : 0;
    FittedLabel(job.name, 14.5f, p.text_primary, std::max(pt(40), middle_w - pt(8) - chipWidth(chip_text) - status_w),
                Elide::End, FontStyle::Strong);
    ImGui::SameLine(0, pt(8));
    setCursorY(ry + pt(1));
    ColourChip(chip_text, 10, mode_colour, std::nullopt, mode_colour);
    if (status_beside) {
      ImGui::SameLine(0, pt(8));
      setCursorY(ry + pt(2));
      drawStatus(widest_status);
    }
  }
  if (!status_beside) drawStatus(middle_w);
  Space(2);
  {
    // Source and destination share the row; each is shortened in the
    // middle. Each first gets the width that keeps its last folder whole,
    // then the rest in proportion to what each still lacks.
    const std::string target = fmt::format("{}:{}", job.remote_name, job.remote_path);
    const float glyphs_w = labelSize(icon::Folder, 12).x + pt(4 + 6) + labelSize(icon::ArrowRight, 11).x + pt(6) +
                           labelSize(icon::Cloud, 12).x + pt(4);
    const float room = std::max(2.0f, middle_w - glyphs_w);
    const float src_w = labelSize(job.source_path, 11.5f).x;
    const float dst_w = labelSize(target, 11.5f).x;
    float src_room = room / 2, dst_room = room / 2;
    const float src_least = widthKeepingLastPart(job.source_path, 11.5f);
    const float dst_least = widthKeepingLastPart(target, 11.5f);
    if (src_w + dst_w <= room) {
      src_room = src_w, dst_room = dst_w;
    } else if (src_least + dst_least <= room) {
      const float lack = (src_w - src_least) + (dst_w - dst_least);
      src_room = src_least + (room - src_least - dst_least) * (src_w - src_least) / lack;
      dst_room = room - src_room;
    }
    Label(icon::Folder, 12, p.text_secondary);
    ImGui::SameLine(0, pt(4));
    FittedLabel(job.source_path, 11.5f, p.text_secondary, src_room, Elide::Middle);
    ImGui::SameLine(0, pt(6));
    Label(icon::ArrowRight, 11, p.warning);
    ImGui::SameLine(0, pt(6));
    Label(icon::Cloud, 12, p.accent);
    ImGui::SameLine(0, pt(4));
    FittedLabel(target, 11.5f, p.text_secondary, dst_room, Elide::Middle);
  }
  if (job.last_run && !sample) {
    std::string line = lastRunText(*job.last_run);
    if (job.last_transferred) line += fmt::format(" • Sincronizados: {}", *job.last_transferred);
    FittedLabel(line, 11, p.text_muted, middle_w);
  }
  if (automatic) drawAutomaticRunRow(p, *automatic, middle_w, action);
  ImGui::EndGroup();

  // Right-hand buttons, from the right edge leftwards.
  float x = rightEdge() - buttons_w;
  const auto placeAt = [&](float sx) {
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(ImVec2(sx, ImGui::GetCursorScreenPos().y));
    setCursorY(y0 + pt(2));
  };
  placeAt(x);
  if (StyledButton(preview_text, preview_look,
                   "Simula esta rotina (rclone --dry-run): mostra o que seria copiado, atualizado e excluído, "
                   "sem alterar nada no destino",
                   "preview")) {
    action.preview = true;
  }
  x += preview_w + gap;
  // Nothing is restored while the job runs (a restore is a run of it too).
  const auto restoreButton = [&] {
    ImGui::BeginDisabled(live || job.last_status.kind == JobStatus::Kind::Running);
    if (PlainButton(icon::ArrowCounterClockwise, 13, p.accent, false, "Restaurar", "restore")) action.restore = true;
    ImGui::EndDisabled();
  };
  if (!restore_below) {
    placeAt(x);
    restoreButton();
    x += restore_w + gap;
  }
  placeAt(x);
  if (live) {
    if (StyledButton(run_text, run_look, "Cancela e finaliza esta transferência ativa")) action.cancel = true;
  } else {
    if (StyledButton(run_text, run_look)) action.run = true;
  }
  x += run_w + gap;
  placeAt(x);
  if (PlainButton(icon::Gear, 13, p.text_secondary, false, "Editar rotina", "edit")) action.edit = true;
  x += edit_w + gap;
  placeAt(x);
  // The second click of a double-click on the icon of the card deleted by
  // the first would delete the next card, whose icon lands under the
  // pointer.
  if (PlainButton(icon::Trash, 13, p.danger, false, "Excluir rotina", "delete") && !DoubleClickSlip())
    action.delete_job = true;
  if (restore_below) {
    const float below = ImGui::GetItemRectMax().y + pt(4);
    ImGui::SetCursorScreenPos(ImVec2(rightEdge() - restore_w, below));
    restoreButton();
  }
  ImGui::PopID();
  return action;
}

}  // namespace quelmira::ui
