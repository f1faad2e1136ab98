/*
 * Draws the jobs page, the live log panel and the logs page with Dear ImGui, redoing the layout
 * from its input each frame. drawJobsPage goes from the summary boxes to the search bar, then
 * through the jobs that pass the filter, and hands each visible one to drawJobCard. Nothing is
 * carried out here: clicks are noted in a JobsPageAction that the caller gets back. What lasts
 * between frames is the search text, the filter and some measured heights, which even out the
 * summary boxes and stand in for cards out of view. Widths are measured before drawing, so
 * measuring and drawing must use the same looks and text sizes.
 */
#include "ui/jobs_view.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

#include "model/datetime.hpp"
#include "model/utf8.hpp"
#include "rclone/process.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"

namespace quelmira::ui {
namespace {

// Fixed instead of taken from the palette, so a stop button has the same red in the light and the
// dark theme.
constexpr Colour kStopFill = Colour::rgb(0xB91C1C);
constexpr Colour kStopStroke = Colour::rgb(0xEF4444);

bool isAscii(std::string_view s) {
  // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
  // pass the test. Empty text counts as ASCII.
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Returns a view into the caller's text, so that text must outlive the result. Text made only of
// blanks gives an empty view.
std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The query must be lower case already, since only the haystack is folded here. An empty query is
// found in any text.
bool containsLower(std::string_view haystack, std::string_view lowered_query) {
  if (isAscii(haystack)) {
    // common case without allocation
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    // std::search passes the haystack's character first, so `lower` is applied to that side alone.
    // 'R' (82) becomes 'r' (114) and is compared with the query's byte as it stands.
    const auto it = std::search(haystack.begin(), haystack.end(), lowered_query.begin(), lowered_query.end(),
                                [&](char a, char b) { return lower(a) == b; });
    return it != haystack.end();
  }
  // Accented letters take more than one byte, so the whole text is lowered as UTF-8, at the cost
  // of a new string.
  return toLowerUtf8(haystack).find(lowered_query) != std::string::npos;
}

// Goes from the instant to this machine's local time, whereas runSummaryLine and nextRunText print
// the DateTime's own civil fields.
std::string lastRunText(const DateTime& when) {
  const CivilTime t = toLocal(when.instant).civil();
  return fmt::format("Última execução: {:02}/{:02}/{:04} às {:02}:{:02}", t.day, t.month, t.year, t.hour, t.minute);
}

// The base look of summary boxes, job cards and deleted rows. `margin` is in points;
// drawDeletedRow subtracts the same 12 points that it passes here, so the two numbers must change
// together.
FrameStyle cardStyle(const ThemePalette& p, float margin) {
  const FrameStyle fs{.fill = p.bg_card,
                      .stroke = p.border,
                      .rounding = 8,
                      .margin = Margin::all(margin),
                      .fill_width = true};
  return fs;
}

// Also the starting point of a card's run button, which changes just the colours, so both buttons
// keep one text size and padding.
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

// A label that takes at most the width left to the innermost frame's edge.
bool fit(std::string_view text, float size, Colour colour, FontStyle style = FontStyle::Regular,
         Elide how = Elide::End) {
  return FittedLabel(text, size, colour, availableWidth(), how, style);
}

// The title is smaller than its glyph and is moved down by half the difference in height: beside a
// glyph 20 pixels high, a title of 12 starts 4 pixels lower. `fit` then shortens it to the width
// left in the box.
void summaryTitle(const ThemePalette& p, const char* glyph, std::string_view title) {
  const float y0 = ImGui::GetCursorPosY();
  Label(glyph, 18, p.accent);
  ImGui::SameLine(0, pt(6));
  setCursorY(y0 + (labelSize(glyph, 18).y - labelSize(title, 10.5f).y) * 0.5f);
  fit(title, 10.5f, p.text_secondary);
  Space(4);
}

void drawSummaryRow(JobsPageState& state, const ThemePalette& p, const JobsPageInput& in) {
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // Two gaps separate three columns: 920 pixels with gaps of 10 give (920 - 20) / 3 = 300 each.
  // Rounding down keeps the three from adding up to more than the row.
  const float col_w = std::floor((ImGui::GetContentRegionAvail().x - 2 * spacing) / 3.0f);
  float tallest = 0;
  auto column = [&](auto&& body) {
    FrameStyle fs = cardStyle(p, 10);
    fs.width = col_w;
    // The tallest box of the last frame sets the least height of all three. On the first frame it
    // is 0, so each box has its own height until the next one.
    fs.min_height = state.summary_height;
    {
      // The inner block ends the Frame before lastFrameRect is read; without it the measured
      // rectangle would not be this column's.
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
    // Lowers the small text so that it ends a point above the bottom of the large count's line,
    // which brings the two sizes near a common baseline.
    setCursorY(y0 + labelSize(count, 18, FontStyle::Strong).y - labelSize("/", 12).y - pt(1));
    fit(fmt::format("/ {} ativas", in.jobs.size()), 12, p.text_secondary);
    if (in.live) {
      fit("● 1 transferência em andamento", 10.5f, p.accent);
    } else {
      fit("Pronto para execução", 10.5f, p.success);
    }
  });
  ImGui::SameLine();
  column([&] {
    summaryTitle(p, icon::Cloud, "ARMAZENAMENTO NUVEM");
    // An empty list means two things: before rclone has answered, nothing is known yet;
    // afterwards, no remote is configured. The waiting case therefore has to be tested first.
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
    // The box has room for one remote, so the first with a known total is shown, even when others
    // have figures too.
    const auto it = std::find_if(in.remotes.begin(), in.remotes.end(),
                                 [](const RemoteView& r) { return r.total_text.has_value(); });
    if (it != in.remotes.end()) {
      const float y0 = ImGui::GetCursorPosY();
      const std::string used = it->used_text.value_or("0 B");
      fit(used, 14, p.text_primary, FontStyle::Strong);
      ImGui::SameLine(0, pt(6));
      setCursorY(y0 + labelSize(used, 14, FontStyle::Strong).y - labelSize("de", 11.5f).y);
      fit(fmt::format("de {}", *it->total_text), 11.5f, p.text_secondary);
      // Reached without a break only for a remote with a total. In the branch after it no remote
      // has one, so each that is not marked quota_unavailable is still being waited for and is
      // counted.
      fit(fmt::format("● {} • {} livre", it->name, it->free_text.value_or("0 B")), 10.5f, p.success);
    } else if (const auto waiting = std::count_if(in.remotes.begin(), in.remotes.end(),
                                                  [](const RemoteView& r) { return !r.quota_unavailable; });
               waiting > 0) {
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
    // A detected rclone is shown even if a look-up is still running; "Não detectado" needs both no
    // result and no look-up under way.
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
  // Written after the last column, so that all three were drawn with the same least height in this
  // frame.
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
  const float close_w = plainButtonWidth("✕", 12, true);
  // The text's right limit in screen coordinates. The close button is drawn last but its width is
  // set aside here, so the text never runs under it.
  const float right = rightEdge() - close_w - pt(8);
  Label(icon::Warning, 16, p.caution);
  ImGui::SameLine(0, pt(8));
  ImGui::BeginGroup();
  // On a very narrow page the difference can reach zero or less; a width of at least 1 keeps
  // FittedLabel's input positive.
  const float width = std::max(1.0f, right - ImGui::GetCursorScreenPos().x);
  FittedLabel("O arquivo de rotinas (jobs.json) não pôde ser lido", 12.5f, p.text_primary, width, Elide::End,
              FontStyle::Strong);
  // ImGui takes the wrap position relative to the window, while `right` is a screen position,
  // hence the subtraction.
  ImGui::PushTextWrapPos(right - ImGui::GetWindowPos().x);
  ImGui::PushFont(currentFonts().get(FontStyle::Regular, 11.5f));
  ImGui::PushStyleColor(ImGuiCol_Text, p.text_secondary.imgui());
  // Four cases from two facts. With kept_as_is the file stays in place and results go to the
  // history alone, with or without a copy. Otherwise the sample jobs are shown, and copy_path
  // tells whether the old content was stored elsewhere or the file itself was left as it was.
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
  // Shortened in the middle, so that both the start of the path and the file's name remain
  // readable.
  if (notice.copy_path) FittedLabel(*notice.copy_path, 11, p.text_primary, width, Elide::Middle, FontStyle::Mono);
  ImGui::EndGroup();
  ImGui::SameLine();
  // The group has moved the cursor past the text, so the button is put at the right edge and then
  // back at the notice's first line.
  ImGui::SetCursorScreenPos(ImVec2(rightEdge() - close_w, ImGui::GetCursorScreenPos().y));
  setCursorY(y0);
  if (PlainButton("✕", 12, p.text_secondary, true, "Dispensar aviso", "dismiss_notice")) action.dismiss_notice = true;
}

// One look for measuring and drawing: the callers reserve room with styledButtonSize before
// drawDeletedLine draws the button, and the two would disagree if the looks differed.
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
  // "R" merely stands for a line of this text size. The smaller text is moved down by half of what
  // the button is taller, and the cursor returns to y0 before the button is drawn.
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
  // card_height is in points, as drawJobsPage reports it in deleted_card_height, so the row still
  // fits if the display scale has changed since the deletion.
  style.min_height = pt(place.card_height);
  Frame f(style);
  // What the two 12-point margins leave. A card of 84 points at scale 1 leaves 60, and a button 24
  // high is then moved down by 18. On a card lower than the button the shift is held at 0.
  const float inner_h = pt(place.card_height) - 2 * pt(12);
  setCursorY(ImGui::GetCursorPosY() + std::max(0.0f, std::round((inner_h - button.y) * 0.5f)));
  const std::string text = deletedJobText(place.job_name);
  // The text takes its natural width, or what is left beside the button and 40 points kept for the
  // glyph and the gaps, yet never a limit below 40 points.
  const float text_w = std::min(labelSize(text, 12.5f).x, std::max(pt(40), f.innerWidth() - button.x - pt(40)));
  if (place.undoable) {
    drawDeletedLine(p, text, text_w, p.text_secondary, action);
  } else {
    // The same offset as in drawDeletedLine, although no button is drawn, so rows with and without
    // "Desfazer" have their text at the same height.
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
  // The window gets an explicit size, so everything in it is measured before Begin.
  const ButtonLook undo = undoLook(p);
  const ImVec2 button = styledButtonSize("Desfazer", undo);
  const ImVec2 page_pos = ImGui::GetWindowPos(), page_size = ImGui::GetWindowSize();
  const ImVec2 padding = pt(ImVec2(14, 8));
  const float glyph_w = labelSize(icon::Trash, 13).x + pt(8);
  const std::string text = deletedJobText(notice.job_name);
  // The notice keeps 32 points free on either side of the page, but is not planned narrower than
  // 120. From that come off the padding, the glyph, a gap and the button; at scale 1 a page 800
  // wide leaves 736 - 28 - 8 less the glyph's and the button's widths.
  const float room = std::max(pt(120), page_size.x - pt(64)) - 2 * padding.x - glyph_w - pt(8) - button.x;
  const float text_w = std::min(labelSize(text, 12.5f).x, room);
  const ImVec2 size(2 * padding.x + glyph_w + text_w + pt(8) + button.x, 2 * padding.y + button.y);
  // The pivot (0.5, 1) makes the given point the window's bottom centre, 16 points above the
  // page's lower edge. ImGuiCond_Always makes it follow when the page is resized.
  ImGui::SetNextWindowPos(ImVec2(page_pos.x + page_size.x * 0.5f, page_pos.y + page_size.y - pt(16)), ImGuiCond_Always,
                          ImVec2(0.5f, 1.0f));
  ImGui::SetNextWindowSize(size);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, p.bg_elevated.imgui());
  ImGui::PushStyleColor(ImGuiCol_Border, p.border.imgui());
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, pt(8));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, linePixels());
  // Appearing without focus matters: the notice comes up while the user may be typing in the
  // search field or moving about by keyboard.
  ImGui::Begin("##deleted_job_notice", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoFocusOnAppearing);
  // Begin has already used these for the window's frame, so they are popped at once and do not
  // reach what is drawn inside.
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
  {
    TestScope scope("deleted_job_notice");
    drawDeletedLine(p, text, text_w, p.text_primary, action);
  }
  ImGui::End();
}

// Items of one row that go on to the next line when the row is full,
// `gap` points apart.
class FlowRow {
 public:
  // Remembers the x position at which it is made, so it has to be created with the cursor at the
  // start of the row.
  explicit FlowRow(float gap) : gap_(pt(gap)), left_(ImGui::GetCursorScreenPos().x) {}
  // Call before drawing an item `width` wide.
  void next(float width) {
    // The first item never wraps. Later ones are first placed beside the previous item, then moved
    // down if they would pass the edge: after an item ending at 300, with a gap of 18 and the edge
    // at 500, one 190 wide would end at 508 and starts a new line.
    if (!first_) {
      ImGui::SameLine(0, gap_);
      if (ImGui::GetCursorScreenPos().x + width > rightEdge()) {
        ImGui::NewLine();
        // NewLine returns to the window's own indent, which need not be where this row began
        // inside its frame.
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

// Shows one run, but its button asks for all of them to be cancelled; a single run is cancelled
// from its card.
void drawActiveTransfer(const ThemePalette& p, const LiveView& live, JobsPageAction& action) {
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
  // The stop button sits at the right on the title's line and is drawn later, so its width and a
  // gap of 12 points are taken off beforehand.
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
  // The fraction is clamped for the bar. The empty text suppresses the percentage ImGui would
  // write over it, which is already shown under the title.
  ImGui::ProgressBar(std::clamp(live.fraction, 0.0f, 1.0f), ImVec2(f.innerWidth(), 0), "");
  ImGui::PopStyleColor(2);
  Space(4);
  FlowRow row(18);
  for (const std::string& text : {fmt::format("{} Transferência: {}", icon::ChartBar, live.transferred_text),
                                  fmt::format("{} Velocidade: {}", icon::Gauge, live.speed_text),
                                  fmt::format("{} Restante: {}", icon::Clock, live.eta_text)}) {
    // A text wider than the panel is shortened by `fit`, so the row is told the smaller of the two
    // widths.
    row.next(std::min(labelSize(text, 11.5f).x, f.innerWidth()));
    fit(text, 11.5f, p.text_secondary);
  }
  if (auto stalled = stalledNotice(live.stalled_seconds)) {
    Space(2);
    fit(iconLabel(icon::Warning, *stalled), 11.5f, p.warning, FontStyle::Strong);
  }
}

ButtonLook filterChipLook() {
  ButtonLook look;
  look.text_size = 11.5f;
  look.rounding = 12;
  look.padding = ImVec2(10, 4);
  return look;
}

// Selection changes colours alone and no size, which lets drawSearchBar measure the chips with
// filterChipLook before it knows which one is selected.
bool filterChip(std::string_view text, bool selected, const ThemePalette& p) {
  ButtonLook look = filterChipLook();
  look.text = selected ? fixed::white : p.text_secondary;
  if (selected) look.fill = p.accent;
  look.stroke = selected ? p.accent : p.border;
  return StyledButton(text, look);
}

// Widths the search bar is laid out with, in points.
constexpr float kSearchRowHeight = 28;
// The field grows up to the first width; when less than the second would remain beside the chips,
// drawSearchBar moves the chips to a row of their own.
constexpr float kSearchFieldWidest = 260;
constexpr float kSearchFieldNarrowest = 170;

void drawSearchBar(JobsPageState& state, const ThemePalette& p, const JobsPageInput& in, JobsPageAction& action) {
  std::size_t copies = 0, syncs = 0;
  // Counts all jobs, whatever the search says, so the numbers on the chips stay put while typing.
  // A job that is not Copy is counted as Sync.
  for (const auto& j : in.jobs) (j.mode == BackupMode::Copy ? copies : syncs)++;
  struct Chip {
    ModeFilter filter;
    std::string text;
  };
  const Chip chips[] = {{ModeFilter::All, fmt::format("Todas ({})", in.jobs.size())},
                        {ModeFilter::Copy, fmt::format("Cópia ({})", copies)},
                        {ModeFilter::Sync, fmt::format("Sincronização ({})", syncs)}};
  const float chip_gap = pt(8);
  float chips_w = 0;
  // Includes a gap before the first chip as well, because in the one-row layout it follows the
  // field.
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
  // With 800 available and 600 fixed, 200 is left: at least 170, so one row with a field of 200.
  // With 1000 the 400 left are capped at 260. With 700 only 100 would be left, so the chips move
  // down and the field takes the width they free.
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
    // Applies to the next widget submitted, so it must stay ahead of the input field with no other
    // widget in between.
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
  ImGui::PushStyleColor(ImGuiCol_TextDisabled, p.text_muted.imgui());
  // Edits state.search_text in place. As drawJobsPage prepares its query after this bar, a
  // keystroke filters the cards in the same frame.
  ImGui::InputTextWithHint("##job_search", "Buscar rotinas por nome ou caminho...", &state.search_text);
  noteItem("job_search");
  // Escape in the field empties it (the toolkit would only undo the edit).
  if ((ImGui::IsItemActive() || ImGui::IsItemDeactivated()) &&
      ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
    // Escape ends the edit, so in that frame the field may already be inactive; testing for the
    // deactivation too catches the key then.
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
  // Kept as a function because its turn depends on the layout: with two rows it completes the
  // first row before the chips, with one row it comes after them.
  const auto drawNew = [&] {
    alignRight(new_w);
    setCursorY(y0);
    if (StyledButton(new_text, new_look)) action.new_job = true;
  };
  if (!one_row) drawNew();
  // With two rows the cursor is now below the first row, which holds only if drawNew has already
  // run.
  const float chips_y = one_row ? y0 : ImGui::GetCursorPosY();
  bool first_chip = true;
  for (const Chip& c : chips) {
    if (!first_chip) {
      ImGui::SameLine(0, chip_gap);
    } else if (one_row) {
      // With an empty field no clear button was drawn, so its width is skipped instead and the
      // chips stay where they are once text is typed.
      ImGui::SameLine(0, state.search_text.empty() ? clear_w + chip_gap : chip_gap);
    }
    first_chip = false;
    setCursorY(chips_y + pt(2));
    if (filterChip(c.text, state.mode_filter == c.filter, p)) state.mode_filter = c.filter;
  }
  if (one_row) drawNew();
}

// "5s" or "1min 05s".
std::string durationText(std::uint64_t ms) {
  // Part seconds are dropped, so 999 ms reads "0s". Minutes are not turned into hours: 3,700,000
  // ms are 3700 seconds and read "61min 40s".
  const std::uint64_t seconds = ms / 1000;
  return seconds >= 60 ? fmt::format("{}min {:02}s", seconds / 60, seconds % 60) : fmt::format("{}s", seconds);
}

void tooltipLine(std::string_view text, Colour colour) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour.imgui());
  // The end pointer is passed because a string_view need not end in a null character, and
  // unformatted output leaves percent signs in paths and messages alone.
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
  // `errors` counts more than the list may hold. The comparison also guards the unsigned
  // subtraction: 12 errors with 10 listed give "… e mais 2 erro(s)", while equal or smaller counts
  // print nothing.
  if (run.errors > run.problems.size()) {
    tooltipLine(fmt::format("… e mais {} erro(s)", run.errors - run.problems.size()), p.text_muted);
  }
  if (run.skipped > 0) {
    tooltipLine(fmt::format("Ignorados (links simbólicos e pastas vazias): {}", run.skipped), p.warning);
    ImGui::Indent();
    for (const std::string& path : run.skipped_paths) tooltipLine(path, p.text_secondary);
    // The same guard as for the errors: the remainder is worked out only when the count exceeds
    // the listed paths.
    if (run.skipped > run.skipped_paths.size()) {
      tooltipLine(fmt::format("… e mais {}", run.skipped - run.skipped_paths.size()), p.text_muted);
    }
    ImGui::Unindent();
  }
  // Absent when the run has no verification. The paths are listed for differences alone; a failed
  // verification gives its message instead.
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
  // The result points into `runs`, so it holds as long as that vector is left unchanged.
  const RunRecord* last = runs ? lastBackupResult(*runs) : nullptr;
  if (!last) return nullptr;
  // The history and the job's stored status can differ. If the kind worked out from the last
  // backup is not the stored one, that run is not used, so its details or its "Verificado" never
  // appear beside a status they do not belong to.
  return jobStatusOf(*last).kind == job.last_status.stored().kind ? last : nullptr;
}

// Up to kRunsOnCard of `runs` that `wanted` picks, newest first, under
// `title`.
void drawRunList(const ThemePalette& p, const std::vector<RunRecord>& runs, std::string_view title,
                 bool (*wanted)(const RunRecord&)) {
  tooltipLine(title, p.text_secondary);
  std::size_t shown = 0;
  // The history is oldest first, so it is walked from the back. Runs that `wanted` refuses do not
  // count towards the limit, so many restores cannot crowd out the backups.
  for (auto it = runs.rbegin(); it != runs.rend() && shown < kRunsOnCard; ++it) {
    if (!wanted(*it)) continue;
    tooltipLine(runSummaryLine(*it), resultColour(it->result, p));
    ++shown;
  }
}

// These two serve both as the test for whether a list is shown and as its filter, so a title never
// stands without a line under it.
bool isBackupRun(const RunRecord& run) { return run.kind == RunKind::Backup; }
bool isRestoreRun(const RunRecord& run) { return run.kind == RunKind::Restore; }

// The last backup's message and details, then the job's latest backups and,
// apart, its latest restores, newest first.
void drawStatusTooltip(const ThemePalette& p, const BackupJob& job, bool live, const std::vector<RunRecord>* runs) {
  const JobStatus status = job.last_status.stored();
  // While the job runs, the stored message and the last run's details are left out, as they would
  // read like the current run's; the lists of earlier runs remain.
  const RunRecord* latest = live ? nullptr : latestRunOf(job, runs);
  std::string message = live ? std::string() : status.message;
  if (message.empty() && latest) message = latest->message;
  const bool any_runs = runs && !runs->empty();
  // Returning before BeginTooltip avoids an empty box for a job with nothing to tell.
  if (message.empty() && !latest && !any_runs) return;
  ImGui::BeginTooltip();
  // Long error lines wrap instead of widening the tooltip past the window.
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32);
  // Tells whether something has been drawn already, so that a separator comes only between two
  // sections and never at the top.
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

// One line for the tooltip's lists. Success and completion with errors give size, files and
// duration; the other results have no such figures and give a message or the bare word.
std::string runSummaryLine(const RunRecord& run) {
  const CivilTime t = run.started.civil();
  const std::string when = fmt::format("{:02}/{:02} {:02}:{:02}", t.day, t.month, t.hour, t.minute);
  std::string landed =
      fmt::format("{}, {} arquivo(s), {}", formatSize(run.bytes), run.files, durationText(run.duration_ms));
  if (run.kept_versions != 0) {
    landed += fmt::format(", {} arquivo(s) guardado(s) como versão anterior", run.kept_versions);
  }
  switch (run.result) {
    case RunResult::Success: {
      std::string line = fmt::format("{} - Sucesso - {}", when, landed);
      // The verification is read only after isVerified has said yes, so a run without one never
      // gets here.
      if (isVerified(run)) {
        // "verificado", "verificado (conteúdo)": the label as a run's
        // words go on.
        std::string verified(verifiedLabel(run.verification->compared));
        // Replaces a single byte, which works because the label starts with a plain "V" and not
        // with an accented letter.
        verified[0] = 'v';
        line += fmt::format(", {} em {}", verified, durationText(run.verification->duration_ms));
      }
      return line;
    }
    case RunResult::CompletedWithErrors:
      return fmt::format("{} - Concluído com {} erro(s) - {}", when, run.errors, landed);
    case RunResult::Interrupted: return fmt::format("{} - Interrompido", when);
    case RunResult::Skipped: return fmt::format("{} - {}", when, run.message);
    case RunResult::Failed: break;
  }
  // Failed runs leave the switch and end here, with the first recorded error if there is one and
  // the run's message otherwise.
  return fmt::format("{} - Falha - {}", when, run.first_error.value_or(run.message));
}

Colour resultColour(RunResult result, const ThemePalette& p) {
  // Has no default branch, so a compiler that warns about unhandled enumerators can point here
  // when a result is added; a value not listed is shown as danger.
  switch (result) {
    case RunResult::Success: return p.success;
    case RunResult::CompletedWithErrors: return p.warning;
    case RunResult::Interrupted:
    case RunResult::Skipped: return p.text_secondary;
    case RunResult::Failed: break;
  }
  return p.danger;
}

// The threshold itself already counts as stalled. Minutes are rounded down, so 185 seconds, once
// past the threshold, read "3 min". The transfer panel and the card's status both ask here, so
// they change at the same moment.
std::optional<std::string> stalledNotice(std::uint64_t stalled_seconds) {
  if (stalled_seconds < kStalledNoticeSeconds) return std::nullopt;
  return fmt::format("Sem progresso há {} min", stalled_seconds / 60);
}

std::string verifiedStatusText(RunVerification::Compared compared) {
  // The longer labels stand alone (the glyph and the colour say success),
  // so that the status keeps the width of "Concluído com Sucesso ·
  // Verificado", which the default window's cards have beside the name.
  if (compared == RunVerification::Compared::Hashes) return "Concluído com Sucesso · Verificado";
  return std::string(verifiedLabel(compared));
}

StatusLook statusLook(const JobStatus& status, bool verified, const LiveView* live, const ThemePalette& p,
                      RunVerification::Compared compared) {
  // A run in progress outranks the stored status, and a stall outranks the word for the kind of
  // run. `compared` matters only for a verified success; NeverRun falls through to the last line.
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

namespace {

// Cards at least this wide show "Simular" in words.
constexpr float kPreviewWordCardWidth = 700.0f;

// The widest of the texts a card's status can take (error counts up to
// five digits; the sample's text stands where the status would).
float widestStatusWidth() {
  // Measured at 11.5, the size drawStatus uses. A new status text longer than these should join
  // the list, or cards that keep the status beside the name will shorten it.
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

// The automatic run's row: when the timer runs next, or its problem in the
// warning colour with "Reativar" after it.
void drawAutomaticRunRow(const ThemePalette& p, const BackupJob& job, const AutomaticRunView& view, float width,
                         JobsPageAction& action) {
  // A problem takes the place of the next run's time. Without either, the row says that systemd
  // has not given a time yet.
  if (!view.problem) {
    Label(icon::Clock, 11, p.text_muted);
    ImGui::SameLine(0, pt(4));
    // The clock glyph is still the last item here, so GetItemRectSize gives its width, which is
    // taken off together with the gap.
    FittedLabel(view.next_run ? nextRunText(*view.next_run) : std::string("Próxima execução: aguardando o systemd"), 11,
                p.text_muted, std::max(1.0f, width - ImGui::GetItemRectSize().x - pt(4)));
    return;
  }
  ButtonLook look;
  look.text_size = 11;
  look.text = p.warning;
  look.stroke = p.warning;
  look.fill = p.bg_card;
  const std::string button = iconLabel(icon::ArrowsClockwise, "Reativar");
  // Covers the button and the gap before it, and is 0 without a button, so the problem's text can
  // then use the whole width.
  const float button_w = view.can_reactivate ? styledButtonSize(button, look).x + pt(8) : 0;
  FittedLabel(fmt::format("{} {}", icon::Warning, *view.problem), 11, p.warning, std::max(pt(40), width - button_w));
  if (!view.can_reactivate) return;
  ImGui::SameLine(0, pt(8));
  if (StyledButton(button, look, "Grava de novo o serviço e o timer desta rotina e os ativa no systemd", "reactivate"))
    action.reactivate = job.id;
}

// Works in three steps: the buttons are measured, the layout is chosen from the width left, then
// the texts are drawn as one group and the buttons placed beside it from the remembered top. Each
// click stores this job's id in `action`.
void drawJobCard(const ThemePalette& p, const BackupJob& job, const LiveView* live_view,
                 const std::vector<RunRecord>* runs, bool sample, float widest_status, const AutomaticRunView* automatic,
                 JobsPageAction& action) {
  TestScope scope(job.id);
  const bool live = live_view != nullptr;
  // The cards carry buttons with the same labels, and ImGui tells widgets apart by id, so the
  // job's id is made part of each. PopID at the end must be reached on every path, so the function
  // has no early return.
  ImGui::PushID(job.id.c_str());
  Frame f(cardStyle(p, 12));
  const bool copy = job.mode == BackupMode::Copy;
  const Colour mode_colour = copy ? p.accent : p.warning;

  // Right-hand buttons first: the texts get what they leave.
  const std::string run_text = live ? iconLabel(icon::Stop, "Interromper") : iconLabel(icon::Play, "Executar");
  // Starts from the stop look even for "Executar", so that only the colours differ and the shared
  // width below holds for both.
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
  // min_size is in points and run_w in pixels: 150 pixels at a scale of 1.5 are 100 points.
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
  // Five buttons and the four gaps between them; placing them later adds up the same widths in the
  // same order.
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
  // Measured with the longer label on copy cards too, otherwise cards of the two modes could
  // choose different layouts at the same width.
  const float widest_chip = chipWidth("Espelhamento Exato (Sync)");
  // At scale 1, a widest chip of 150 and a widest status of 250 need 160 + 8 + 150 + 8 + 250 =
  // 576, of which 160 are for the name.
  const bool status_beside = middle_w >= pt(160 + 8) + widest_chip + pt(8) + widest_status;
  // A card too narrow for that has a row more: "Restaurar" goes there,
  // under the other buttons, and leaves its width to the texts.
  const bool restore_below = !status_beside;
  if (restore_below) {
    // The texts gain the button's width and its gap. status_beside is not tested again with the
    // wider value, so the layout cannot flip back.
    buttons_w -= restore_w + gap;
    middle_w = std::max(1.0f, rightEdge() - buttons_w - pt(12) - middle_left);
  }

  const RunRecord* latest = latestRunOf(job, runs);
  const bool verified = latest && isVerified(*latest);
  // The verification is read only when `verified` holds; Hashes is a filler that statusLook does
  // not look at otherwise.
  StatusLook look = statusLook(job.last_status, verified, live_view, p,
                               verified ? latest->verification->compared : RunVerification::Compared::Hashes);
  // A sample job never ran here, so its stored status is replaced, unless it is running now and
  // has something real to show.
  if (sample && !live) look = {icon::Info, std::string(kSampleCardText), p.accent};
  const std::string status = fmt::format("{} {}", look.glyph, look.text);
  // The hover test refers to the last item, so it has to follow the label directly. Samples get no
  // tooltip, for the same reason as their replaced status.
  const auto drawStatus = [&](float width) {
    FittedLabel(status, 11.5f, look.colour, width);
    if (!sample && ImGui::IsItemHovered()) drawStatusTooltip(p, job, live, runs);
  };

  ImGui::BeginGroup();
  {
    const float ry = ImGui::GetCursorPosY();
    // Reserves the real width of this status, up to the widest one, so a short status such as
    // "Falha" leaves the name more room.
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
    // Adds up the three glyphs and the gaps drawn further down (4, 6, 6 and 4 points). A change to
    // those must be made here too, or the paths get too much or too little width.
    const float glyphs_w = labelSize(icon::Folder, 12).x + pt(4 + 6) + labelSize(icon::ArrowRight, 11).x + pt(6) +
                           labelSize(icon::Cloud, 12).x + pt(4);
    const float room = std::max(2.0f, middle_w - glyphs_w);
    const float src_w = labelSize(job.source_path, 11.5f).x;
    const float dst_w = labelSize(target, 11.5f).x;
    // The halves remain in force when not even the last parts of both paths fit.
    float src_room = room / 2, dst_room = room / 2;
    const float src_least = widthKeepingLastPart(job.source_path, 11.5f);
    const float dst_least = widthKeepingLastPart(target, 11.5f);
    if (src_w + dst_w <= room) {
      src_room = src_w, dst_room = dst_w;
    } else if (src_least + dst_least <= room) {
      // Cannot be zero: here the full widths exceed the room while the least widths fit in it.
      const float lack = (src_w - src_least) + (dst_w - dst_least);
      // With a room of 300, full widths of 300 and 200 and least widths of 100 and 80, 120 is
      // spare and 200 + 120 = 320 is lacking. The source gets 100 + 120 * 200 / 320 = 175 and the
      // target the other 125.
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
  // This row and the automatic run's are the ones that change a card's height by its data.
  // drawJobsPage counts the same two conditions to pick the remembered height, so they must be
  // changed together.
  if (job.last_run && !sample) {
    std::string line = lastRunText(*job.last_run);
    if (job.last_transferred) line += fmt::format(" • Sincronizados: {}", *job.last_transferred);
    FittedLabel(line, 11, p.text_muted, middle_w);
  }
  if (automatic) drawAutomaticRunRow(p, job, *automatic, middle_w, action);
  ImGui::EndGroup();

  // Right-hand buttons, from the right edge leftwards.
  float x = rightEdge() - buttons_w;
  const auto placeAt = [&](float sx) {
    // Returns to the group's line, then sets x on the screen and y from the card's top, so the
    // buttons stay at the top however many text rows there are.
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(ImVec2(sx, ImGui::GetCursorScreenPos().y));
    setCursorY(y0 + pt(2));
  };
  placeAt(x);
  if (StyledButton(preview_text, preview_look,
                   "Simula esta rotina (rclone --dry-run): mostra o que seria copiado, atualizado e excluído, "
                   "sem alterar nada no destino",
                   "preview")) {
    action.preview = job.id;
  }
  x += preview_w + gap;
  // Nothing is restored while the job runs (a restore is a run of it too).
  const auto restoreButton = [&] {
    ImGui::BeginDisabled(live || job.last_status.kind == JobStatus::Kind::Running);
    if (PlainButton(icon::ArrowCounterClockwise, 13, p.accent, false, "Restaurar", "restore")) action.restore = job.id;
    ImGui::EndDisabled();
  };
  if (!restore_below) {
    placeAt(x);
    restoreButton();
    x += restore_w + gap;
  }
  placeAt(x);
  if (live) {
    if (StyledButton(run_text, run_look, "Cancela e finaliza esta transferência ativa")) action.cancel = job.id;
  } else {
    if (StyledButton(run_text, run_look)) action.run = job.id;
  }
  x += run_w + gap;
  placeAt(x);
  if (PlainButton(icon::Gear, 13, p.text_secondary, false, "Editar rotina", "edit")) action.edit = job.id;
  x += edit_w + gap;
  placeAt(x);
  // The second click of a double-click on the icon of the card deleted by
  // the first would delete the next card, whose icon lands under the
  // pointer.
  if (PlainButton(icon::Trash, 13, p.danger, false, "Excluir rotina", "delete") && !DoubleClickSlip())
    action.delete_job = job.id;
  if (restore_below) {
    // Read right after the delete button, while that is still the last item, so its lower edge
    // gives the place for the button below.
    const float below = ImGui::GetItemRectMax().y + pt(4);
    ImGui::SetCursorScreenPos(ImVec2(rightEdge() - restore_w, below));
    restoreButton();
  }
  ImGui::PopID();
}

// The cases are tested in order: jobs exist but none passes the filter, the look-up is still
// running, there really are none. Only the last offers the button for a first job.
void drawEmptyState(const ThemePalette& p, bool any_jobs, bool checking, JobsPageAction& action) {
  Space(20);
  auto centred = [&](std::string_view text, float size, Colour c) {
    const float w = labelSize(text, size).x;
    // Centres in window coordinates: a content region from 10 to 810 and a text 200 wide give (820
    // - 200) / 2 = 310. A text wider than the page starts at the cursor instead of left of it.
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

// Makes the form jobMatches expects. A search of blanks alone becomes empty and therefore filters
// nothing.
std::string prepareQuery(std::string_view search_text) { return toLowerUtf8(trim(search_text)); }

// `query` must come from prepareQuery; an upper-case letter in it would never match. Mode and text
// must both fit, and the text has to lie within a single one of the four fields.
bool jobMatches(const BackupJob& job, ModeFilter filter, std::string_view query) {
  if (filter == ModeFilter::Copy && job.mode != BackupMode::Copy) return false;
  if (filter == ModeFilter::Sync && job.mode != BackupMode::Sync) return false;
  if (query.empty()) return true;
  return containsLower(job.name, query) || containsLower(job.source_path, query) ||
         containsLower(job.remote_path, query) || containsLower(job.remote_name, query);
}

std::string nextRunText(const DateTime& when) {
  const CivilTime t = when.civil();
  return fmt::format("Próxima execução: {:02}/{:02} {:02}:{:02}", t.day, t.month, t.hour, t.minute);
}

// The closing dash leads on to the "Desfazer" button that drawDeletedLine puts after the text.
std::string deletedJobText(std::string_view job_name) {
  return fmt::format("Rotina '{}' excluída —", job_name);
}

std::string percentText(float fraction) {
  // 0.125 gives 12.5 and is shown as 12%, while 0.375 gives 37.5 and is shown as 38%.
  const float pct = std::nearbyint(fraction * 100.0f);  // default rounding: halves to even
  return fmt::format("({:.0f}%)", pct);
}

Colour lineColour(std::string_view line, const ThemePalette& palette) {
  // The tag may stand anywhere in the line, and the first test that succeeds decides, so a line
  // with several tags takes the gravest colour. The closing bracket is part of each tag, which
  // keeps "[CONCLUÍDO COM ERROS]" from passing as "[CONCLUÍDO]".
  const auto has = [&](std::string_view tag) { return line.find(tag) != std::string_view::npos; };
  if (has("[ERRO]") || has("[FALHA]")) return palette.danger;
  // A run that went on past some files, and what a run left out.
  if (has("[CONCLUÍDO COM ERROS]") || has("[AVISO]")) return palette.warning;
  if (has("[INTERROMPIDO]")) return palette.text_secondary;
  if (has("[CONCLUÍDO]") || has("[SUCCESS]")) return palette.success;
  if (has("[INFO]")) return palette.accent;
  return palette.text_secondary;
}

JobsPageAction drawJobsPage(JobsPageState& state, const ThemePalette& p, const JobsPageInput& in) {
  JobsPageAction action;
  drawSummaryRow(state, p, in);
  Space(14);
  if (in.notice) {
    drawJobsFileNotice(p, *in.notice, action);
    Space(14);
  }

  // This window's run, else one another process reports.
  if (const LiveView* shown = in.live ? in.live : in.elsewhere.empty() ? nullptr : &in.elsewhere.front()) {
    drawActiveTransfer(p, *shown, action);
    Space(14);
  }
  drawSearchBar(state, p, in, action);
  Space(8);

  // Must come after drawSearchBar, which may have changed the text in this frame.
  const std::string query = prepareQuery(state.search_text);
  // ImGui hides its navigation highlight while the mouse is in use, so a visible highlight means
  // that the keyboard moves the focus.
  const bool keyboard = !ImGui::GetCurrentContext()->NavDisableHighlight;
  // Equal for all cards, so it is measured once per frame and handed to each.
  const float widest_status = widestStatusWidth();
  bool any = false;
  // The deleted cards' rows, each before the card that followed it; from
  // the top of the first to the end of the list, nothing may move while
  // the pointer is there.
  std::vector<bool> placed(in.deleted_places.size(), false);
  // The rectangle of the first deleted row; its top is where the area that must hold still begins.
  std::optional<ImRect> kept;
  // Given a job's id, draws the rows that belong before that job; given nullptr, all rows not
  // drawn yet. Two deletions that both name job C as next are drawn ahead of C in the order of the
  // list.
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
    // Comes before the filter test, so a deleted row keeps its place even if the job after it is
    // filtered out.
    deletedRows(&job.id);
    if (!jobMatches(job, state.mode_filter, query)) continue;
    if (any) Space(4);
    any = true;
    // Cards out of view are stood in for by their measured height. While
    // the keyboard is in use, the cards next to the view are drawn too, so
    // that Tab and the arrows can move on to them.
    const bool sample = std::find(in.sample_ids.begin(), in.sample_ids.end(), job.id) != in.sample_ids.end();
    const AutomaticRunView* automatic = nullptr;
    if (in.automatic && job.run_automatically) {
      const auto found = in.automatic->find(job.id);
      if (found != in.automatic->end()) automatic = &found->second;
    }
    // The number of extra rows, 0 to 2, is the index into card_height. A card with just a last run
    // and one with just an automatic run share index 1, having one extra row each.
    const int variant = (job.last_run && !sample ? 1 : 0) + (automatic ? 1 : 0);
    // Kept in points and turned into whole pixels here, so the remembered height stays usable when
    // the display scale changes.
    const float h = std::round(pt(state.card_height[variant]));
    // One card and the space between two cards, which is enough to include the neighbour on either
    // side of the view.
    const float reach = keyboard ? h + pt(4) : 0;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // A height of 0 means that no card of this variant has been measured yet, so it has to be
    // drawn. The placeholder takes the same height as the card, which keeps the scroll range
    // steady.
    if (h > 0 && !ImGui::IsRectVisible(ImVec2(at.x, at.y - reach), ImVec2(at.x + 1, at.y + h + reach))) {
      ImGui::Dummy(ImVec2(1, h));
      continue;
    }
    // The run in `live` comes first; one reported from elsewhere is taken only if the job has none
    // yet, and then the first that matches.
    const LiveView* live = in.live && in.live->job_id == job.id ? in.live : nullptr;
    for (const LiveView& other : in.elsewhere) {
      if (!live && other.job_id == job.id) live = &other;
    }
    const std::vector<RunRecord>* runs = nullptr;
    if (in.history) {
      const auto found = in.history->find(job.id);
      if (found != in.history->end()) runs = &found->second;
    }
    drawJobCard(p, job, live, runs, sample, widest_status, automatic, action);
    // Measured anew whenever a card is drawn, so the placeholders follow changes of width or
    // layout.
    state.card_height[variant] = lastFrameRect().GetHeight() / pointScale();
    // Holds only for the card whose delete button was just used. The height lets drawDeletedRow
    // keep the card's place open later.
    if (action.delete_job == job.id) action.deleted_card_height = state.card_height[variant];
  }
  // Takes in what is left: places at the end of the list and those whose following job is no
  // longer there.
  deletedRows(nullptr);
  // Covers the area from the first deleted row's top to the end of the list, where the cursor now
  // is. The final `false` tests the full rectangle instead of its visible part. Without deleted
  // rows the flag stays unset.
  if (kept && !ImGui::IsMouseHoveringRect(kept->Min, ImVec2(kept->Max.x, ImGui::GetCursorScreenPos().y), false))
    action.deleted_rows_left = true;
  // Deleted rows count as content, so the empty state does not push in while one of them is still
  // shown.
  if (!any) drawEmptyState(p, !in.jobs.empty(), in.rclone_checking, action);
  if (!in.log.empty()) drawLivePanel(p, in.log);
  Space(20);
  // Placed by the page window's position and size and not by the cursor, so it takes no room in
  // the page's flow.
  if (in.deleted) drawDeletedNotice(p, *in.deleted, action);
  return action;
}

void drawLivePanel(const ThemePalette& p, const std::deque<std::string>& log) {
  Space(10);
  ImGui::PushFont(currentFonts().get(FontStyle::Strong, 12));
  ImGui::PushStyleColor(ImGuiCol_Text, p.text_secondary.imgui());
  ImGui::PushStyleColor(ImGuiCol_Header, 0);
  ImGui::PushStyleColor(ImGuiCol_HeaderHovered, p.bg_card.imgui());
  ImGui::PushStyleColor(ImGuiCol_HeaderActive, p.bg_card.imgui());
  const std::string title = iconLabel(icon::Terminal, "Últimos Registros do Rclone (Buffer em Tempo Real)");
  // ImGui builds the id from the part after "###", so the title can be reworded without losing
  // whether the panel is open.
  const bool open = ImGui::CollapsingHeader((title + "###live_log_panel").c_str(), ImGuiTreeNodeFlags_DefaultOpen);
  noteItem("live_log_panel");
  ImGui::PopStyleColor(4);
  ImGui::PopFont();
  // Font and colours have been popped above, so leaving here for a closed panel keeps ImGui's
  // stacks balanced.
  if (!open) return;
  const FrameStyle fs{
      .fill = p.bg_inset, .stroke = p.border, .rounding = 8, .margin = Margin::all(6), .fill_width = true};
  Frame f(fs);
  // The panel looks at the last 12 lines at most; drawLogsPage shows the whole log.
  const std::size_t shown = std::min<std::size_t>(12, log.size());
  ImFont* font = currentFonts().get(FontStyle::Mono, 10.5f);
  const float line_h = font->FontSize + ImGui::GetStyle().ItemSpacing.y;
  // Just high enough for a short log, and at most 140 points, beyond which the child scrolls.
  const float height = std::min(pt(140), line_h * static_cast<float>(shown));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, 0);
  ImGui::BeginChild("live_log_scroll", ImVec2(f.innerWidth(), height), false);
  for (std::size_t i = 0; i < shown; ++i) {
    // Walks back from the end of the log: with 30 lines the first row is index 29 and the twelfth
    // is index 18.
    const std::string& line = log[log.size() - 1 - i];
    FittedLabel(line, 10.5f, p.text_secondary, ImGui::GetContentRegionAvail().x, Elide::End, FontStyle::Mono);
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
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
  // Read before the frame takes any space, so that the console can fill the rest of the page. The
  // 24 points taken off below are the frame's two margins of 12, and at least 40 points are kept.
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
    // The key is made inside the child window, whose storage lasts between frames, so the last
    // height needs no field in a state struct.
    const ImGuiID height_key = ImGui::GetID("content_height");
    const float content_h = ImGui::GetCursorPosY();
    // With nothing stored yet the comparison is with -1, so the first frame counts as changed and
    // the console may start at its end.
    const bool grew = content_h != storage->GetFloat(height_key, -1.0f);
    storage->SetFloat(height_key, content_h);
    // GetScrollMaxY still reflects the content before this frame's new lines, so being within a
    // pixel of it means the user was at the end. SetScrollHereY(1) then brings the cursor, now
    // below the last line, to the bottom.
    if (grew && ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1.0f) ImGui::SetScrollHereY(1.0f);
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
}

}  // namespace quelmira::ui
