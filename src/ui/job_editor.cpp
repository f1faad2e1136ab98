/*
 * Draws the backup job editor once per frame from a JobEditorForm that the caller keeps, and
 * reports what the user asked for in a JobEditorAction. A form starts empty, from an existing job
 * or from sample values, and the first showJobEditor call records it as a job in `opened_as`. The
 * drawing functions then write straight into the form, while jobFromForm turns it into a BackupJob
 * for the command preview, the unsaved-changes test and saving alike. Escape is read before the
 * controls and the discard prompt is drawn after them, and `discard_prompt` and `popup_was_open`
 * carry their state from one frame to the next.
 */
#include "ui/job_editor.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <vector>

#include "model/utf8.hpp"
#include "rclone/backup_command.hpp"
#include "rclone/process.hpp"
#include "ui/icons.hpp"
#include "ui/remotes_window.hpp"
#include "ui/job_editor_advanced.hpp"
#include "ui/widgets.hpp"

namespace quelmira::ui {
namespace {

using job_editor_parts::columns;
using job_editor_parts::drawAdvancedPipeline;
using job_editor_parts::drawAdvancedValues;
using job_editor_parts::drawPresetCards;

// Glyphs of this window.
constexpr const char* kTagIcon = icon::Tag;
constexpr const char* kFolderIcon = icon::LocalFolder;
constexpr const char* kFolderOpen = icon::Database;
constexpr const char* kPathIcon = icon::RemotePath;
constexpr const char* kCommandIcon = icon::Command;
constexpr const char* kCopyIcon = icon::CopyMode;
constexpr const char* kSaveIcon = icon::Save;

// The name ties together IsPopupOpen, OpenPopup and BeginPopup in the remote column. ImGui hashes
// it with the current ID stack, so the three calls must also stay at the same ID level.
constexpr const char* kRemotePopup = "remote_picker_popup";
constexpr const char* kRequiredMessage = "Por favor, preencha todos os campos obrigatórios marcados com *.";





std::string remoteSubtitle(const JobEditorForm& form, std::span<const RemoteInfo> remotes) {
  const auto it = std::find_if(remotes.begin(), remotes.end(),
                               [&](const RemoteInfo& r) { return r.name == form.remote_name; });
  if (it != remotes.end()) {
    return it->kind.kind == RemoteKind::Kind::Drive ? "Google Drive Primário" : remoteKindLabel(it->kind);
  }
  return form.remote_name.empty() ? "Nenhum remoto selecionado" : "Google Drive Primário";
}

// Until the destination path has been edited by hand, each edit of the name is copied to it. The
// copy takes the name as typed; jobFromForm trims both later.
void drawNameField(JobEditorForm& form, bool take_typing) {
  FieldLabelRow("Nome Descritivo da Tarefa", true, "alias / task_id");
  Space(2);
  const bool valid = !trimBlank(form.name).empty();
  // The box's own overhead: margins, icon and the gap after it.
  const float overhead = pt(20) + labelSize(kTagIcon, 14).x + ImGui::GetStyle().ItemSpacing.x;
  const float avail = availableWidth() - overhead;
  // A name that is not blank leaves 65 points for the "VÁLIDO" chip on the same line, but the box
  // keeps at least 80. At scale 1 with 400 left after the overhead, the box is 335 wide with the
  // chip and 400 without it.
  const float width = valid ? std::max(pt(80), avail - pt(65)) : avail;
  if (InputBox("job_name_input", kTagIcon, 14, "Ex: Backup Documentos Fiscais", form.name, width) &&
      !form.remote_path_manual) {
    form.remote_path = form.name;
  }
  // Set only on the form's first frame, so the user can type the name at once and later frames do
  // not pull the typing back here.
  if (take_typing) ActivateField("job_name_input");
  if (valid) {
    ImGui::SameLine();
    const float y = ImGui::GetCursorPosY();
    // Centres the chip on the box: with a box 34 high and a chip 18 high it moves down by 8.
    setCursorY(y + (lastFrameRect().GetHeight() - tagChipSize("VÁLIDO").y) * 0.5f);
    TagChip("VÁLIDO", TagStyle::Green);
  }
}

void drawSourceField(JobEditorForm& form, const std::optional<SourceFolderCheck>& source, JobEditorAction& action) {
  FieldLabelRow("Caminho de Origem (Pasta Local)", true, "local_fs");
  Space(2);
  const float overhead = labelSize(kFolderIcon, 14).x + ImGui::GetStyle().ItemSpacing.x;
  // Keeps 153 points for the 145-point button and the space before it, then takes off 20 for the
  // box's margins. At scale 1 with 600 available, that is 447 - 20 = 427 before the icon's
  // overhead; the outer width never falls below 100.
  const float inner = std::max(pt(100), availableWidth() - pt(153)) - pt(20);
  InputBox("source_path_input", kFolderIcon, 14, "Selecione o diretório local no sistema...", form.source_path,
           inner - overhead);
  const float box_h = lastFrameRect().GetHeight();
  ImGui::SameLine();
  const float y = ImGui::GetCursorPosY();
  // Lines up the middles of the button and a lower box: a box 30 high lifts the 34-point button by
  // 2. For a taller box the min gives 0 and the button stays at the top of the line.
  setCursorY(y + std::min(0.0f, (box_h - pt(34)) * 0.5f));
  // `choosing_folder` stays set until applyFolderAnswer clears it, so more clicks while a choice
  // is pending do not ask for a second one.
  if (SecondaryButton(iconLabel(kFolderOpen, "Procurar Pasta..."), ImVec2(145, 34), true) && !form.choosing_folder) {
    form.choosing_folder = true;
    action.choose_folder = true;
  }
  // Only the result for the path now in the field.
  if (!source || source->path != form.source_path) return;
  // A readable folder yields no warning. The warnings only inform: save does not look at the
  // check's result.
  if (const auto warning = sourceFolderWarning(source->kind)) {
    Space(2);
    Label(icon::Warning, 11, fixed::amber);
    ImGui::SameLine(0, pt(4));
    WrappedLabel(*warning, 10.5f, fixed::amber);
  }
}

void drawRemotePicker(JobEditorForm& form, std::span<const RemoteInfo> remotes, const ImRect& card) {
  // Opens 2 points below the card and as wide as it, but at least 240 points so that names and
  // kinds have room. The height of 0 lets ImGui fit it to the rows.
  ImGui::SetNextWindowPos(ImVec2(card.Min.x, card.Max.y + pt(2)));
  ImGui::SetNextWindowSize(ImVec2(std::max(card.GetWidth(), pt(240)), 0));
  // The four style values must be pushed before BeginPopup, which reads the window ones as it
  // starts. They are popped after the if, so the stack stays balanced on frames where the list is
  // closed.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, pt(ImVec2(6, 6)));
  ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, pt(6));
  ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, linePixels());
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, pt(ImVec2(4, 2)));
  if (ImGui::BeginPopup(kRemotePopup)) {
    TestScope scope(kRemotePopup);
    // Escape closes it choosing nothing, as a drop-down list does.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) ImGui::CloseCurrentPopup();
    for (const RemoteInfo& r : remotes) {
      const bool current = r.name == form.remote_name;
      FrameStyle row;
      row.margin = {10, 10, 6, 6};
      row.fill_width = true;
      row.rounding = 4;
      if (current) {
        row.fill = Colour::rgb(0x121C2A);
        row.stroke = fixed::cyan;
      }
      {
        Frame f(row);
        Label(icon::Cloud, 16, current ? fixed::cyan : fixed::close_glyph);
        HSpace(4);
        Label(r.name, 12.5f, fixed::text_main);
        const std::string kind = fmt::format("({})", remoteKindLabel(r.kind));
        alignRight(labelSize(kind, 10.5f).x);
        Label(kind, 10.5f, fixed::hint);
      }
      // The click area is laid over the row's finished frame, which is why it comes after the
      // block that closes the Frame. The remote's name is part of the id to tell the rows apart.
      if (ClickableRect("rem_select_" + r.name, lastFrameRect(), true)) {
        form.remote_name = r.name;
        ImGui::CloseCurrentPopup();
      }
    }
    ImGui::EndPopup();
  }
  ImGui::PopStyleVar(4);
}

// The switch has no default, so a compiler that checks enum switches can point out a tone added
// later. Neutral leaves the switch and gets the final return.
TagStyle chipStyle(RemoteStateTone tone) {
  switch (tone) {
    case RemoteStateTone::Good: return TagStyle::Green;
    case RemoteStateTone::Bad: return TagStyle::Red;
    case RemoteStateTone::Busy: return TagStyle::Cyan;
    case RemoteStateTone::Neutral: break;
  }
  return TagStyle::Neutral;
}

void drawRemoteColumn(JobEditorForm& form, std::span<const RemoteInfo> remotes, Colour caution,
                      JobEditorAction& action) {
  Label("Remoto de Destino", 12.5f, fixed::text_main, FontStyle::Strong);
  ButtonLook ghost;
  ghost.text_size = 11;
  ghost.style = FontStyle::Strong;
  ghost.padding = ImVec2(4, 2);
  alignRight(styledButtonSize("+ Configurar", ghost).x);
  ghost.text = fixed::cyan;
  if (StyledButton("+ Configurar", ghost)) action.open_remotes = true;
  Space(2);
  // Read before the card takes its click, so a click that finds the list already open does not
  // open it again.
  const bool was_open = ImGui::IsPopupOpen(kRemotePopup);
  {
    Frame card(FrameStyle{.fill = fixed::input_fill,
                          .stroke = fixed::input_stroke,
                          .rounding = 6,
                          .margin = {10, 10, 8, 8},
                          .fill_width = true});
    Label(icon::Cloud, 20, fixed::cyan);
    HSpace(4);
    ImGui::BeginGroup();
    Label(form.remote_name.empty() ? std::string("Selecione o remoto...") : form.remote_name + ":", 12.5f,
          fixed::text_main);
    Label(remoteSubtitle(form, remotes), 10.5f, Colour::rgb(0x8290A4));
    ImGui::EndGroup();
    // The chosen remote's connection state, as the remotes page reads it.
    const auto chosen = std::find_if(remotes.begin(), remotes.end(),
                                     [&](const RemoteInfo& r) { return r.name == trimBlank(form.remote_name); });
    if (chosen != remotes.end()) {
      const RemoteStateLabel state = remoteStateLabel(chosen->status);
      const std::string text = "● " + state.text;
      const Margin margin{5, 5, 2, 2};
      const ImVec2 chip = tagChipSize(text, TagSize::Small, margin);
      const float caret = labelSize(icon::CaretDown, 12).x;
      // Caret and chip are aligned as one group, so their widths are added up before either is
      // drawn. With a caret of 12 and a chip of 60 at scale 1, the group starts 76 from the right
      // edge.
      alignRight(caret + pt(4) + chip.x);
      Label(icon::CaretDown, 12, fixed::hint);
      HSpace(4);
      TagChip(text, chipStyle(state.tone), TagSize::Small, margin);
      // IsItemHovered asks about the item drawn last, so this must directly follow the chip.
      if (!state.hover.empty() && ImGui::IsItemHovered()) FullTextTooltip(state.hover);
    } else {
      alignRight(labelSize(icon::CaretDown, 12).x);
      Label(icon::CaretDown, 12, fixed::hint);
    }
  }
  // The card's Frame ended with the block above, so its final rectangle is now known; it serves as
  // the click area and as the anchor of the list.
  const ImRect card = lastFrameRect();
  if (ClickableRect("remote_card_interact", card, true) && !was_open) ImGui::OpenPopup(kRemotePopup);
  drawRemotePicker(form, remotes, card);
  if (remotes.empty()) {
    Space(2);
    Label("Nenhum remoto configurado.", 10.5f, caution);
  }
}

void drawCommandPreview(const JobEditorForm& form, std::span<const RemoteInfo> remotes, const AppSettings& settings) {
  Frame f(FrameStyle{.fill = Colour::rgb(0x070B12),
                     .stroke = Colour::rgb(0x141E2C),
                     .rounding = 6,
                     .margin = {12, 12, 8, 8},
                     .fill_width = true});
  Label(kCommandIcon, 15, fixed::cyan);
  HSpace(2);
  ImGui::BeginGroup();
  Label("Comando Rclone", 10, Colour::rgb(0x8898AA));
  Label("gerado:", 10, Colour::rgb(0x8898AA));
  ImGui::EndGroup();
  HSpace(16);
  const auto remote = std::find_if(remotes.begin(), remotes.end(),
                                   [&](const RemoteInfo& r) { return r.name == trimBlank(form.remote_name); });
  // A remote that is not listed, or none chosen yet, gives default traits, so a preview can be
  // drawn for a half-filled form too.
  const RemoteTraits traits = remote != remotes.end() ? remote->traits : RemoteTraits{};
  // Built through jobFromForm, so the command reflects the trimmed and clamped values that saving
  // would use, not the raw text of the fields.
  WrappedLabel(jobCommandPreview(jobFromForm(form), settings, traits), 11.5f, fixed::cyan, FontStyle::Mono);
}

// The row of a card: icon, strong title and, at the right, a chip.
void cardTitleRow(const char* glyph, Colour glyph_colour, std::string_view title, std::string_view chip,
                  TagStyle chip_style) {
  Label(glyph, 15, glyph_colour);
  ImGui::SameLine();
  Label(title, 12.5f, fixed::text_main, FontStyle::Strong);
  alignRight(tagChipSize(chip, TagSize::Wide).x);
  TagChip(chip, chip_style, TagSize::Wide);
}

// A new job keeps versions as newJob would for its mode, until the box is
// clicked.
void chooseMode(JobEditorForm& form, BackupMode mode) {
  form.mode = mode;
  // An existing job keeps its own setting when the mode changes, and so does a new one whose box
  // has been clicked.
  if (!form.editing_id && !form.keep_versions_touched) {
    // newJob is called with empty values just to read its default for this mode; a nonzero number
    // of days means on. Only the switch is taken over, and the form's number of days stays as it
    // is.
    form.keep_versions = newJob({}, {}, {}, {}, mode).keep_versions_days != 0;
  }
}

// Each card gets its contents as a callback and returns whether it was clicked. Both go through
// chooseMode rather than setting the mode directly, so that the default for keeping versions
// follows.
void drawModeCards(JobEditorForm& form) {
  FieldLabelRow("Modo de Operação do Rclone", false, "transação atômica");
  Space(4);
  columns(2, [&](int i) {
    if (i == 0) {
      const bool selected = form.mode == BackupMode::Copy;
      if (SelectionCard("select_copy_mode_card", selected, fixed::cyan, fixed::card_selected_cyan, 10, [&] {
            cardTitleRow(kCopyIcon, selected ? fixed::cyan : fixed::card_title, "Cópia Incremental", "rclone copy",
                         TagStyle::CyanCopy);
            Space(4);
            const std::array<TextPiece, 3> text = {TextPiece{"Copia arquivos novos ou atualizados. ", fixed::subtitle},
                                                   TextPiece{"Nunca apaga", fixed::green, FontStyle::Strong},
                                                   TextPiece{" nada no destino remoto.", fixed::subtitle}};
            WrappedPieces(text, 10.5f);
          }))
        chooseMode(form, BackupMode::Copy);
    } else {
      const bool selected = form.mode == BackupMode::Sync;
      if (SelectionCard("select_sync_mode_card", selected, fixed::amber, fixed::card_selected_amber, 10, [&] {
            cardTitleRow(icon::ArrowsClockwise, fixed::card_title, "Espelhamento Exato", "rclone sync",
                         TagStyle::Amber);
            Space(4);
            const std::array<TextPiece, 3> text = {TextPiece{"Nuvem idêntica à pasta local. ", fixed::subtitle},
                                                   TextPiece{"Apaga no destino", fixed::amber, FontStyle::Strong},
                                                   TextPiece{" o que for excluído localmente.", fixed::subtitle}};
            WrappedPieces(text, 10.5f);
          }))
        chooseMode(form, BackupMode::Sync);
    }
  });
}


// Key repeat is off, so a key held down counts once.
bool keyPressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false); }

// Escape, read before any control is drawn. A text field being typed in
// lets go of the typing first (it would otherwise put back the text it had
// when the typing began); the text typed stays in the form.
void readEscape(JobEditorForm& form, JobEditorAction& action) {
  // While the prompt is up, Escape belongs to it. `popup_was_open` covers a popup that was open at
  // the end of the last frame and has closed since: the press that closed it must not also close
  // the editor.
  if (form.discard_prompt || form.popup_was_open || !keyPressed(ImGuiKey_Escape)) return;
  if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) return;
  if (ImGui::GetCurrentContext()->ActiveId != 0) ImGui::ClearActiveID();
  // An unchanged form closes at once. Otherwise the prompt opens with the highlight on "Continuar
  // editando", so a hasty Enter loses nothing.
  if (hasUnsavedChanges(form)) {
    form.discard_prompt = true;
    form.discard_highlighted = false;
  } else {
    action.close = true;
  }
}

// "Descartar alterações?": a small modal over the editor. Its keys are its
// own: Tab and the arrows move the highlight, Enter or Space choose,
// Escape goes back to the form.
void drawDiscardPrompt(JobEditorForm& form, JobEditorAction& action) {
  constexpr const char* kPopupId = "discard_changes_prompt";
  constexpr float kWidth = 380.0f, kPadding = 18.0f;
  if (!form.discard_prompt) return;
  // The key that opened it is not an answer.
  PromptLook look;
  look.width = kWidth;
  look.padding = kPadding;
  look.fill = fixed::card_fill;
  bool opening = false;
  if (!BeginPrompt(kPopupId, look, &opening)) return;
  TestScope scope(kPopupId);
  Label(icon::Warning, 18, fixed::amber);
  ImGui::SameLine(0, pt(8));
  Label("Descartar alterações?", 15, fixed::text_main, FontStyle::Strong);
  Space(4);
  WrappedLabel("As alterações feitas nesta tarefa ainda não foram salvas e serão perdidas.", 12, fixed::muted_text);
  Space(12);
  ButtonLook keep{.text_size = 12.5f,
                  .text = fixed::primary_text,
                  .style = FontStyle::Strong,
                  .fill = fixed::primary_fill,
                  .stroke = std::nullopt,
                  .rounding = 6.0f,
                  .min_size = ImVec2(100, 30),
                  .padding = ImVec2(12, 6)};
  ButtonLook discard = keep;
  discard.text = fixed::text_on_dark_button;
  discard.fill = fixed::secondary_fill;
  discard.stroke = fixed::secondary_stroke;
  const float row = styledButtonSize("Descartar", discard).x + pt(10) + styledButtonSize("Continuar editando", keep).x;
  // Pushes the buttons to the right edge of the content, which is 380 - 2 * 18 = 344 points wide.
  // If the row takes 240 at scale 1, it moves right by 104; a row wider than the content is not
  // moved left.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, pt(kWidth - 2 * kPadding) - row));
  // Outlines the item drawn last, so it has to be called right after the button it marks and
  // before the next one.
  const auto ring = [] {
    const float out = pt(3);
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    ImGui::GetWindowDrawList()->AddRect(ImVec2(min.x - out, min.y - out), ImVec2(max.x + out, max.y + out),
                                        fixed::cyan.imgui(), pt(8.0f), 0, linePixels(1.5f));
  };
  bool discard_chosen = StyledButton("Descartar", discard);
  if (form.discard_highlighted) ring();
  ImGui::SameLine(0, pt(10));
  bool keep_chosen = StyledButton("Continuar editando", keep);
  if (!form.discard_highlighted) ring();
  // readEscape can set `discard_prompt` earlier in this same frame, and the press is still
  // reported here. Without the `opening` test the prompt would be answered by the Escape that
  // raised it.
  if (!opening && keyPressed(ImGuiKey_Escape)) keep_chosen = true;
  // With two buttons, moving in either direction is the same flip. It comes before the Enter test,
  // so a move and a choice in one frame use the new highlight.
  if (!opening && (keyPressed(ImGuiKey_Tab) || keyPressed(ImGuiKey_LeftArrow) || keyPressed(ImGuiKey_RightArrow)))
    form.discard_highlighted = !form.discard_highlighted;
  if (!opening && (keyPressed(ImGuiKey_Enter) || keyPressed(ImGuiKey_KeyPadEnter) || keyPressed(ImGuiKey_Space)))
    (form.discard_highlighted ? discard_chosen : keep_chosen) = true;
  // Both answers reset the prompt's state, so the next one starts on the harmless button again.
  // Only discarding closes the editor.
  if (discard_chosen || keep_chosen) {
    form.discard_prompt = false;
    form.discard_highlighted = false;
    if (discard_chosen) action.close = true;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void save(JobEditorForm& form, JobEditorAction& action) {
  BackupJob job = jobFromForm(form);
  // The job's texts are already trimmed, so a field holding only spaces counts as empty. The
  // destination path is not required. On failure nothing is handed out and the form stays open
  // with the message.
  if (job.name.empty() || job.source_path.empty() || job.remote_name.empty()) {
    form.error = kRequiredMessage;
    return;
  }
  // An edited job keeps its id, so it remains the same job even when renamed. For a new one newJob
  // is called for the id alone; every other value comes from the form.
  job.id = form.editing_id ? *form.editing_id : newJob(job.name, {}, {}, {}, job.mode).id;
  action.saved_job = std::move(job);
  action.close = true;
}

}  // namespace

// The id is left unset here and save fills it in. Comparing two results of this function therefore
// compares only what the user can edit, and spaces added around a text do not count as a change.
BackupJob jobFromForm(const JobEditorForm& form) {
  BackupJob job;
  job.name = trimBlank(form.name);
  job.source_path = trimBlank(form.source_path);
  job.remote_name = trimBlank(form.remote_name);
  job.remote_path = trimBlank(form.remote_path);
  job.mode = form.mode;
  job.schedule = form.schedule;
  job.performance = form.performance;
  job.bandwidth_limit = form.bandwidth;
  job.notify = form.notify;
  job.verify_after_backup = form.verify_after_backup;
  job.verify_level = form.verify_level;
  job.symlinks = form.symlinks;
  job.create_empty_dirs = form.create_empty_dirs;
  // A manual schedule has no time to run at, so it switches automatic runs off in the job while
  // the form keeps the user's tick.
  job.run_automatically = form.run_automatically && form.schedule.kind != BackupSchedule::Kind::Manual;
  // 0 stands for not keeping versions, whatever number the form still holds. When they are kept,
  // the number is brought into the allowed range, so an out-of-range entry is adjusted rather than
  // refused.
  job.keep_versions_days =
      form.keep_versions ? std::clamp(form.keep_versions_days, kKeepVersionsMinDays, kKeepVersionsMaxDays) : 0;
  return job;
}

JobEditorForm newJobForm() { return JobEditorForm{}; }

// A form without a recorded start counts as changed. showJobEditor records one before it reads
// Escape, so there the comparison decides.
bool hasUnsavedChanges(const JobEditorForm& form) { return !form.opened_as || jobFromForm(form) != *form.opened_as; }

std::optional<std::string_view> sourceFolderWarning(SourceFolderCheck::Kind kind) {
  switch (kind) {
    case SourceFolderCheck::Kind::Missing:
      return "Esta pasta não existe agora (disco removível desconectado?). A tarefa pode ser salva assim mesmo.";
    case SourceFolderCheck::Kind::NotFolder: return "Este caminho não é uma pasta.";
    case SourceFolderCheck::Kind::Unreadable: return "Esta pasta não pode ser lida por este usuário (permissão negada).";
    case SourceFolderCheck::Kind::Readable: break;
  }
  return std::nullopt;
}

// Leaves `opened_as` empty, which makes the next showJobEditor call treat the form as newly opened
// and record its starting values.
JobEditorForm editJobForm(const BackupJob& job) {
  JobEditorForm form;
  form.name = job.name;
  form.source_path = job.source_path;
  form.remote_name = job.remote_name;
  form.remote_path = job.remote_path;
  form.mode = job.mode;
  form.schedule = job.schedule;
  form.performance = job.performance;
  form.bandwidth = job.bandwidth_limit;
  form.notify = job.notify;
  form.verify_after_backup = job.verify_after_backup;
  form.verify_level = job.verify_level;
  form.symlinks = job.symlinks;
  form.create_empty_dirs = job.create_empty_dirs;
  form.run_automatically = job.run_automatically;
  form.keep_versions = job.keep_versions_days != 0;
  // A stored 0 means off, not a number of days, so the form's default number stays ready for when
  // the user turns the option on.
  if (form.keep_versions) form.keep_versions_days = job.keep_versions_days;
  form.editing_id = job.id;
  // Renaming an existing job must not move its destination, so the path no longer follows the
  // name.
  form.remote_path_manual = true;
  form.open = true;
  return form;
}

// There is no `editing_id`, so saving this form creates a new job. The path is marked as manual to
// keep the sample folder when the name is edited.
JobEditorForm sampleJobForm() {
  JobEditorForm form;
  form.name = "Novo Backup - Documentos";
  form.source_path = "/home/usuario/Documentos";
  form.remote_name = "gdrive";
  form.remote_path = "Backups/Documentos";
  form.remote_path_manual = true;
  form.open = true;
  return form;
}

void applyFolderAnswer(JobEditorForm& form, const FolderAnswer& answer) {
  // Cleared for every kind of answer, a cancelled choice included; otherwise the folder button
  // would stay without effect.
  form.choosing_folder = false;
  if (answer.kind != FolderAnswer::Kind::Chosen) return;
  form.source_path = decodeUtf8Lossy(answer.path);
  // Finds the folder's own name to suggest for the job: "/dados/Fotos/" loses its final slash and
  // gives "Fotos". The root "/" keeps its single character and gives an empty name, so nothing is
  // suggested.
  std::string_view path = answer.path;
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // A name already entered is kept, and a folder name that is not valid UTF-8 is not suggested;
  // the source path has been set in either case.
  if (!trimBlank(form.name).empty() || last.empty() || !isValidUtf8(last)) return;
  form.name = std::string(last);
  if (!form.remote_path_manual) form.remote_path = form.name;
}

// Expects to be called once per frame with the same form while the editor is shown. The caller
// acts on the returned action; this function does not itself store the job or clear `form.open`.
JobEditorAction showJobEditor(JobEditorForm& form, std::span<const RemoteInfo> remotes, const AppSettings& settings,
                              const ThemePalette& palette, const std::optional<SourceFolderCheck>& source,
                              const AutomaticRunsSupport& automatic) {
  JobEditorAction action;
  const bool first_frame = !form.opened_as;
  if (first_frame) {
    // Taken before any control can change the form, so it holds the values the user started from.
    form.opened_as = jobFromForm(form);
    // A field still typed in belongs to the form shown before: it would
    // write its text into this one.
    if (ImGui::GetCurrentContext()->ActiveId != 0) ImGui::ClearActiveID();
  }
  WindowSurface surface("quelmira_job_window");
  readEscape(form, action);
  WindowBodyLayout(
      [&] {
        if (WindowHeader(icon::Terminal, form.editing_id ? "Editar Tarefa de Backup" : "Nova Tarefa de Backup",
                         "RCLONE SPEC", "Configure os parâmetros de sincronização e armazenamento no rclone", 2))
          action.close = true;
        Space(8);
        if (form.error) {
          ErrorBanner(*form.error);
          Space(6);
        }
        drawNameField(form, first_frame);
        Space(8);
        drawSourceField(form, source, action);
        Space(8);
        columns(2, [&](int i) {
          if (i == 0) {
            drawRemoteColumn(form, remotes, palette.caution, action);
          } else {
            FieldLabelRow("Pasta de Destino na Nuvem", false, "cloud_path");
            Space(2);
            // Any edit here, even clearing the field, ends the copying of the name into the path
            // for as long as this form lives.
            if (InputBox("remote_path_input", kPathIcon, 16, "Ex: Backups/Documentos", form.remote_path, 0,
                         {10, 10, 8, 8}))
              form.remote_path_manual = true;
          }
        });
        Space(8);
        drawCommandPreview(form, remotes, settings);
        Space(10);
        drawModeCards(form);
        Space(10);
        drawPresetCards(form);
        Space(6);
        drawAdvancedValues(form);
        Space(10);
        drawAdvancedPipeline(form, automatic);
        Space(8);
      },
      [&] {
        const std::array<ActionButton, 2> buttons = {
            ActionButton{iconLabel(kSaveIcon, "Salvar Tarefa"), true, ImVec2(125, 32)},
            ActionButton{"Cancelar", false, ImVec2(85, 32)}};
        // The number returned is the button's place in the array, so the two tests below depend on
        // its order. "Cancelar" closes directly, without the question that Escape asks.
        const int clicked = ActionBar("Rclone Engine: Ready", buttons);
        if (clicked == 0) save(form, action);
        if (clicked == 1) action.close = true;
      });
  drawDiscardPrompt(form, action);
  // Recorded last, once every popup of this frame has been opened or closed, for readEscape to use
  // in the next frame. The discard prompt is left out because it has its own flag.
  form.popup_was_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId) && !form.discard_prompt;
  return action;
}

}  // namespace quelmira::ui
