/*
 * Draws the lower sections of the job editor as ImGui widgets that write straight into the
 * JobEditorForm they are given. The preset cards and the individual values edit the same
 * JobPerformanceConfig: a card applies a preset to it, and a value changed by hand has the preset
 * detected again. The pipeline box draws its rows only while unfolded, and a row that is hidden or
 * disabled keeps its value in the form. Nothing is saved here; jobFromForm is called just to show
 * where old versions would go.
 */
#include "ui/job_editor_advanced.hpp"

#include <fmt/format.h>

#include <array>
#include <vector>

#include "rclone/backup_command.hpp"
#include "rclone/presets.hpp"
#include "rclone/versions.hpp"
#include "ui/icons.hpp"

namespace quelmira::ui::job_editor_parts {
namespace {

// Glyphs of these sections.
constexpr const char* kSmallFiles = icon::FilesSmall;
constexpr const char* kLargeFiles = icon::FileLarge;
constexpr const char* kSliders = icon::Sliders;

// Copies a fixed table of labels and values into the owned strings the select box takes. The
// callers hold the result in function statics, so the copying is done once and not in each frame.
template <std::size_t N>
std::vector<SelectOption<std::string>> textOptions(const std::array<TextOption, N>& options) {
  std::vector<SelectOption<std::string>> out;
  for (const TextOption& o : options) out.push_back({std::string(o.label), std::string(o.value)});
  return out;
}

std::vector<SelectOption<BackupSchedule>> scheduleChoices() {
  std::vector<SelectOption<BackupSchedule>> out;
  for (const ScheduleOption& o : scheduleOptions) out.push_back({std::string(o.label), o.value});
  return out;
}

// A checkbox in the application's font and colour; true only in the frame in which the user flips
// `value`. The part of the text after "##" goes into ImGui's item ID and is not displayed, so `id`
// keeps boxes apart even when their labels are equal.
bool Checkbox(std::string_view id, std::string_view label, float size, Colour colour, FontStyle style, bool& value) {
  ImGui::PushFont(currentFonts().get(style, size));
  ImGui::PushStyleColor(ImGuiCol_Text, colour.imgui());
  const std::string text = std::string(label) + "##" + std::string(id);
  const bool changed = ImGui::Checkbox(text.c_str(), &value);
  noteItem(id);
  ImGui::PopStyleColor();
  ImGui::PopFont();
  return changed;
}

// "Manter versões anteriores por N dias", N a whole-number field, and where
// the versions go.
void drawKeepVersions(JobEditorForm& form) {
  // Only a click sets the touched flag. A value assigned elsewhere, such as the default that
  // follows the mode, does not pass here and so does not count as the user's choice.
  if (Checkbox("keep_versions_check", "Manter versões anteriores por", 11, fixed::card_title, FontStyle::Regular,
               form.keep_versions)) {
    form.keep_versions_touched = true;
  }
  ImGui::SameLine();
  ImGui::BeginDisabled(!form.keep_versions);
  ImGui::SetNextItemWidth(pt(56));
  ImGui::PushFont(currentFonts().get(FontStyle::Regular, 11));
  // DragScalar reads the bounds through untyped pointers, so both must have the 32-bit unsigned
  // type that ImGuiDataType_U32 names.
  constexpr std::uint32_t lo = kKeepVersionsMinDays;
  constexpr std::uint32_t hi = kKeepVersionsMaxDays;
  // At 0.25 per pixel, a drag of 40 pixels changes N by 10 days. AlwaysClamp extends the bounds to
  // numbers typed with Ctrl+click: 5000 becomes 3650 and 0 becomes 1.
  ImGui::DragScalar("##keep_versions_days", ImGuiDataType_U32, &form.keep_versions_days, 0.25f, &lo, &hi, "%u",
                    ImGuiSliderFlags_AlwaysClamp);
  noteItem("keep_versions_days");
  ImGui::PopFont();
  ImGui::EndDisabled();
  ImGui::SameLine();
  Label("dias", 11, fixed::card_title);
  if (!form.keep_versions) return;
  // The path is built from the job that would be saved, so its fields are already trimmed. While
  // no remote is chosen, the word "remoto" takes the place of its name.
  const BackupJob job = jobFromForm(form);
  const std::string where =
      fmt::format("O que um backup substitui ou apaga no destino fica em {}/<data>.",
                  versionsRoot(job.remote_name.empty() ? std::string_view("remoto") : std::string_view(job.remote_name),
                               job.remote_path));
  FittedLabel(where, 9.5f, fixed::hint, std::max(pt(40), availableWidth()), Elide::Middle);
}

// "Executar automaticamente neste computador" under the schedule, for a
// schedule that is not manual; disabled, with the reason, where no systemd
// user manager answers.
void drawRunAutomatically(JobEditorForm& form, const AutomaticRunsSupport& automatic) {
  // A manual schedule hides the box without clearing run_automatically, so going back to another
  // schedule finds the tick as it was.
  if (form.schedule.kind == BackupSchedule::Kind::Manual) return;
  Space(4);
  ImGui::BeginDisabled(!automatic.available);
  Checkbox("run_automatically_check", "Executar automaticamente neste computador", 11, fixed::card_title,
           FontStyle::Regular, form.run_automatically);
  ImGui::EndDisabled();
  WrappedLabel(automatic.available
                   ? std::string_view("O systemd (usuário) inicia a rotina nos horários do agendamento, mesmo com "
                                      "esta janela fechada.")
                   : std::string_view(automatic.reason),
               9.5f, automatic.available ? fixed::hint : fixed::amber);
}

// "Sem hash em comum:" under the check's box: what the check compares where
// the destination has no hash the source has (a WebDAV server, for one);
// inert while the check is off.
void drawVerifyLevel(JobEditorForm& form) {
  static const std::vector<SelectOption<VerifyLevel>> level_options = [] {
    std::vector<SelectOption<VerifyLevel>> out;
    for (const VerifyLevelChoice& c : kVerifyLevelChoices) out.push_back({std::string(c.label), c.level});
    return out;
  }();
  // The result is dereferenced below as it is, so each value verify_level can hold needs its row
  // in kVerifyLevelChoices. It is looked up before the select box is drawn, so the hint follows a
  // new choice in the next frame.
  const auto chosen = std::find_if(kVerifyLevelChoices.begin(), kVerifyLevelChoices.end(),
                                   [&](const VerifyLevelChoice& c) { return c.level == form.verify_level; });
  // The disabled state spans both columns and leaves verify_level alone, so the choice is still
  // there when the check is turned on again.
  ImGui::BeginDisabled(!form.verify_after_backup);
  columns(2, [&](int i) {
    if (i == 0) {
      SelectBox<VerifyLevel>("Sem hash em comum (ex.: WebDAV):", 11, "verify_level_combo", chosen->label,
                             level_options, form.verify_level);
    } else {
      Space(4);
      WrappedLabel(chosen->hint, 9.5f, fixed::hint);
    }
  });
  ImGui::EndDisabled();
}

}  // namespace

void drawPresetCards(JobEditorForm& form) {
  FieldLabelRow("Performance & Otimização do Rclone", false, "ajuste individual da rotina");
  Space(3);
  struct Card {
    const char* id;
    PerformancePreset preset;
    const char* glyph;
    const char* title;
    const char* line;
    Colour line_colour;
    const char* description;
  };
  // The figures in `line` are only text. What a card sets comes from applyJobPreset, so a change
  // to a preset has to be made in both places.
  static constexpr std::array<Card, 3> cards = {{
      {"perf_preset_small", PerformancePreset::SmallFiles, kSmallFiles, "Arquivos Pequenos",
       "● 4 transfers | 8 checkers", fixed::cyan, "Documentos e fotos. Seguro contra rate limit 403 do Drive."},
      {"perf_preset_large", PerformancePreset::LargeFiles, kLargeFiles, "Arquivos Grandes", "● 2 transfers | chunk 64M",
       fixed::amber, "Vídeos, ISOs e bancos. Evita fragmentação severa no Drive."},
      {"perf_preset_custom", PerformancePreset::Custom, kSliders, "Personalizado", "● Ajuste Livre",
       fixed::close_glyph, "Ajuste manual individual de cada parâmetro para esta rotina."},
  }};
  columns(3, [&](int i) {
    const Card& c = cards[static_cast<std::size_t>(i)];
    // Taken from the form before the card is drawn: a click changes the preset after that, and the
    // highlight moves in the next frame.
    const bool selected = form.performance.preset == c.preset;
    if (SelectionCard(c.id, selected, fixed::cyan, fixed::card_selected_cyan, 8, [&] {
          Label(c.glyph, 15, selected ? fixed::cyan : fixed::close_glyph);
          ImGui::SameLine();
          Label(c.title, 12, fixed::text_main, FontStyle::Strong);
          Space(2);
          Label(c.line, 10, c.line_colour, FontStyle::Mono);
          WrappedLabel(c.description, 9.5f, fixed::subtitle);
        }))
      applyJobPreset(form.performance, c.preset);
  });
}

void drawAdvancedValues(JobEditorForm& form) {
  Frame box(FrameStyle{.fill = fixed::input_fill,
                       .stroke = fixed::input_stroke,
                       .rounding = 6,
                       .margin = Margin::all(10),
                       .fill_width = true});
  JobPerformanceConfig& perf = form.performance;
  // Collected with |= so that each field is drawn in each frame; a short-circuiting || would skip
  // the fields after the first changed one.
  bool changed = false;
  static const std::vector<SelectOption<std::string>> chunk_options = textOptions(chunkSizeOptions);
  columns(3, [&](int i) {
    if (i == 0) {
      changed |= NumberField("Transfers:", perf.transfers);
      WrappedLabel("Arquivos simultâneos (Recomendado 4, evite >8).", 9.5f, fixed::hint);
    } else if (i == 1) {
      changed |= NumberField("Checkers:", perf.checkers);
      WrappedLabel("Threads de verificação (Padrão: 8).", 9.5f, fixed::hint);
    } else {
      // The caption shares the column with the box, so its width and one gap are taken off first.
      // At scale 1, a 180-pixel column with 90 for caption and gap leaves 90; a 130-pixel one
      // would leave 40, which is raised to 60.
      const float caption = labelSize("Drive Chunk:", 11.5f, FontStyle::Strong).x + ImGui::GetStyle().ItemSpacing.x;
      ImGui::PushItemWidth(std::max(pt(60), availableWidth() - caption));
      // The stored value is also passed as the text to show, so a chunk size missing from the
      // options is still displayed as it is.
      changed |= SelectBox<std::string>("Drive Chunk:", 11.5f, "job_chunk_size_select", perf.drive_chunk_size,
                                        chunk_options, perf.drive_chunk_size, true);
      ImGui::PopItemWidth();
      WrappedLabel("Tamanho de bloco (64M evita fragmentação).", 9.5f, fixed::hint);
    }
  });
  Space(8);
  changed |= Checkbox("fast_list_check", "Ativar --fast-list (Listagem acelerada de diretórios)", 11.5f,
                      fixed::text_main, FontStyle::Strong, perf.fast_list);
  HSpace(6);
  WrappedLabel("Aviso de RAM: carrega a árvore em memória.", 10, Colour::rgb(0xDCB478));
  // Detection runs only after an edit, so the preset a card has set stays until one of these
  // values is changed by hand.
  if (changed) detectJobPreset(perf);
}

void drawAdvancedPipeline(JobEditorForm& form, const AutomaticRunsSupport& automatic) {
  Frame box(FrameStyle{.fill = fixed::input_fill,
                       .stroke = fixed::input_stroke,
                       .rounding = 6,
                       .margin = {10, 10, 8, 8},
                       .fill_width = true});
  CollapsibleHeader("toggle_advanced_pipeline", kSliders, "Configurações Avançadas de Pipeline", "8 parâmetros",
                    form.show_advanced, TagSize::Wide);
  // The header is already drawn, and `box` closes its frame in its destructor, so returning here
  // leaves a complete folded box.
  if (!form.show_advanced) return;
  Space(8);
  ImGui::Separator();
  Space(8);
  static const std::vector<SelectOption<std::string>> bandwidth_options = textOptions(bandwidthOptions);
  static const std::vector<SelectOption<BackupSchedule>> schedule_options = scheduleChoices();
  columns(2, [&](int i) {
    if (i == 0) {
      SelectBox<std::string>("Limite de Velocidade (Bandwidth):", 11, "bandwidth_combo", form.bandwidth,
                             bandwidth_options, form.bandwidth);
    } else {
      SelectBox<BackupSchedule>("Frequência / Agendamento:", 11, "schedule_combo", scheduleLabel(form.schedule),
                                schedule_options, form.schedule);
    }
  });
  // Placed after the schedule box so that it decides from the schedule as that box left it.
  drawRunAutomatically(form, automatic);
  Space(6);
  Checkbox("notify_check", "Notificar conclusão no desktop e registrar log detalhado", 11, fixed::card_title,
           FontStyle::Regular, form.notify);
  Space(4);
  Checkbox("verify_check", "Verificar após o backup", 11, fixed::card_title, FontStyle::Regular,
           form.verify_after_backup);
  WrappedLabel("Compara origem e destino ao fim de um backup sem erros (leva mais tempo).", 9.5f, fixed::hint);
  Space(4);
  drawVerifyLevel(form);
  Space(4);
  Checkbox("empty_dirs_check", "Criar pastas vazias no destino", 11, fixed::card_title, FontStyle::Regular,
           form.create_empty_dirs);
  Space(4);
  drawKeepVersions(form);
  Space(6);
  static const std::vector<SelectOption<SymlinkMode>> symlink_options = [] {
    std::vector<SelectOption<SymlinkMode>> out;
    for (const SymlinkChoice& c : kSymlinkChoices) out.push_back({std::string(c.label), c.mode});
    return out;
  }();
  // As with the verify level, the result is used unchecked: a new SymlinkMode needs a row in
  // kSymlinkChoices.
  const auto chosen = std::find_if(kSymlinkChoices.begin(), kSymlinkChoices.end(),
                                   [&](const SymlinkChoice& c) { return c.mode == form.symlinks; });
  columns(2, [&](int i) {
    if (i == 0) {
      SelectBox<SymlinkMode>("Links simbólicos:", 11, "symlinks_combo", chosen->label, symlink_options,
                             form.symlinks);
    } else {
      Space(4);
      // The last branch serves whatever is neither Skip nor Copy, so a further mode would need a
      // text of its own here.
      WrappedLabel(form.symlinks == SymlinkMode::Skip
                       ? "Links ficam de fora e são listados no resultado."
                       : (form.symlinks == SymlinkMode::Copy ? "Guardados como links (--links)."
                                                             : "Copia o conteúdo apontado (--copy-links)."),
                   9.5f, fixed::hint);
    }
  });
}

}  // namespace quelmira::ui::job_editor_parts
