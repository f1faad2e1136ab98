/*
 * Draws the settings window each frame and edits the caller's working settings in place. Body and
 * footer are two callbacks that share one state and one action record. In the body, theme and
 * preset cards come first, then the parameter fields. A change to a field or to the fast-list box
 * has the preset worked out again before the flags line is drawn from the same values. Edits reach
 * the caller as new settings only through the footer's save button; update checks and closing are
 * plain flags in the action.
 */
#include "ui/settings_window.hpp"

#include <fmt/format.h>

#include <array>
#include <vector>

#include "model/app_version.hpp"
#include "rclone/backup_command.hpp"
#include "rclone/presets.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"

#include <imgui_stdlib.h>

namespace quelmira::ui {
namespace {

// In points, so it goes through pt() wherever pixels are needed. It sets the height the layout
// gets for the footer, the restore button's minimum height and the centring of the saved message.
// The other two footer buttons write the same 32 out by hand and have to change with it.
constexpr float kFooterHeight = 32.0f;

void hint(std::string_view text) { WrappedLabel(text, 10, fixed::hint); }

void sectionCaption(std::string_view text) { Label(text, 11, fixed::hint); }

// Three equal columns; `cell(i)` draws column i.
void threeColumns(const char* id, const std::function<void(int)>& cell) {
  // ImGui wants EndTable only after a BeginTable that returned true, so a table that is not
  // visible leaves here and its cells are not run.
  if (!ImGui::BeginTable(id, 3, ImGuiTableFlags_SizingStretchSame)) return;
  for (int i = 0; i < 3; ++i) {
    ImGui::TableNextColumn();
    // The column number goes on the ID stack, so widgets with equal names in different columns
    // keep separate IDs.
    ImGui::PushID(i);
    cell(i);
    ImGui::PopID();
  }
  ImGui::EndTable();
}

// The glyph-and-title row of a card; the glyph is cyan on the selected card.
void cardTitle(const char* glyph, std::string_view title, bool selected) {
  Label(glyph, 15, selected ? fixed::cyan : fixed::muted_text);
  ImGui::SameLine(0, pt(6));
  const float y = ImGui::GetCursorPosY();
  // The title's text is smaller than the glyph's, so it is moved down by half the difference in
  // height to sit on the glyph's middle. With a glyph 18 pixels high and a title of 14, that is 2
  // pixels.
  setCursorY(y + (labelSize(glyph, 15).y - labelSize(title, 12).y) * 0.5f);
  Label(title, 12, fixed::text_main);
}

// Gives the theme and preset cards one look. The result is true in the frame the card is chosen;
// storing the choice is left to the caller.
bool card(std::string_view id, bool selected, const std::function<void()>& content) {
  return SelectionCard(id, selected, fixed::cyan, fixed::card_selected_cyan, 8, content);
}

struct ThemeCard {
  const char* glyph;
  const char* name;
  const char* subtitle;
  AppTheme theme;
};
// threeColumns draws exactly three cells and each index is used here unchecked, so the array has
// to keep three entries, in the order they appear on screen.
constexpr std::array<ThemeCard, 3> kThemeCards{{
    {icon::Moon, "Modo Escuro", "Obsidian Dark", AppTheme::Dark},
    {icon::Sun, "Modo Claro", "Light Clean", AppTheme::Light},
    {icon::CircleHalf, "Seguir Sistema", "Automático do SO", AppTheme::System},
}};

// The summary is fixed text, not built from the numbers applyPreset writes, so a change to a
// preset's values needs its summary changed by hand.
struct PresetCard {
  const char* click_id;
  const char* glyph;
  const char* title;
  const char* summary;
  Colour summary_colour;
  const char* description;
  PerformancePreset preset;
};
const std::array<PresetCard, 3> kPresetCards{{
    {"preset_small_click", icon::FilesSmall, "Arquivos Pequenos", "● 4 transfers | 8 checkers", fixed::cyan,
     "Ideal para documentos, códigos e fotos. Protege contra rate limit 403 do Google Drive.",
     PerformancePreset::SmallFiles},
    {"preset_large_click", icon::FileLarge, "Arquivos Grandes", "● 2 transfers | chunk 64M", fixed::amber,
     "Para vídeos, ISOs e bancos. Evita fragmentação severa no Drive e poupa memória RAM.",
     PerformancePreset::LargeFiles},
    {"preset_custom_click", icon::Sliders, "Personalizado", "● Ajuste Manual Livre", fixed::muted_text,
     "Permite afinar cada flag do rclone. Ativado automaticamente ao modificar valores abaixo.",
     PerformancePreset::Custom},
}};

// Whether a card is selected is read before it is drawn, so a click stores the theme now and the
// card shows it in the next frame. Only the working settings change here.
void drawThemeCards(AppSettings& working) {
  Space(10);
  sectionCaption("TEMA VISUAL DA INTERFACE");
  Space(3);
  threeColumns("theme_cards", [&](int i) {
    const ThemeCard& c = kThemeCards[static_cast<std::size_t>(i)];
    const bool selected = working.theme == c.theme;
    if (card(fmt::format("theme_select_{}", i), selected, [&] {
          cardTitle(c.glyph, c.name, selected);
          Label(c.subtitle, 10, fixed::hint);
        }))
      working.theme = c.theme;
  });
}

void drawPresetCards(AppSettings& working) {
  Space(12);
  sectionCaption("PREDEFINIÇÕES DE PERFORMANCE (PRESETS)");
  alignRight(labelSize("ajuste recomendado", 9.5f).x);
  Label("ajuste recomendado", 9.5f, fixed::hint);
  Space(3);
  threeColumns("preset_cards", [&](int i) {
    const PresetCard& c = kPresetCards[static_cast<std::size_t>(i)];
    const bool selected = working.preset == c.preset;
    if (card(c.click_id, selected, [&] {
          cardTitle(c.glyph, c.title, selected);
          Space(2);
          Label(c.summary, 10, c.summary_colour);
          WrappedLabel(c.description, 9.5f, fixed::subtitle);
        })) {
      // Custom changes nothing but the preset's name and leaves the current numbers as a starting
      // point. The other two go through applyPreset, and because the parameter fields are drawn
      // later in the same frame, they already show the result.
      if (c.preset == PerformancePreset::Custom) working.preset = PerformancePreset::Custom;
      else applyPreset(working, c.preset);
    }
  });
}

// Draws a captioned select box that fills the width of its column and writes the choice straight
// into `value`. Callers name T explicitly, because it cannot be deduced from a vector passed where
// a span is expected. The span owns nothing, so the options have to live until the call returns.
template <typename T>
bool selectEntry(std::string_view caption, const char* id, std::string_view shown,
                 std::span<const SelectOption<T>> options, T& value) {
  TestScope scope(id);
  ImGui::PushItemWidth(-FLT_MIN);
  const bool changed = SelectBox<T>(caption, 11.5f, id, shown, options, value, true);
  noteItem(shown);  // the closed list, under the text it shows
  ImGui::PopItemWidth();
  return changed;
}

// Zero means no limit, so it is shown as a word; 10 gives "10 req/s".
std::string tpslimitShown(std::uint32_t tpslimit) {
  return tpslimit == 0 ? std::string("Desativado") : fmt::format("{} req/s", tpslimit);
}

// Copies a fixed list into options that own their strings, as the select box works on std::string
// values. The vector may be a temporary in the call to selectEntry, since it lives until that
// whole expression ends.
template <std::size_t N>
std::vector<SelectOption<std::string>> textOptions(const std::array<TextOption, N>& list) {
  std::vector<SelectOption<std::string>> out;
  for (const TextOption& o : list) out.push_back({std::string(o.label), std::string(o.value)});
  return out;
}

// Returns true when one of the six values changed.
bool drawParameters(AppSettings& w) {
  Space(10);
  sectionCaption("PARÂMETROS DE CONCORRÊNCIA E REDE");
  Space(3);
  bool changed = false;
  // The frame lives until the function returns, so the table is opened and ended inside it. The
  // table takes the frame's inner width, not the window's.
  Frame frame({.fill = fixed::input_fill,
               .stroke = fixed::input_stroke,
               .rounding = 6,
               .margin = Margin::all(10),
               .fill_width = true});
  if (!ImGui::BeginTable("parameters", 2, ImGuiTableFlags_SizingStretchSame, ImVec2(frame.innerWidth(), 0)))
    return false;
  auto entry = [&](bool first, const std::function<bool()>& control, std::string_view hint_text) {
    if (!first) Space(8);
    // The |= runs the control even when an earlier one has already changed. A short-circuiting ||
    // would skip drawing the remaining fields in that frame.
    changed |= control();
    hint(hint_text);
  };
  // Cells are filled by column, not by row: this one call is followed by three entries stacked in
  // the left column, and the next call moves to the right column for the other three. The first
  // entry of each column leaves out the 8-point gap.
  ImGui::TableNextColumn();
  entry(true, [&] { return NumberField("Concorrência (--transfers):", w.transfers, 1, 16, true); },
        "Arquivos transferidos em paralelo (Recomendado: 4; evitar > 8 no Drive).");
  entry(false, [&] { return NumberField("Verificadores (--checkers):", w.checkers, 1, 32, true); },
        "Threads em paralelo comparando hashes/modtimes (Padrão: 8).");
  entry(
      false,
      [&] {
        std::vector<SelectOption<std::uint32_t>> options;
        for (const TpslimitOption& o : tpslimitOptions) options.push_back({std::string(o.label), o.value});
        // tpslimitShown returns a temporary string that is only viewed here; it lasts until the
        // call is over, which is long enough for the box to draw it.
        return selectEntry<std::uint32_t>("Limite de Taxa (--tpslimit):", "tpslimit_combo", tpslimitShown(w.tpslimit),
                                          options, w.tpslimit);
      },
      "Previne exceder limites da API do provedor (403 Rate Limit Exceeded).");
  ImGui::TableNextColumn();
  entry(
      true,
      [&] {
        return selectEntry<std::string>("Bloco do Drive (--drive-chunk-size):", "chunk_size_combo",
                                        w.drive_chunk_size, textOptions(chunkSizeOptions), w.drive_chunk_size);
      },
      "Tamanho de chunk em upload no Drive. 64M evita fragmentação.");
  entry(
      false,
      [&] {
        return selectEntry<std::string>("Buffer de Memória (--buffer-size):", "buffer_size_combo", w.buffer_size,
                                        textOptions(bufferSizeOptions), w.buffer_size);
      },
      "Memória pré-alocada por transferência para leitura em disco.");
  entry(false, [&] { return NumberField("Retentativas (--low-level-retries):", w.low_level_retries, 1, 30, true); },
        "Tentativas antes de considerar falha em conexões instáveis.");
  ImGui::EndTable();
  return changed;
}

// The checkbox flips fast_list itself, and the return value only reports that it did, so that the
// preset can be worked out again.
bool drawFastList(AppSettings& w) {
  Space(10);
  Frame frame({.fill = Colour::rgb(0x12100C),
               .stroke = Colour::rgb(0x3C3014),
               .rounding = 6,
               .margin = Margin::all(10),
               .fill_width = true});
  const char* caption = "Ativar --fast-list (Listagem acelerada de diretórios)";
  // Checkbox draws its own caption with ImGui's current font and text colour, so both are pushed
  // for this one widget. Each push needs its pop before the labels that follow.
  ImGui::PushFont(currentFonts().get(FontStyle::Regular, 12));
  ImGui::PushStyleColor(ImGuiCol_Text, fixed::text_main.imgui());
  const bool changed = ImGui::Checkbox(caption, &w.fast_list);
  noteItem(caption);
  ImGui::PopStyleColor();
  ImGui::PopFont();
  Space(4);
  Label(icon::WarningCircle, 16, fixed::amber);
  ImGui::SameLine(0, pt(6));
  WrappedLabel(
      "Atenção sobre o consumo de RAM: O flag --fast-list carrega toda a árvore de diretórios na memória do "
      "sistema para economizar chamadas à API da nuvem. Em pastas contendo mais de 100.000 arquivos, pode "
      "aumentar significativamente a ocupação da memória RAM.",
      10.5f, Colour::rgb(0xDCB478));
  return changed;
}

void drawGuidance() {
  Space(10);
  Frame frame({.fill = Colour::rgb(0x0A141C),
               .stroke = Colour::rgb(0x143C55),
               .rounding = 6,
               .margin = Margin::all(10),
               .fill_width = true});
  Label(icon::Info, 16, fixed::cyan);
  ImGui::SameLine(0, pt(6));
  Label("Diretrizes de Confiabilidade da API do Google Drive:", 11.5f, fixed::cyan);
  Space(4);
  WrappedLabel(
      "• Limite de Criação: O Google Drive impõe um limite estrito de ~2 a 3 novos arquivos por segundo. "
      "Configurar concorrência (--transfers) acima de 8 para múltiplos arquivos pequenos gera erro HTTP 403 "
      "Rate Limit Exceeded, ativando backoffs que derrubam a velocidade real de backup.\n"
      "• Fragmentação de Arquivos: A opção --drive-chunk-size 64M garante que uploads de arquivos grandes "
      "ocorram em blocos contínuos e eficientes, prevenindo fragmentação e perda de tempo com retentativas na "
      "nuvem.",
      10.5f, Colour::rgb(0xAFCDE1));
}

// Has to come after the fields and the preset detection, so that the flags shown match the values
// edited in this same frame.
void drawFlags(const AppSettings& w) {
  Space(10);
  Frame frame({.fill = Colour::rgb(0x070B12),
               .stroke = Colour::rgb(0x141E2C),
               .rounding = 6,
               .margin = {10, 10, 7, 7},
               .fill_width = true});
  Label(icon::Flag, 14, fixed::cyan);
  ImGui::SameLine(0, pt(6));
  Label("Flags Globais Injetadas:", 10.5f, fixed::muted_text);
  ImGui::SameLine(0, pt(6));
  WrappedLabel(globalFlagsText(w), 10.5f, fixed::cyan, FontStyle::Mono);
  Space(2);
  hint(kPerJobFlagsNote);
}

// Compares plain characters instead of calling std::isspace, which depends on the locale and is
// undefined for negative char values, such as the bytes of accented UTF-8 letters.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Keeps the field's own text trimmed while it is typed in, so what it shows
// is what is stored.
int trimWhileEditing(ImGuiInputTextCallbackData* data) {
  // The tail is cut first. For " ab " the length is 4, end stops at 3 and one character goes, then
  // lead stops at 1 and one more goes, leaving "ab".
  int end = data->BufTextLen;
  while (end > 0 && isBlank(data->Buf[end - 1])) --end;
  if (end < data->BufTextLen) data->DeleteChars(end, data->BufTextLen - end);
  // DeleteChars has already shortened BufTextLen, so a text of nothing but blanks is empty by now
  // and lead stays 0.
  int lead = 0;
  while (lead < data->BufTextLen && isBlank(data->Buf[lead])) ++lead;
  if (lead > 0) data->DeleteChars(0, lead);
  return 0;
}

// Returns true when "Verificar Atualizações" was pressed.
bool drawUpdates(SettingsEditorState& state) {
  Space(8);
  Label(icon::ArrowsClockwise, 14, fixed::sky);
  ImGui::SameLine(0, pt(6));
  Label("ATUALIZAÇÕES E VERSIONAMENTO", 12, fixed::text_on_dark_button);
  Space(6);
  Frame frame({.fill = fixed::window_body,
               .stroke = Colour::rgb(0x1A2434),
               .rounding = 6,
               .margin = Margin::all(12),
               .fill_width = true});
  const ButtonLook check{.text_size = 11.5f,
                         .text = fixed::white,
                         .fill = Colour::rgb(0x1E293B),
                         .stroke = fixed::sky,
                         .padding = ImVec2(10, 6)};
  const std::string check_text = iconLabel(icon::MagnifyingGlass, "Verificar Atualizações");
  const float row_h = styledButtonSize(check_text, check).y;
  // The row is as high as its button. Its top is kept because each label moves the cursor: both
  // labels are centred from y0, and the button goes back to y0 itself.
  const float y0 = ImGui::GetCursorPosY();
  setCursorY(y0 + (row_h - labelSize("Versão Instalada:", 11.5f).y) * 0.5f);
  Label("Versão Instalada:", 11.5f, fixed::muted_text);
  ImGui::SameLine(0, pt(6));
  setCursorY(y0 + (row_h - labelSize("v", 12).y) * 0.5f);
  Label(fmt::format("v{}", kAppVersion), 12, fixed::sky);
  alignRight(styledButtonSize(check_text, check).x);
  setCursorY(y0);
  const bool pressed = StyledButton(check_text, check);
  Space(8);
  {
    // A separator as wide as the frame's inside (ImGui's own would run on
    // to the window's edge).
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float line = linePixels();
    ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + frame.innerWidth(), at.y + line),
                                              ImGui::GetColorU32(ImGuiCol_Separator));
    // Drawing through the draw list does not move the layout cursor, so an empty item of the same
    // size takes up the line's place.
    ImGui::Dummy(ImVec2(frame.innerWidth(), line));
  }
  Space(8);
  Label("Token de Acesso do GitLab (Opcional):", 11, fixed::card_title);
  hint("Necessário apenas se o repositório no GitLab for privado ou interno.");
  Space(4);
  // A fresh copy each frame, empty when no token is set. It goes back into the settings only in a
  // frame where the field was edited.
  std::string text = state.working.gitlab_token.value_or("");
  ImGui::SetNextItemWidth(frame.innerWidth());
  ImGui::PushFont(currentFonts().get(FontStyle::Regular, 12));
  const bool edited =
      ImGui::InputTextWithHint("##gitlab_token", kTokenHint, &text,
                               ImGuiInputTextFlags_Password | ImGuiInputTextFlags_CallbackEdit, trimWhileEditing);
  noteItem("gitlab_token");
  ImGui::PopFont();
  if (edited) {
    std::string_view trimmed = text;
    while (!trimmed.empty() && isBlank(trimmed.front())) trimmed.remove_prefix(1);
    while (!trimmed.empty() && isBlank(trimmed.back())) trimmed.remove_suffix(1);
    // An empty field is stored as no token at all, not as an empty string, so clearing the text
    // removes the token.
    state.working.gitlab_token =
        trimmed.empty() ? std::nullopt : std::optional<std::string>(std::string(trimmed));
  }
  if (state.update_status) {
    Space(8);
    WrappedLabel(*state.update_status, 11.5f, fixed::sky);
  }
  if (state.server_notice) {
    Space(8);
    WrappedLabel(*state.server_notice, 11.5f, Colour::rgb(0xFBBF24));
  }
  return pressed;
}

void drawFooter(SettingsEditorState& state, SettingsWindowAction& action) {
  const ButtonLook restore{.text_size = 11.5f,
                           .text = fixed::muted_text,
                           .fill = fixed::quiet_fill,
                           .stroke = fixed::quiet_stroke,
                           .min_size = ImVec2(0, kFooterHeight),
                           .padding = ImVec2(10, 4)};
  const float y0 = ImGui::GetCursorPosY();
  if (StyledButton(iconLabel(icon::ArrowCounterClockwise, "Restaurar Padrões"), restore)) {
    // Replaces the working settings only; the caller learns of it when the user saves. The saved
    // message is cleared with it, since what is shown is no longer what was saved.
    state.working = restoredDefaults(state.working);
    state.saved = false;
  }
  if (state.saved) {
    const char* saved = "✓ Configurações salvas e aplicadas!";
    ImGui::SameLine(0, pt(8));
    setCursorY(y0 + (pt(kFooterHeight) - labelSize(saved, 11.5f).y) * 0.5f);
    Label(saved, 11.5f, fixed::green);
  }
  const std::string save_text = iconLabel(icon::Check, "Salvar e Aplicar");
  // Both widths are measured before either button is drawn, because alignRight needs the whole
  // group: close_w, 8 points and save_w. The text and minimum sizes given here stand for those of
  // the real buttons below and have to change with them, or the pair no longer ends at the right
  // edge.
  const float save_w =
      styledButtonSize(save_text, {.text_size = 12.5f,
                                   .style = FontStyle::Strong,
                                   .fill = std::nullopt,
                                   .stroke = std::nullopt,
                                   .min_size = ImVec2(135, 32)})
          .x;
  const float close_w = styledButtonSize(
      "Fechar", {.text_size = 12.5f, .fill = std::nullopt, .stroke = std::nullopt, .min_size = ImVec2(80, 32)}).x;
  alignRight(close_w + pt(8) + save_w);
  setCursorY(y0);
  if (SecondaryButton("Fechar", ImVec2(80, 32))) action.close = true;
  ImGui::SameLine(0, pt(8));
  if (PrimaryButton(save_text, ImVec2(135, 32))) {
    // Saving hands over a copy of the working settings and closes in the same frame. "Fechar" sets
    // close alone, so the caller can tell the two apart by whether new_settings is filled.
    action.new_settings = state.working;
    action.close = true;
    state.saved = true;
  }
}

}  // namespace

// Starts from a default-constructed AppSettings and carries over the theme alone, so every other
// field, the GitLab token included, goes back to its default.
AppSettings restoredDefaults(const AppSettings& working) {
  AppSettings out;
  out.theme = working.theme;
  return out;
}

// Both callbacks hold references to the local action and to the state, so they have to run before
// WindowBodyLayout returns. Closing can come from the header, "Fechar" or a save.
SettingsWindowAction showSettingsWindow(SettingsEditorState& state) {
  SettingsWindowAction action;
  WindowSurface surface("quelmira_settings_window");
  WindowBodyLayout(
      [&] {
        if (WindowHeader(icon::Gear, "Configurações Gerais & Motor Rclone", "RCLONE ENGINE SPEC",
                         "Ajuste de tema, concorrência de rede, buffers e conformidade com limites da nuvem", 2))
          action.close = true;
        AppSettings& w = state.working;
        drawThemeCards(w);
        drawPresetCards(w);
        bool changed = drawParameters(w);
        changed |= drawFastList(w);
        // Runs only after a field or the fast-list box changed. A click on the "Personalizado"
        // card is not such a change, so that choice stands even while the numbers still equal
        // another preset's.
        if (changed) detectPreset(w);
        drawGuidance();
        drawFlags(w);
        if (drawUpdates(state)) action.check_for_updates = true;
        Space(8);
      },
      [&] { drawFooter(state, action); }, pt(kFooterHeight), 8);
  return action;
}

}  // namespace quelmira::ui
