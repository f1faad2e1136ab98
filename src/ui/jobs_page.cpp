/*
 * Draws the page of backup jobs from a read-only JobsPageInput and reports what was pressed in a
 * JobsPageAction; it changes no job itself. From the top down come the summary, the notices, the
 * active transfer, the search bar, the cards with the rows of deleted ones among them, the log and
 * the undo panel. JobsPageState carries what must outlive a frame: the search text, the mode
 * filter and the measured heights, which size the next frame's summary and stand in for cards out
 * of view. The search bar comes before the cards, so what is typed or clicked there filters them
 * in the same frame.
 */
#include "ui/jobs_page.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

#include "model/utf8.hpp"
#include "ui/icons.hpp"
#include "ui/job_card.hpp"
#include "ui/live_panel.hpp"
#include "ui/run_texts.hpp"
#include "ui/widgets.hpp"

namespace quelmira::ui {
namespace {

// The cast is needed because plain char may be signed: a UTF-8 byte such as 0xC3 would then be
// negative and pass as less than 0x80.
bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Returns a view into `s`, so it is valid only as long as the text behind it; a text of blanks
// gives an empty view. Only ASCII blanks are removed, and none of them can be part of a multi-byte
// UTF-8 character.
std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Only the haystack is lowered here. The query must already be in lower case, as prepareQuery
// returns it: "fotos" finds "Fotos 2024", but "Fotos" would not.
bool containsLower(std::string_view haystack, std::string_view lowered_query) {
  if (isAscii(haystack)) {
    // common case without allocation
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    const auto it = std::search(haystack.begin(), haystack.end(), lowered_query.begin(), lowered_query.end(),
                                [&](char a, char b) { return lower(a) == b; });
    return it != haystack.end();
  }
  // Comparing bytes is enough once both sides are lowered: in valid UTF-8 a match cannot begin in
  // the middle of a character.
  return toLowerUtf8(haystack).find(lowered_query) != std::string::npos;
}

// A label that takes at most the width left to the innermost frame's edge.
bool fit(std::string_view text, float size, Colour colour, FontStyle style = FontStyle::Regular,
         Elide how = Elide::End) {
  // The width is measured from the cursor, so after SameLine the text gets only what is left to
  // the right of the previous item.
  return FittedLabel(text, size, colour, availableWidth(), how, style);
}

void summaryTitle(const ThemePalette& p, const char* glyph, std::string_view title) {
  const float y0 = ImGui::GetCursorPosY();
  Label(glyph, 18, p.accent);
  ImGui::SameLine(0, pt(6));
  // Moves the smaller title down by half the difference in height, so that it is centred on the
  // glyph: 24 pixels against 14 gives 5.
  setCursorY(y0 + (labelSize(glyph, 18).y - labelSize(title, 10.5f).y) * 0.5f);
  fit(title, 10.5f, p.text_secondary);
  Space(4);
}

// Three cards of equal width and height. A card's height is known only once it is drawn, so each
// takes the tallest height of the previous frame as its minimum; when one grows, the others follow
// a frame later.
void drawSummaryRow(JobsPageState& state, const ThemePalette& p, const JobsPageInput& in) {
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // Two gaps lie between three columns: 1000 pixels with gaps of 8 give 984 / 3 = 328 each.
  // Rounding down keeps the three from exceeding the row.
  const float col_w = std::floor((ImGui::GetContentRegionAvail().x - 2 * spacing) / 3.0f);
  float tallest = 0;
  auto column = [&](auto&& body) {
    FrameStyle fs = cardStyle(p, 10);
    fs.width = col_w;
    fs.min_height = state.summary_height;
    {
      Frame f(fs);
      body();
    }
    tallest = std::max(tallest, lastFrameRect().GetHeight());
  };
  column([&] {
    summaryTitle(p, icon::Database, "ROTINAS REGISTRADAS");
    const std::string count = fmt::format("{}", in.jobs.size());
    const float y0 = ImGui::GetCursorPosY();
    Label(count, 18, p.text_primary, FontStyle::Strong);
    ImGui::SameLine(0, pt(6));
    // Lowers the smaller text until its bottom is one point above that of the large number, so
    // that the two read as one line.
    setCursorY(y0 + labelSize(count, 18, FontStyle::Strong).y - labelSize("/", 12).y - pt(1));
    fit(fmt::format("/ {} ativas", in.jobs.size()), 12, p.text_secondary);
    // Every run of this window counts; `live` is one of them.
    const std::size_t transfers = std::max<std::size_t>(in.live_runs.size(), in.live ? 1 : 0);
    // A run given only as `live` still counts, as max(0, 1) is 1; with two listed runs max(2, 1)
    // stays 2, so `live` is not counted twice.
    if (transfers == 1) {
      fit("● 1 transferência em andamento", 10.5f, p.accent);
    } else if (transfers > 1) {
      fit(fmt::format("● {} transferências em andamento", transfers), 10.5f, p.accent);
    } else {
      fit("Pronto para execução", 10.5f, p.success);
    }
  });
  ImGui::SameLine();
  column([&] {
    summaryTitle(p, icon::Cloud, "ARMAZENAMENTO NUVEM");
    // Tested before the plain empty case: while rclone is being checked, an empty list means that
    // the remotes are not known yet, not that there are none.
    if (in.remotes.empty() && in.rclone_checking) {
      fit("Listando remotos...", 13, p.text_primary, FontStyle::Strong);
      fit("Aguardando o rclone", 10.5f, p.text_muted);
      return;
    }
    if (in.remotes.empty()) {
      fit("Nenhum remoto configurado", 13, p.text_primary, FontStyle::Strong);
      fit("Configure na barra lateral", 10.5f, p.text_muted);
      return;
    }
    // The card has room for one remote's figures, so the first one with a known total is shown and
    // the others are left out.
    const auto it = std::find_if(in.remotes.begin(), in.remotes.end(),
                                 [](const RemoteDisplay& r) { return r.total_text.has_value(); });
    if (it != in.remotes.end()) {
      const float y0 = ImGui::GetCursorPosY();
      const std::string used = it->used_text.value_or("0 B");
      fit(used, 14, p.text_primary, FontStyle::Strong);
      ImGui::SameLine(0, pt(6));
      setCursorY(y0 + labelSize(used, 14, FontStyle::Strong).y - labelSize("de", 11.5f).y);
      fit(fmt::format("de {}", *it->total_text), 11.5f, p.text_secondary);
      fit(fmt::format("● {} • {} livre", it->name, it->free_text.value_or("0 B")), 10.5f, p.success);
    } else if (const auto waiting = std::count_if(in.remotes.begin(), in.remotes.end(),
                                                  [](const RemoteDisplay& r) { return !r.quota_unavailable; });
               waiting > 0) {
      // No remote has a total in this branch, so those whose quota is not marked unavailable are
      // the ones still being waited for.
      Label(icon::ArrowsClockwise, 13, p.accent);
      ImGui::SameLine(0, pt(6));
      fit("Consultando cotas...", 12.5f, p.text_primary, FontStyle::Strong);
      fit(fmt::format("● {} remoto(s) em teste automático", waiting), 10.5f, p.accent);
    } else {
      // Every query has ended and none gave figures.
      Label(icon::Warning, 13, p.caution);
      ImGui::SameLine(0, pt(6));
      fit("Cota indisponível", 12.5f, p.text_primary, FontStyle::Strong);
      fit(in.remotes.size() == 1 ? fmt::format("● {} não informa a cota", in.remotes.front().name)
                                 : fmt::format("● {} remotos não informam a cota", in.remotes.size()),
          10.5f, p.caution);
    }
  });
  ImGui::SameLine();
  column([&] {
    summaryTitle(p, icon::Cpu, "NÚCLEO DO RCLONE");
    // A known rclone takes precedence over a check in progress, so its version stays on screen
    // while the check runs.
    if (in.rclone) {
      fit(fmt::format("rclone {}", in.rclone->version), 14, p.text_primary, FontStyle::Strong);
      fit(in.rclone->packaged ? "● Executável empacotado" : "● Executável do sistema", 10.5f, p.success);
    } else if (in.rclone_checking) {
      fit("Verificando...", 14, p.text_primary, FontStyle::Strong);
      fit("● Procurando o rclone e seus remotos", 10.5f, p.accent);
    } else {
      fit("Não detectado", 14, p.caution, FontStyle::Strong);
      fit("Modo simulação ativo", 10.5f, p.caution);
    }
  });
  state.summary_height = tallest;
}

// The notice that jobs.json was found unreadable, until dismissed.
void drawJobsFileNotice(const ThemePalette& p, const JobsFileNotice& notice, JobsPageAction& action) {
  TestScope scope("jobs_file_notice");
  const FrameStyle fs{.fill = p.bg_card,
                      .stroke = p.caution,
                      .rounding = 8,
                      .margin = Margin::all(10),
                      .fill_width = true};
  Frame f(fs);
  const float y0 = ImGui::GetCursorPosY();
  // The close button is drawn last, but its width is needed now so that the texts stop short of
  // it.
  const float close_w = plainButtonWidth("✕", 12, true);
  const float right = rightEdge() - close_w - pt(8);
  Label(icon::Warning, 16, p.caution);
  ImGui::SameLine(0, pt(8));
  ImGui::BeginGroup();
  const float width = std::max(1.0f, right - ImGui::GetCursorScreenPos().x);
  FittedLabel("O arquivo de rotinas (jobs.json) não pôde ser lido", 12.5f, p.text_primary, width, Elide::End,
              FontStyle::Strong);
  // The wrap position is relative to the window while `right` is a screen position, hence the
  // subtraction.
  ImGui::PushTextWrapPos(right - ImGui::GetWindowPos().x);
  ImGui::PushFont(currentFonts().get(FontStyle::Regular, 11.5f));
  ImGui::PushStyleColor(ImGuiCol_Text, p.text_secondary.imgui());
  // kept_as_is is decided first, then whether a copy exists. The two texts that end in a colon are
  // those with a copy_path, which is drawn below them, so the conditions here and there must stay
  // in step.
  const char* text =
      notice.kept_as_is
          ? (notice.copy_path ? "Ele foi mantido como está; enquanto não puder ser lido, o resultado de cada execução "
                                "fica só no histórico. Uma cópia do conteúdo foi guardada em:"
                              : "Ele foi mantido como está; enquanto não puder ser lido, o resultado de cada execução "
                                "fica só no histórico.")
      : notice.copy_path ? "As rotinas de exemplo foram carregadas no lugar dele. O conteúdo anterior foi guardado em:"
                         : "Não foi possível guardar uma cópia dele: o arquivo foi mantido como está, e as rotinas de "
                           "exemplo são mostradas em seu lugar.";
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
  ImGui::PopFont();
  ImGui::PopTextWrapPos();
  if (notice.copy_path) FittedLabel(*notice.copy_path, 11, p.text_primary, width, Elide::Middle, FontStyle::Mono);
  ImGui::EndGroup();
  ImGui::SameLine();
  // Back to the top right corner of the notice: x is counted from the right edge, and y is the one
  // noted before the texts were drawn.
  ImGui::SetCursorScreenPos(ImVec2(rightEdge() - close_w, ImGui::GetCursorScreenPos().y));
  setCursorY(y0);
  if (PlainButton("✕", 12, p.text_secondary, true, "Dispensar aviso", "dismiss_notice")) action.dismiss_notice = true;
}

// Shared by the code that measures "Desfazer" and the code that draws it. With two different
// looks, the width reserved beside the text would no longer match the button.
ButtonLook undoLook(const ThemePalette& p) {
  ButtonLook undo;
  undo.text_size = 12;
  undo.style = FontStyle::Strong;
  undo.text = p.accent;
  undo.stroke = p.accent;
  undo.padding = ImVec2(10, 3);
  return undo;
}

// The deletion's line at the cursor's height: the trash glyph, `text`
// (`text_w` wide at most) and "Desfazer", all centred on the button.
void drawDeletedLine(const ThemePalette& p, const std::string& text, float text_w, Colour text_colour,
                     JobsPageAction& action) {
  const ButtonLook undo = undoLook(p);
  const ImVec2 button = styledButtonSize("Desfazer", undo);
  const float y0 = ImGui::GetCursorPosY();
  // The button is the tallest item of the line, so the glyph and the text are lowered to its
  // middle; the height of a line is measured on a single letter. The cursor goes back to y0 before
  // the button is drawn.
  setCursorY(y0 + (button.y - labelSize("R", 12.5f).y) * 0.5f);
  Label(icon::Trash, 13, p.text_secondary);
  ImGui::SameLine(0, pt(8));
  FittedLabel(text, 12.5f, text_colour, text_w);
  ImGui::SameLine(0, pt(8));
  setCursorY(y0);
  if (StyledButton("Desfazer", undo, "Devolve a rotina ao seu lugar na lista")) action.undo_delete = true;
}

// The place of a card just deleted: its height, with the notice's text on
// the left (and "Desfazer" after it on the latest deletion's row), nothing
// where the card's buttons were.
void drawDeletedRow(const ThemePalette& p, const DeletedPlace& place, JobsPageAction& action) {
  TestScope scope("deleted_job_row");
  const ImVec2 button = styledButtonSize("Desfazer", undoLook(p));
  FrameStyle style = cardStyle(p, 12);
  style.fill = p.bg_elevated;
  // The row takes at least the height of the card it replaces, so the cards below stay where they
  // are. The height is kept in points and converted here, so it still fits after a change of
  // scale.
  style.min_height = pt(place.card_height);
  Frame f(style);
  // The 12 points taken off twice are the margin given to cardStyle above, and the two must agree.
  // At scale 1, a card of 92 has 68 inside, and a button of 24 starts 22 lower; a card too low for
  // the button gets no offset.
  const float inner_h = pt(place.card_height) - 2 * pt(12);
  setCursorY(ImGui::GetCursorPosY() + std::max(0.0f, std::round((inner_h - button.y) * 0.5f)));
  const std::string text = deletedJobText(place.job_name);
  // The text takes its natural width unless that would push into the button. The 40 points taken
  // off leave room for the glyph and the gaps, and the text is never given less than 40.
  const float text_w = std::min(labelSize(text, 12.5f).x, std::max(pt(40), f.innerWidth() - button.x - pt(40)));
  if (place.undoable) {
    drawDeletedLine(p, text, text_w, p.text_secondary, action);
  } else {
    // Uses the button's height although no button is drawn, so that the text sits at the same
    // height as in a row that has one.
    setCursorY(ImGui::GetCursorPosY() + (button.y - labelSize("R", 12.5f).y) * 0.5f);
    Label(icon::Trash, 13, p.text_secondary);
    ImGui::SameLine(0, pt(8));
    FittedLabel(text, 12.5f, p.text_muted, text_w);
  }
}

// The notice of a job just deleted, with the button that puts it back: a
// small panel over the bottom of the page, so that the cards keep their
// places (once the pointer is off the deleted cards' rows and the cards
// after them, the cards close up).
void drawDeletedNotice(const ThemePalette& p, const DeletedJobNotice& notice, JobsPageAction& action) {
  const ButtonLook undo = undoLook(p);
  const ImVec2 button = styledButtonSize("Desfazer", undo);
  // Read before Begin, while the page is still the current window; inside the panel these calls
  // would describe the panel.
  const ImVec2 page_pos = ImGui::GetWindowPos(), page_size = ImGui::GetWindowSize();
  const ImVec2 padding = pt(ImVec2(14, 8));
  const float glyph_w = labelSize(icon::Trash, 13).x + pt(8);
  const std::string text = deletedJobText(notice.job_name);
  // What the text may take once margins, glyph, gap and button are paid for. At scale 1, a page
  // 800 wide with a 21-wide glyph part and a 70-wide button gives 736 - 28 - 21 - 8 - 70 = 609;
  // longer texts are cut.
  const float room = std::max(pt(120), page_size.x - pt(64)) - 2 * padding.x - glyph_w - pt(8) - button.x;
  const float text_w = std::min(labelSize(text, 12.5f).x, room);
  const ImVec2 size(2 * padding.x + glyph_w + text_w + pt(8) + button.x, 2 * padding.y + button.y);
  // The pivot (0.5, 1) makes the position the middle of the panel's bottom edge, 16 points above
  // the bottom of the page. It is set in each frame, so the panel follows when the page moves or
  // changes size.
  ImGui::SetNextWindowPos(ImVec2(page_pos.x + page_size.x * 0.5f, page_pos.y + page_size.y - pt(16)), ImGuiCond_Always,
                          ImVec2(0.5f, 1.0f));
  ImGui::SetNextWindowSize(size);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, p.bg_elevated.imgui());
  ImGui::PushStyleColor(ImGuiCol_Border, p.border.imgui());
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, pt(8));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, linePixels());
  // NoFocusOnAppearing leaves the keyboard where it was, so someone typing in the search field is
  // not interrupted. The styles pushed above are read by Begin and can be popped right after it,
  // before they reach the content.
  ImGui::Begin("##deleted_job_notice", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoFocusOnAppearing);
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
  {
    TestScope scope("deleted_job_notice");
    drawDeletedLine(p, text, text_w, p.text_primary, action);
  }
  // End has to be called whatever Begin returned.
  ImGui::End();
}

// Items of one row that go on to the next line when the row is full,
// `gap` points apart.
class FlowRow {
 public:
  // Remembers the cursor's x as the left edge for wrapped lines, so the object has to be created
  // when the cursor is at the start of the row.
  explicit FlowRow(float gap) : gap_(pt(gap)), left_(ImGui::GetCursorScreenPos().x) {}
  // Call before drawing an item `width` wide.
  void next(float width) {
    // The first item is never wrapped, however wide. Later ones are tried on the same line first:
    // with a right edge at 400, a gap of 18 and items of 150, the second ends at 318, while the
    // third would end at 486 and moves to the next line.
    if (!first_) {
      ImGui::SameLine(0, gap_);
      if (ImGui::GetCursorScreenPos().x + width > rightEdge()) {
        ImGui::NewLine();
        ImGui::SetCursorScreenPos(ImVec2(left_, ImGui::GetCursorScreenPos().y));
      }
    }
    first_ = false;
  }

 private:
  float gap_;
  float left_;
  bool first_ = true;
};

// Shows a single run, although its button asks for all of them to be stopped through cancel_all.
// The button is measured before the title is drawn, so that a long job name is cut before it
// reaches the button.
void drawActiveTransfer(const ThemePalette& p, const LiveDisplay& live, JobsPageAction& action) {
  const FrameStyle fs{.fill = p.is_dark ? Colour::rgb(0x121C2A) : Colour::rgb(0xEBF5FF),
                      .stroke = p.accent,
                      .stroke_width = 1.5f,
                      .rounding = 8,
                      .margin = Margin::all(12),
                      .fill_width = true};
  Frame f(fs);
  const float y0 = ImGui::GetCursorPosY();
  const std::string stop = iconLabel(icon::Stop, "Interromper Todos os Backups");
  const ButtonLook look = stopLook(11.5f);
  const ImVec2 bs = styledButtonSize(stop, look);
  Label(icon::Transfer, 20, p.accent);
  ImGui::SameLine(0, pt(8));
  ImGui::BeginGroup();
  const float title_w = rightEdge() - bs.x - pt(12) - ImGui::GetCursorScreenPos().x;
  FittedLabel(fmt::format("{}: {}", live.restore ? "Restauração Ativa" : "Transferência Ativa", live.job_name), 14, p.text_primary, title_w, Elide::End,
              FontStyle::Strong);
  Label(percentText(live.fraction), 12.5f, p.text_secondary);
  ImGui::EndGroup();
  alignRight(bs.x);
  setCursorY(y0);
  if (StyledButton(stop, look, "Cancela e finaliza imediatamente todos os processos de backup")) {
    action.cancel_all = true;
  }
  Space(6);
  // The track in palette colours: the toolkit's own is white on the light
  // panel and blue-grey on the dark one.
  ImGui::PushStyleColor(ImGuiCol_PlotHistogram, p.accent.imgui());
  ImGui::PushStyleColor(ImGuiCol_FrameBg, (p.is_dark ? p.bg_inset : p.border).imgui());
  // The fraction is clamped because it comes from outside. The empty overlay text keeps ImGui from
  // writing its own percentage on the bar, as the value is already given above.
  ImGui::ProgressBar(std::clamp(live.fraction, 0.0f, 1.0f), ImVec2(f.innerWidth(), 0), "");
  ImGui::PopStyleColor(2);
  Space(4);
  FlowRow row(18);
  for (const std::string& text : {fmt::format("{} Transferência: {}", icon::ChartBar, live.transferred_text),
                                  fmt::format("{} Velocidade: {}", icon::Gauge, live.speed_text),
                                  fmt::format("{} Restante: {}", icon::Clock, live.eta_text)}) {
    // `fit` cuts a text that is wider than the panel, so the width announced to the row is limited
    // in the same way.
    row.next(std::min(labelSize(text, 11.5f).x, f.innerWidth()));
    fit(text, 11.5f, p.text_secondary);
  }
  if (auto stalled = stalledNotice(live.stalled_seconds)) {
    Space(2);
    fit(iconLabel(icon::Warning, *stalled), 11.5f, p.warning, FontStyle::Strong);
  }
}

// The size, rounding and padding used both to measure the chips for the layout and to draw them;
// filterChip adds only the colours of the chip's state.
ButtonLook filterChipLook() {
  ButtonLook look;
  look.text_size = 11.5f;
  look.rounding = 12;
  look.padding = ImVec2(10, 4);
  return look;
}

bool filterChip(std::string_view text, bool selected, const ThemePalette& p) {
  ButtonLook look = filterChipLook();
  look.text = selected ? fixed::white : p.text_secondary;
  if (selected) look.fill = p.accent;
  look.stroke = selected ? p.accent : p.border;
  return StyledButton(text, look);
}

// Widths the search bar is laid out with, in points.
constexpr float kSearchRowHeight = 28;
constexpr float kSearchFieldWidest = 260;
// Below this width the field no longer shares its row with the chips, and they move to a second
// row.
constexpr float kSearchFieldNarrowest = 170;

// Adds up the widths of all the parts before drawing, because the choice between one row and two
// decides the width of the field, which is drawn first.
void drawSearchBar(JobsPageState& state, const ThemePalette& p, const JobsPageInput& in, JobsPageAction& action) {
  std::size_t copies = 0, syncs = 0;
  // Any mode other than Copy is counted as a synchronization, so a third mode would need a counter
  // and a chip of its own.
  for (const auto& j : in.jobs) (j.mode == BackupMode::Copy ? copies : syncs)++;
  struct Chip {
    ModeFilter filter;
    std::string text;
  };
  // The counts cover all jobs, whatever is typed in the search field.
  const Chip chips[] = {{ModeFilter::All, fmt::format("Todas ({})", in.jobs.size())},
                        {ModeFilter::Copy, fmt::format("Cópia ({})", copies)},
                        {ModeFilter::Sync, fmt::format("Sincronização ({})", syncs)}};
  const float chip_gap = pt(8);
  float chips_w = 0;
  // One gap is counted per chip, the first included, because that one separates the chips from the
  // field and its clear button.
  for (const Chip& c : chips) chips_w += chip_gap + styledButtonSize(c.text, filterChipLook()).x;

  const std::string new_text = iconLabel(icon::Plus, "Nova Rotina");
  ButtonLook new_look;
  new_look.text_size = 12.5f;
  new_look.text = fixed::white;
  new_look.fill = p.accent;
  new_look.rounding = 6;
  new_look.padding = ImVec2(12, 6);
  new_look.min_size = ImVec2(0, kSearchRowHeight);
  const float new_w = styledButtonSize(new_text, new_look).x;

  // The clear button's place is kept while the field is empty, so that
  // nothing moves when typing starts.
  const float icon_w = labelSize(icon::MagnifyingGlass, 14).x + pt(6);
  const float clear_w = pt(4) + plainButtonWidth("✕", 12, true);
  const float avail = availableWidth();
  const float fixed_w = icon_w + clear_w + chips_w + pt(12) + new_w;
  // One row when the field can keep a useful width beside the chips;
  // else the chips go to a second row.
  const bool one_row = avail - fixed_w >= pt(kSearchFieldNarrowest);
  // At scale 1, with fixed_w 650, a width of 1000 leaves 350 and the field takes its maximum of
  // 260. A width of 800 leaves only 150, less than 170, so the chips move down and the field fills
  // the first row up to the new-job button.
  const float field_w =
      one_row ? std::min(pt(kSearchFieldWidest), avail - fixed_w) : std::max(1.0f, avail - icon_w - clear_w - pt(12) - new_w);

  const float y0 = ImGui::GetCursorPosY();
  setCursorY(y0 + (pt(kSearchRowHeight) - labelSize(icon::MagnifyingGlass, 14).y) * 0.5f);
  Label(icon::MagnifyingGlass, 14, p.text_secondary);
  ImGui::SameLine(0, pt(6));
  setCursorY(y0);
  // Ctrl+F puts the cursor in the field from anywhere on the page (not
  // from a modal over it).
  if (ImGui::GetIO().KeyCtrl && letterPressed('F') && !ModalOpen()) {
    // Gives the focus to the next widget submitted, so nothing may be drawn between this and the
    // search field.
    ImGui::SetKeyboardFocusHere();
  }
  ImGui::SetNextItemWidth(field_w);
  ImGui::PushFont(currentFonts().get(FontStyle::Regular, 12.5f));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, pt(ImVec2(8, 6)));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, pt(6));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, p.bg_card.imgui());
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, p.bg_card.imgui());
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, p.bg_card.imgui());
  ImGui::PushStyleColor(ImGuiCol_Text, p.text_primary.imgui());
  // ImGui draws the hint of an empty field in the TextDisabled colour.
  ImGui::PushStyleColor(ImGuiCol_TextDisabled, p.text_muted.imgui());
  ImGui::InputTextWithHint("##job_search", "Buscar rotinas por nome ou caminho...", &state.search_text);
  noteItem("job_search");
  // Escape in the field empties it (the toolkit would only undo the edit).
  if ((ImGui::IsItemActive() || ImGui::IsItemDeactivated()) &&
      ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
    // The field gives up its active state in the very frame Escape is pressed, which is why the
    // condition also accepts an item that was just deactivated.
    state.search_text.clear();
  }
  ImGui::PopStyleColor(5);
  ImGui::PopStyleVar(2);
  ImGui::PopFont();
  if (!state.search_text.empty()) {
    ImGui::SameLine(0, pt(4));
    setCursorY(y0 + pt(2));
    if (PlainButton("✕", 12, p.text_secondary, true, "Limpar busca")) state.search_text.clear();
  }
  // The new-job button belongs to the first row in both layouts. With two rows it has to be drawn
  // before the chips move the cursor down; with one row it follows them.
  const auto drawNew = [&] {
    alignRight(new_w);
    setCursorY(y0);
    if (StyledButton(new_text, new_look)) action.new_job = true;
  };
  if (!one_row) drawNew();
  const float chips_y = one_row ? y0 : ImGui::GetCursorPosY();
  bool first_chip = true;
  for (const Chip& c : chips) {
    if (!first_chip) {
      ImGui::SameLine(0, chip_gap);
    } else if (one_row) {
      // With an empty field there is no clear button, so its kept width is added to the gap;
      // otherwise the gap starts after the button. The chips begin at the same x in both cases.
      ImGui::SameLine(0, state.search_text.empty() ? clear_w + chip_gap : chip_gap);
    }
    first_chip = false;
    setCursorY(chips_y + pt(2));
    // The cards are drawn after this bar, so a click on a chip filters the list in the same frame.
    if (filterChip(c.text, state.mode_filter == c.filter, p)) state.mode_filter = c.filter;
  }
  if (one_row) drawNew();
}

// The cases are tested in order: jobs that are merely filtered out, then a check still in
// progress, and only then the invitation to create a first job, so that the invitation does not
// appear before the check is over.
void drawEmptyState(const ThemePalette& p, bool any_jobs, bool checking, JobsPageAction& action) {
  Space(20);
  auto centred = [&](std::string_view text, float size, Colour c) {
    const float w = labelSize(text, size).x;
    // Centres the text in the content region: 300 in a region of 800 starts at 250. A text too
    // wide to centre starts at the cursor and not to the left of it.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), (ImGui::GetWindowContentRegionMax().x +
                                                           ImGui::GetWindowContentRegionMin().x - w) * 0.5f));
    Label(text, size, c);
  };
  centred(icon::Database, 36, p.text_muted);
  Space(6);
  if (any_jobs) {
    centred("Nenhuma rotina corresponde aos filtros atuais.", 13, p.text_secondary);
    return;
  }
  if (checking) {
    // A first start writes its sample jobs once the remotes are listed.
    centred("Verificando o rclone e os remotos configurados...", 13, p.text_secondary);
    Space(20);
    return;
  }
  centred("Nenhuma rotina de backup cadastrada ainda.", 14, p.text_primary);
  centred("Crie sua primeira rotina para enviar arquivos em nuvem com segurança.", 12, p.text_secondary);
  Space(8);
  ButtonLook look;
  look.text_size = 12.5f;
  look.text = fixed::white;
  look.fill = p.accent;
  look.rounding = 6;
  look.padding = ImVec2(14, 7);
  const std::string text = iconLabel(icon::Plus, "Criar Primeira Rotina");
  const float w = styledButtonSize(text, look).x;
  ImGui::SetCursorPosX(
      (ImGui::GetWindowContentRegionMax().x + ImGui::GetWindowContentRegionMin().x - w) * 0.5f);
  if (StyledButton(text, look)) action.new_job = true;
  Space(20);
}

}  // namespace

// Trims and lowers the text once per frame for all the cards: "  Fotos " becomes "fotos", and a
// text of blanks becomes the empty query that matches all jobs.
std::string prepareQuery(std::string_view search_text) { return toLowerUtf8(trim(search_text)); }

// A job has to pass both the mode filter and the query, which must come from prepareQuery. Each
// field is searched on its own, so a match cannot run from the end of one into the next.
bool jobMatches(const BackupJob& job, ModeFilter filter, std::string_view query) {
  if (filter == ModeFilter::Copy && job.mode != BackupMode::Copy) return false;
  if (filter == ModeFilter::Sync && job.mode != BackupMode::Sync) return false;
  if (query.empty()) return true;
  return containsLower(job.name, query) || containsLower(job.source_path, query) ||
         containsLower(job.remote_path, query) || containsLower(job.remote_name, query);
}

JobsPageAction drawJobsPage(JobsPageState& state, const ThemePalette& p, const JobsPageInput& in) {
  // Starts empty in each frame, so a request is reported only in the frame of the click and the
  // caller has to act on it then.
  JobsPageAction action;
  drawSummaryRow(state, p, in);
  Space(14);
  if (in.notice) {
    drawJobsFileNotice(p, *in.notice, action);
    Space(14);
  }

  // This window's run, else one another process reports.
  if (const LiveDisplay* shown = in.live ? in.live : in.elsewhere.empty() ? nullptr : &in.elsewhere.front()) {
    drawActiveTransfer(p, *shown, action);
    Space(14);
  }
  drawSearchBar(state, p, in, action);
  Space(8);

  const std::string query = prepareQuery(state.search_text);
  // ImGui's highlight flag tells whether the keyboard is being used to move around; it widens the
  // range of cards drawn below.
  const bool keyboard = !ImGui::GetCurrentContext()->NavDisableHighlight;
  const float widest_status = widestStatusWidth();
  bool any = false;
  // The deleted cards' rows, each before the card that followed it; from
  // the top of the first to the end of the list, nothing may move while
  // the pointer is there.
  std::vector<bool> placed(in.deleted_places.size(), false);
  std::optional<ImRect> kept;
  // With an id, draws the rows that stood before that card; with null, those still left, such as a
  // deleted last card or one whose follower is no longer in the list. `placed` makes sure that
  // none is drawn twice.
  const auto deletedRows = [&](const std::string* before) {
    for (std::size_t i = 0; i < in.deleted_places.size(); ++i) {
      if (placed[i] || (before && in.deleted_places[i].next_id != *before)) continue;
      placed[i] = true;
      if (any) Space(4);
      any = true;
      drawDeletedRow(p, in.deleted_places[i], action);
      if (!kept) kept = lastFrameRect();
    }
  };
  for (const BackupJob& job : in.jobs) {
    // Comes before the filter test, so a deleted row keeps its place even when the card after it
    // is filtered out.
    deletedRows(&job.id);
    if (!jobMatches(job, state.mode_filter, query)) continue;
    if (any) Space(4);
    any = true;
    // Cards out of view are stood in for by their measured height. While
    // the keyboard is in use, the cards next to the view are drawn too, so
    // that Tab and the arrows can move on to them.
    const bool sample = std::find(in.sample_ids.begin(), in.sample_ids.end(), job.id) != in.sample_ids.end();
    const AutomaticRunDisplay* automatic = nullptr;
    // Looked up only for a job that is set to run automatically, so an entry left in the map for
    // another job is not shown.
    if (in.automatic && job.run_automatically) {
      const auto found = in.automatic->find(job.id);
      if (found != in.automatic->end()) automatic = &found->second;
    }
    // Cards are grouped by how many optional parts they have: 0 for none, 1 for either a last run
    // or an automatic status, 2 for both. A sample's last run does not count. The index selects
    // the height remembered for that kind of card.
    const int variant = (job.last_run && !sample ? 1 : 0) + (automatic ? 1 : 0);
    const float h = std::round(pt(state.card_height[variant]));
    const float reach = keyboard ? h + pt(4) : 0;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // A kind of card not measured yet has height 0 and is always drawn. At scale 1, with the
    // keyboard in use and h = 100, reach is 104: a card from -190 to -90 is tested as -294 to 14,
    // so it is drawn although it lies just above a view that starts at 0.
    if (h > 0 && !ImGui::IsRectVisible(ImVec2(at.x, at.y - reach), ImVec2(at.x + 1, at.y + h + reach))) {
      // Takes up the card's height so that the scroll range and the cards below stay in place.
      ImGui::Dummy(ImVec2(1, h));
      continue;
    }
    // The first match wins: `live`, then the runs of this window, then those reported by other
    // processes.
    const LiveDisplay* live = in.live && in.live->job_id == job.id ? in.live : nullptr;
    for (std::span<const LiveDisplay> runs : {in.live_runs, in.elsewhere}) {
      for (const LiveDisplay& other : runs) {
        if (!live && other.job_id == job.id) live = &other;
      }
    }
    // Stays null both when there is no history at all and when this job has no entry in it.
    const std::vector<RunRecord>* runs = nullptr;
    if (in.history) {
      const auto found = in.history->find(job.id);
      if (found != in.history->end()) runs = &found->second;
    }
    const JobCardAction pressed = drawJobCard(p, job, live, runs, sample, widest_status, automatic);
    if (pressed.run) action.run = job.id;
    if (pressed.edit) action.edit = job.id;
    if (pressed.delete_job) action.delete_job = job.id;
    if (pressed.cancel) action.cancel = job.id;
    if (pressed.preview) action.preview = job.id;
    if (pressed.restore) action.restore = job.id;
    if (pressed.reactivate) action.reactivate = job.id;
    // Has to be read right after the card, before another frame replaces the last rectangle. It is
    // stored in points, so it survives a change of scale.
    state.card_height[variant] = lastFrameRect().GetHeight() / pointScale();
    // Sent along with the request so that the row that replaces the card can be given the same
    // height.
    if (action.delete_job == job.id) action.deleted_card_height = state.card_height[variant];
  }
  deletedRows(nullptr);
  // The guarded area runs from the top of the first deleted row to the end of the list. The last
  // argument turns clipping off, so the parts scrolled out of view belong to it too. Without
  // deleted rows nothing is reported.
  if (kept && !ImGui::IsMouseHoveringRect(kept->Min, ImVec2(kept->Max.x, ImGui::GetCursorScreenPos().y), false))
    action.deleted_rows_left = true;
  // A deleted row also sets `any`, so deleting the only job shows its row and not the empty page.
  if (!any) drawEmptyState(p, !in.jobs.empty(), in.rclone_checking, action);
  if (!in.log.empty()) drawLivePanel(p, in.log);
  Space(20);
  if (in.deleted) drawDeletedNotice(p, *in.deleted, action);
  return action;
}

}  // namespace quelmira::ui
