/*
 * Draws one frame of the panel that browses a backup and restores chosen files from it.
 * showRestorePanel reads RestorePanelState, writes small choices (ticks, cursor, destination,
 * highlight) straight back into it and returns the larger requests in a RestorePanelAction for the
 * caller to carry out. The state's stage steers the frame: Choosing leaves the list open, Planning
 * and Running disable it, Confirming shows the question about the dry run's plan, Running and
 * Finished add the progress block. Paths are relative to the top of the backup, separated by "/",
 * and the empty path is the top. The ticked map holds true for a folder, whose tick then covers
 * what lies below it.
 */
#include "ui/restore_panel.hpp"

#include <fmt/format.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>

#include "model/datetime.hpp"
#include "model/text_format.hpp"
#include "rclone/process.hpp"
#include "ui/icons.hpp"
#include "ui/keyboard_focus.hpp"
#include "ui/preview_panel.hpp"
#include "ui/run_texts.hpp"
#include "ui/widgets.hpp"

namespace quelmira::ui {

// An empty folder adds no slash, so a path never gains a leading one here: "" and "docs" give
// "docs", "docs" and "a.txt" give "docs/a.txt". The keys of the ticked map are built this way.
std::string joinRelative(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// Cuts at the last slash: "docs/2023/x" gives "docs/2023". A path without a slash gives the empty
// path, the top of the backup.
std::string parentFolder(const std::string& folder) {
  const std::size_t slash = folder.rfind('/');
  return slash == std::string::npos ? std::string() : folder.substr(0, slash);
}

// Looks for the path itself, then for each folder above it, nearest first: "docs/2023/x" is looked
// up whole, then as "docs/2023", then as "docs".
bool tickedOrInside(const std::map<std::string, bool>& ticked, const std::string& path) {
  if (ticked.empty()) return false;
  if (ticked.count(path) != 0) return true;
  // The test for slash > 0 keeps slash - 1 from wrapping round to npos, which would find the same
  // leading slash again without end.
  for (std::size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0;
       slash = path.rfind('/', slash - 1)) {
    const auto it = ticked.find(path.substr(0, slash));
    // An entry above counts when it was ticked as a folder (true); a ticked file covers nothing
    // but itself.
    if (it != ticked.end() && it->second) return true;
  }
  return false;
}

namespace {

constexpr const char* kPopupId = "quelmira_restore_panel";
constexpr const char* kConfirmId = "quelmira_restore_confirm";
constexpr float kSizeColumn = 84.0f;   // points
constexpr float kDateColumn = 118.0f;  // points
// Used both to draw the rows' text and to measure their height; the two have to stay equal for the
// text to sit in the middle.
constexpr float kRowText = 12.0f;

// The width of a button of the panel (SecondaryButton, PrimaryButton).
float buttonWidth(std::string_view text, ImVec2 min_size, float text_size = 12.5f) {
  // Measures without drawing, so a row can be aligned to the right before its buttons exist. Text
  // size and minimum size must be those the button is drawn with, or the row ends in the wrong
  // place.
  ButtonLook look;
  look.text_size = text_size;
  look.min_size = min_size;
  return styledButtonSize(text, look).x;
}

// Without repeat a held key counts once, which suits keys that toggle or answer; the keys that
// move through the list or up the folders ask for repeat.
bool keyPressed(ImGuiKey key, bool repeat = false) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), repeat); }

// A check box in the panel's text size and colour, entered in the tab order.
bool TickBox(std::string_view id, std::string_view caption, bool& value) {
  ImGui::PushFont(currentFonts().get(FontStyle::Regular, 12));
  ImGui::PushStyleColor(ImGuiCol_Text, fixed::card_title.imgui());
  // ImGui hides what follows "##" but makes the identity from the whole string, so the caption is
  // part of it too.
  const std::string text = std::string(caption) + "##" + std::string(id);
  const bool changed = ImGui::Checkbox(text.c_str(), &value);
  noteItem(caption);
  ImGui::PopStyleColor();
  ImGui::PopFont();
  return changed;
}

// A choice between two or three places, the chosen one filled.
bool ChoiceButton(std::string_view text, bool chosen, std::string_view id) {
  // Draws the choice and reports the press; which place is chosen stays with the caller.
  ButtonLook look;
  look.text_size = 12;
  look.text = chosen ? fixed::primary_text : fixed::text_on_dark_button;
  look.style = chosen ? FontStyle::Strong : FontStyle::Regular;
  look.fill = chosen ? fixed::primary_fill : fixed::secondary_fill;
  look.stroke = chosen ? fixed::primary_fill : fixed::secondary_stroke;
  look.padding = ImVec2(10, 4);
  return StyledButton(text, look, {}, id);
}

void titleBlock(const RestorePanelState& s) {
  const float width = ImGui::GetContentRegionAvail().x;
  FittedLabel(s.job_name, 14, fixed::text_main, width, Elide::End, FontStyle::Strong);
  Label(icon::Cloud, 12, fixed::sky);
  ImGui::SameLine(0, pt(4));
  // The width is asked for again after the glyph, so the destination is fitted to the rest of the
  // line.
  FittedLabel(s.destination, 11.5f, fixed::muted_text, ImGui::GetContentRegionAvail().x, Elide::Middle);
}

void sourceChoice(const RestorePanelState& s, RestorePanelAction& action) {
  // Without kept versions there is nothing to choose between, and the panel shows the latest state
  // with no buttons.
  if (!s.keeps_versions) return;
  if (ChoiceButton("Estado mais recente", !s.versions_tab, "latest_choice") && s.versions_tab) action.show_latest = true;
  ImGui::SameLine(0, pt(6));
  // Pressing this while a version is being browsed leads back to the list of versions; pressing it
  // in that list does nothing.
  if (ChoiceButton(iconLabel(icon::Clock, "Versões"), s.versions_tab, "versions_choice") &&
      (!s.versions_tab || s.version))
    action.show_versions = true;
  Space(4);
}

// The lists' box and rows in the panel's dark colours, the cursor's row
// and a hovered one only a shade lighter (scoped).
struct ListColours {
  // The destructor pops as many colours as are pushed here; a colour added to one needs the count
  // changed in the other.
  ListColours() {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, fixed::input_fill.imgui());
    ImGui::PushStyleColor(ImGuiCol_Border, fixed::card_stroke.imgui());
    ImGui::PushStyleColor(ImGuiCol_Header, fixed::card_selected_cyan.imgui());
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, fixed::quiet_fill.imgui());
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, fixed::quiet_stroke.imgui());
  }
  ~ListColours() { ImGui::PopStyleColor(5); }
  // A copy would pop the same five colours a second time and upset ImGui's colour stack.
  ListColours(const ListColours&) = delete;
  ListColours& operator=(const ListColours&) = delete;
};

// The kept versions, newest first, each a row to browse.
void versionsList(const RestorePanelState& s, const std::function<float()>& height, RestorePanelAction& action) {
  // One thing is shown at a time, in this order: a running listing, its error, the note that there
  // are no versions, the list. A new listing thus hides an earlier error.
  if (s.versions_listing) {
    Label(iconLabel(icon::ArrowsClockwise, "Listando versões..."), 12, fixed::sky);
    return;
  }
  if (!s.versions_error.empty()) {
    ErrorBanner(s.versions_error);
    return;
  }
  if (s.versions.empty()) {
    WrappedLabel("Nenhuma versão anterior guardada ainda: elas aparecem depois da próxima execução que substituir ou "
                 "excluir arquivos no destino.",
                 12, fixed::muted_text);
    return;
  }
  Label("Cada versão guarda os arquivos como estavam antes da execução daquele momento.", 11.5f, fixed::muted_text);
  const ListColours colours;
  // The height is a function called at this point because it depends on the space left, which the
  // label above has already reduced.
  ImGui::BeginChild("restore_versions", ImVec2(0, height()), true);
  // Counts down without going below zero in an unsigned index: with three versions n is 2, 1, 0.
  // Newest first therefore relies on the vector being ordered oldest first.
  for (std::size_t n = s.versions.size(); n-- > 0;) {
    const RestoreVersionRow& v = s.versions[n];
    // Until a version's files are counted its row shows the label alone, rather than zeros.
    const std::string detail =
        v.counted ? fmt::format("{} arquivo(s) • {}", countText(v.files), formatSize(v.bytes)) : std::string();
    const std::string text = iconLabel(icon::Clock, v.label);
    ImGui::PushID(v.stamp.c_str());
    ImGui::PushFont(currentFonts().get(FontStyle::Regular, kRowText));
    // The selectable has no visible text and spans the row; the label and the detail are drawn
    // over it afterwards, so the whole width answers a click.
    const bool picked = ImGui::Selectable(("##" + v.stamp).c_str(), false, 0, ImVec2(0, labelSize("Ag", kRowText).y));
    ImGui::PopFont();
    noteItem(v.label);
    const bool entered = picked || enterOnFocusedItem();
    ImGui::SameLine(pt(8));
    Label(text, kRowText, fixed::text_main);
    if (!detail.empty()) {
      ImGui::SameLine();
      alignRight(labelSize(detail, 11.5f).x);
      Label(detail, 11.5f, fixed::muted_text);
    }
    ImGui::PopID();
    // The request carries the stamp, which identifies the version; the label is for reading.
    if (entered) action.open_version = v.stamp;
  }
  ImGui::EndChild();
}

// The path shown, each part a button leading back to it; the parts that
// do not fit are left out after the first, as "…".
void breadcrumb(const RestorePanelState& s, float width, RestorePanelAction& action) {
  // Splits the folder at its slashes: "docs/2023" gives "docs" and "2023". After the last part,
  // from lies past the end and the loop stops; the empty path gives no parts.
  std::vector<std::string> parts;
  for (std::size_t from = 0; from < s.folder.size();) {
    const std::size_t slash = s.folder.find('/', from);
    const std::size_t end = slash == std::string::npos ? s.folder.size() : slash;
    parts.push_back(s.folder.substr(from, end - from));
    from = end + 1;
  }
  const std::string top = s.version ? iconLabel(icon::Clock, "Versão de " + s.version_label)
                                    : iconLabel(icon::Database, "Backup");
  const float sep_w = labelSize("/", 12).x + pt(8);
  const auto partWidth = [&](const std::string& t) { return plainButtonWidth(t, 12, true); };
  // Parts are taken from the deepest one back while they fit, with 30 points kept free for the
  // "…". With a width of 300, a top button of 80, separators of 12 and parts of 100, 60 and 70,
  // the sums are 162, 234 and 346; the last exceeds 270, so first ends at 1 and part 0 is left
  // out.
  float used = partWidth(top);
  std::size_t first = parts.size();
  while (first > 0 && used + sep_w + partWidth(parts[first - 1]) <= width - pt(30)) {
    used += sep_w + partWidth(parts[--first]);
  }
  const auto separator = [&] {
    ImGui::SameLine(0, pt(4));
    Label("/", 12, fixed::hint);
    ImGui::SameLine(0, pt(4));
  };
  // At the top already, the press asks for nothing, which avoids a needless request for the same
  // folder.
  if (PlainButton(top, 12, fixed::sky, true, "Ir para o início do backup", "crumb_top") && !s.folder.empty())
    action.open_folder = std::string();
  if (first > 0) {
    separator();
    Label("…", 12, fixed::hint);
  }
  std::string path;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The path grows through the parts left out as well, otherwise the first button shown would
    // lead to a path without its parents.
    path = joinRelative(path, parts[i]);
    if (i < first) continue;
    separator();
    // The last part is the folder being shown, so it has the plain text colour and its press is
    // ignored.
    const bool last = i + 1 == parts.size();
    // The buttons share the name "crumb", and two folders on the path may be called the same; the
    // index tells them apart.
    ImGui::PushID(static_cast<int>(i));
    if (PlainButton(parts[i], 12, last ? fixed::text_main : fixed::sky, true, {}, "crumb") && !last)
      action.open_folder = path;
    ImGui::PopID();
  }
}

// One row: its tick, glyph, name, size and date; the cursor's row keeps
// one id wherever the cursor is, so the keyboard stays on it.
void entryRow(RestorePanelState& s, int index, float row_h, bool& cursor_focused, RestorePanelAction& action) {
  const BrowseEntry& e = s.entries[static_cast<std::size_t>(index)];
  const bool is_cursor = index == s.cursor;
  const std::string path = joinRelative(s.folder, e.name);
  const ImVec2 row_min = ImGui::GetCursorScreenPos();
  // The cursor's row takes the id -1, which no index can equal. The ImGui focus belongs to that id
  // and so moves along with the cursor.
  ImGui::PushID(is_cursor ? -1 : index);
  // Other rows are kept out of ImGui's navigation, which leaves the list one stop for the
  // keyboard. This flag stays pushed until after the tick box.
  if (!is_cursor) ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
  // Overlap is allowed so that the tick box drawn on top receives its own clicks, and double
  // clicks are reported so that a folder can be opened.
  const bool pressed = ImGui::Selectable("##row", is_cursor,
                                         ImGuiSelectableFlags_AllowItemOverlap | ImGuiSelectableFlags_AllowDoubleClick,
                                         ImVec2(0, row_h));
  // Remembered because the row's contents are placed by hand below; the cursor has to return here
  // for the next row to land one pitch further down.
  const ImVec2 next_row = ImGui::GetCursorScreenPos();
  noteItem(e.name);
  if (is_cursor) {
    // A one-time request: clearing it lets the user move the focus elsewhere afterwards without
    // the list taking it back in the next frame.
    if (s.focus_cursor) {
      ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
      s.focus_cursor = false;
    }
    cursor_focused = ImGui::IsItemFocused();
  }
  if (pressed) {
    // The clicked row was drawn under its index in this frame; in the next it is drawn as the
    // cursor's row and takes the focus there.
    s.focus_cursor = true;
    s.cursor = index;
    if (e.is_dir && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) action.open_folder = path;
  }
  // The cursor's row pushes the flag here, the others did before their selectable. Either way one
  // push is pending, which the single PopItemFlag below undoes, and no tick box is a keyboard
  // stop.
  if (is_cursor) ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
  ImGui::PopID();

  // The tick box is identified by name and not by the cursor's id, so it remains the same item
  // when a click on it moves the cursor.
  ImGui::PushID(e.name.c_str());
  const float text_y = row_min.y + (row_h - labelSize("Ag", kRowText).y) * 0.5f;
  ImGui::SetCursorScreenPos(ImVec2(row_min.x + pt(4), row_min.y + (row_h - ImGui::GetFrameHeight()) * 0.5f));
  const bool covered = s.select_all || tickedOrInside(s.ticked, path);
  bool tick = covered;
  // A tick is inherited when no entry of its own explains it. With "docs" ticked, "docs/a.txt"
  // shows a tick that is disabled, while "docs" itself can still be cleared.
  const bool inherited = covered && (s.select_all || s.ticked.count(path) == 0);
  ImGui::BeginDisabled(inherited);
  if (ImGui::Checkbox("##tick", &tick)) {
    if (tick) {
      // The value records whether the entry is a folder; tickedOrInside needs it to extend the
      // tick to what lies below.
      s.ticked[path] = e.is_dir;
    } else {
      s.ticked.erase(path);
    }
    s.cursor = index;
  }
  noteItem("tick:" + e.name);
  ImGui::EndDisabled();
  // Popped after EndDisabled, the reverse of the order in which they were opened, since ImGui
  // keeps both on the same kind of stack.
  ImGui::PopItemFlag();

  // The columns are laid out from the right edge. With the edge at 700 and a scale of one, dates
  // start at 582 and the size column at 498, so the name may reach 490.
  const float right = row_min.x + ImGui::GetContentRegionAvail().x;
  const float date_x = right - pt(kDateColumn);
  const float size_x = date_x - pt(kSizeColumn);
  ImGui::SameLine(0, pt(6));
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, text_y));
  Label(e.is_dir ? icon::Folder : icon::File, kRowText, e.is_dir ? fixed::amber : fixed::muted_text);
  ImGui::SameLine(0, pt(6));
  const float name_x = ImGui::GetCursorScreenPos().x;
  // The lower limit keeps the width positive when the panel leaves the name no room.
  FittedLabel(e.name, kRowText, fixed::text_main, std::max(pt(20), size_x - pt(8) - name_x), Elide::Middle);
  // Folders and entries with a negative size leave the column blank.
  if (!e.is_dir && e.size >= 0) {
    const std::string size = entrySizeText(e.size);
    ImGui::SetCursorScreenPos(ImVec2(date_x - pt(12) - labelSize(size, 11.5f).x, text_y));
    Label(size, 11.5f, fixed::muted_text);
  }
  ImGui::SetCursorScreenPos(ImVec2(date_x, text_y));
  // A default instant means there is no date to show, and the label is left empty.
  Label(e.modified == UtcInstant{} ? std::string() : dateTimeText(e.modified), 11.5f, fixed::muted_text);
  ImGui::SetCursorScreenPos(next_row);
  ImGui::PopID();
}

// Keys of the list while its cursor row has the keyboard.
void listKeys(RestorePanelState& s, int visible_rows, RestorePanelAction& action) {
  // The early return matters: with no entries the clamp below would get an upper limit of -1 and
  // there would be no row to read.
  const int n = static_cast<int>(s.entries.size());
  if (n == 0) return;
  // The keys add up in this copy, which may leave the range for a while; the clamp brings it back
  // before it is used as an index.
  int to = s.cursor;
  // The toolkit's own navigation is off in the list: its mark follows
  // these keys.
  for (const ImGuiKey key : {ImGuiKey_DownArrow, ImGuiKey_UpArrow, ImGuiKey_PageDown, ImGuiKey_PageUp, ImGuiKey_Home,
                             ImGuiKey_End, ImGuiKey_Space, ImGuiKey_Enter}) {
    if (keyPressed(key)) ImGui::GetCurrentContext()->NavDisableHighlight = false;
  }
  if (keyPressed(ImGuiKey_DownArrow, true)) ++to;
  // Alt with the up arrow goes to the parent folder, handled in showRestorePanel, and must not
  // move the cursor as well.
  if (keyPressed(ImGuiKey_UpArrow, true) && !ImGui::GetIO().KeyAlt) --to;
  // A page is one row less than what is visible, so one row stays as a reference: with 11 rows
  // visible it moves by 10. It is at least 1 so the key still moves in a very low list.
  if (keyPressed(ImGuiKey_PageDown, true)) to += std::max(1, visible_rows - 1);
  if (keyPressed(ImGuiKey_PageUp, true)) to -= std::max(1, visible_rows - 1);
  if (keyPressed(ImGuiKey_Home)) to = 0;
  if (keyPressed(ImGuiKey_End)) to = n - 1;
  s.cursor = std::clamp(to, 0, n - 1);
  const BrowseEntry& e = s.entries[static_cast<std::size_t>(s.cursor)];
  const std::string path = joinRelative(s.folder, e.name);
  // The same rule as the disabled tick box in entryRow: a tick that comes from a folder above or
  // from select_all cannot be changed on the row itself.
  if (keyPressed(ImGuiKey_Space) && !s.select_all && !(tickedOrInside(s.ticked, path) && s.ticked.count(path) == 0)) {
    // erase returns how many entries it removed, so a ticked path is cleared and one without an
    // entry is added.
    if (!s.ticked.erase(path)) s.ticked[path] = e.is_dir;
  }
  const bool enter = keyPressed(ImGuiKey_Enter) || keyPressed(ImGuiKey_KeyPadEnter) || keyPressed(ImGuiKey_RightArrow);
  if (enter && e.is_dir) action.open_folder = path;
}

// Draws the rows near the visible part and passes the keys to listKeys when the cursor's row has
// the focus. The keys come after the rows, so a move shows in the next frame.
void entryList(RestorePanelState& s, float height, RestorePanelAction& action) {
  const float row_h = labelSize("Ag", kRowText).y + pt(8);
  // The clipper and the scrolling below both turn an index into a position with this distance,
  // which must equal the real advance from one row to the next.
  const float pitch = row_h + ImGui::GetStyle().ItemSpacing.y;
  const ListColours colours;
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, pt(ImVec2(2, 2)));
  // ImGui's own key navigation is off in this child, otherwise the arrows would act twice, here
  // and in listKeys.
  ImGui::BeginChild("restore_rows", ImVec2(0, height), true, ImGuiWindowFlags_NoNavInputs);
  TestScope scope("rows");
  const int n = static_cast<int>(s.entries.size());
  // The entries may have been replaced since the last frame, so the cursor is brought back into
  // range before a row is read through it.
  s.cursor = n == 0 ? 0 : std::clamp(s.cursor, 0, n - 1);
  const float view_h = ImGui::GetWindowHeight() - 2 * ImGui::GetStyle().WindowPadding.y;
  // Whole rows that fit: a view of 284 with a pitch of 24 gives 11.
  const int visible_rows = std::max(1, static_cast<int>(view_h / pitch));
  bool cursor_focused = false;
  // An empty list is called an empty folder only when no listing runs and none failed;
  // listingStatus shows the error.
  if (n == 0 && !s.listing) {
    Label(s.listing_error.empty() ? "Esta pasta está vazia." : "", 12, fixed::muted_text);
  }
  ImGuiListClipper clipper;
  clipper.Begin(n, pitch);
  // The cursor's row is submitted even when scrolled out of view. Without it the focused item
  // would be missing from the frame and the keys would stop working.
  if (n > 0) clipper.ForceDisplayRangeByIndices(s.cursor, s.cursor + 1);
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) entryRow(s, i, row_h, cursor_focused, action);
  }
  clipper.End();
  if (cursor_focused) {
    const int before = s.cursor;
    listKeys(s, visible_rows, action);
    if (s.cursor != before) {
      // Keep the cursor's row in view.
      const float top = static_cast<float>(s.cursor) * pitch;
      // Scrolls no further than needed. With a pitch of 24 and a view of 240, row 12 covers 288 to
      // 312, so a scroll position of 0 becomes 72.
      if (top < ImGui::GetScrollY()) ImGui::SetScrollY(top);
      if (top + pitch > ImGui::GetScrollY() + view_h) ImGui::SetScrollY(top + pitch - view_h);
    }
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();
}

void listingStatus(const RestorePanelState& s) {
  // An error takes the place of the counts; its longer text appears when the short one is hovered.
  if (!s.listing_error.empty()) {
    Label(icon::WarningCircle, 12, Colour::rgb(0xF87171));
    ImGui::SameLine(0, pt(4));
    FittedLabel(s.listing_error, 12, Colour::rgb(0xF87171), availableWidth());
    if (ImGui::IsItemHovered() && !s.listing_error_detail.empty()) FullTextTooltip(s.listing_error_detail);
    return;
  }
  std::string text = fmt::format("{} item(ns)", countText(s.entries.size()));
  // select_all hides the number of ticks, which remain stored. That number covers ticks in all
  // folders, and a ticked folder counts as one.
  if (s.select_all) {
    text += " • o backup inteiro selecionado";
  } else if (!s.ticked.empty()) {
    text += fmt::format(" • {} selecionado(s)", countText(s.ticked.size()));
  }
  if (s.listing) {
    Label(iconLabel(icon::ArrowsClockwise, "Listando..."), 12, fixed::sky);
    ImGui::SameLine(0, pt(10));
  }
  FittedLabel(text, 11.5f, fixed::muted_text, availableWidth());
}

void destinationBlock(RestorePanelState& s, RestorePanelAction& action) {
  Label("Restaurar para", 12, fixed::text_main, FontStyle::Strong);
  // The choice goes straight into the state, so the rest of the block follows it in the same
  // frame. The typed folder is left untouched and is there again after switching back.
  if (ChoiceButton(iconLabel(icon::Plus, "Nova pasta"), !s.into_source, "to_new_folder")) s.into_source = false;
  ImGui::SameLine(0, pt(6));
  if (ChoiceButton(iconLabel(icon::LocalFolder, "Pasta de origem da tarefa"), s.into_source, "to_source"))
    s.into_source = true;
  Space(2);
  if (!s.into_source) {
    // The button's width is worked out first because the field before it takes what remains, down
    // to a minimum of 80 points.
    const float button_w = buttonWidth("Escolher...", ImVec2(90, 28), 11.5f) +
                           pt(16);
    InputBox("new_folder", icon::Folder, 12, "Pasta onde os arquivos serão restaurados", s.new_folder,
             std::max(pt(80), availableWidth() - button_w - pt(36)), Margin{10, 10, 5, 5});
    ImGui::SameLine();
    if (SecondaryButton("Escolher...", ImVec2(90, 28), true)) action.choose_folder = true;
    Label("Nada do que já existir nessa pasta será substituído.", 11, fixed::hint);
  } else {
    Label(icon::LocalFolder, 12, fixed::muted_text);
    ImGui::SameLine(0, pt(4));
    FittedLabel(s.source_path, 12, fixed::card_title, availableWidth(), Elide::Middle);
    TickBox("replace_newer", "Substituir também arquivos locais mais novos", s.replace_newer);
    Label(s.replace_newer ? "Arquivos locais mais novos que a cópia do backup serão substituídos."
                          : "Arquivos locais mais novos que a cópia do backup são mantidos.",
          11, fixed::hint);
  }
}

// live may be null, as before the first figures arrive; a line about rclone starting stands in for
// the bar then.
void progressBlock(const RestorePanelState& s, const LiveDisplay* live) {
  Frame frame({.fill = fixed::card_fill, .stroke = fixed::card_stroke, .rounding = 8, .margin = Margin::all(10),
               .fill_width = true});
  if (s.stage == RestoreStage::Finished && s.result) {
    const RunRecord& r = *s.result;
    const char* glyph = r.result == RunResult::Success ? icon::CheckCircle
                        : r.result == RunResult::Interrupted ? icon::Stop
                                                             : icon::Warning;
    // Colour and glyph are chosen apart: errors and failure share the warning glyph and differ by
    // colour, while an interrupted run keeps the muted one.
    Colour colour = fixed::muted_text;
    if (r.result == RunResult::Success) colour = fixed::green;
    if (r.result == RunResult::CompletedWithErrors) colour = fixed::amber;
    if (r.result == RunResult::Failed) colour = Colour::rgb(0xF87171);
    WrappedLabel(iconLabel(glyph, r.message), 12.5f, colour, FontStyle::Strong);
    noteItem(r.message);
    FittedLabel(runSummaryLine(r), 11.5f, fixed::muted_text, availableWidth());
    return;
  }
  Label(iconLabel(icon::ArrowsClockwise, "Restaurando..."), 12.5f, fixed::sky, FontStyle::Strong);
  if (!live) {
    Label("Iniciando o rclone...", 11.5f, fixed::muted_text);
    return;
  }
  const float width = availableWidth();
  ImGui::PushStyleColor(ImGuiCol_PlotHistogram, fixed::primary_fill.imgui());
  ImGui::PushStyleColor(ImGuiCol_FrameBg, fixed::input_fill.imgui());
  // The empty text suppresses the percentage ImGui would otherwise write on the bar; it is given
  // in the line below.
  ImGui::ProgressBar(live->fraction, ImVec2(width, pt(6)), "");
  ImGui::PopStyleColor(2);
  FittedLabel(fmt::format("{} {}  •  {}  •  restam {}", live->transferred_text, percentText(live->fraction),
                          live->speed_text, live->eta_text),
              11.5f, fixed::card_title, width);
  FittedLabel(live->current_file, 11, fixed::muted_text, width, Elide::Middle);
}

// The question before the restore: what the dry run found.
void confirmQuestion(RestorePanelState& s, const ThemePalette& p, RestorePanelAction& action) {
  // A plan that failed leaves its message and "Cancelar"; a good one shows the files, their size
  // and the destination. The answer goes into the action, while the highlight lives in the state
  // between frames.
  const PromptLook look{460, 20, fixed::window_body, fixed::secondary_stroke,
                        Colour::rgbaHex(p.is_dark ? 0x00000066 : 0x0F172A40)};
  bool just_opened = false;
  if (!BeginPrompt(kConfirmId, look, &just_opened)) return;
  TestScope scope("restore_confirm");
  const RestorePlan& plan = s.plan;
  Label(iconLabel(icon::ArrowCounterClockwise, "Confirmar restauração"), 15, fixed::text_main, FontStyle::Strong);
  Space(4);
  if (!plan.success) {
    ErrorBanner(plan.message);
  } else {
    WrappedLabel(fmt::format("{} arquivo(s), {}, serão copiados para:", countText(plan.files), entrySizeText(static_cast<std::int64_t>(plan.bytes))),
                 12.5f, fixed::card_title);
    FittedLabel(s.into_source ? s.source_path : s.new_folder, 12, fixed::text_main, availableWidth(), Elide::Middle,
                FontStyle::Strong);
    // The count of replaced files belongs to the source folder; for a new folder destinationBlock
    // already says that nothing is replaced.
    if (s.into_source) {
      Space(4);
      WrappedLabel(fmt::format("{} arquivos locais seriam substituídos", countText(plan.would_replace)), 12.5f,
                   plan.would_replace > 0 ? fixed::amber : fixed::card_title, FontStyle::Strong);
      for (const std::string& path : plan.replace_paths) {
        FittedLabel(path, 11, fixed::muted_text, availableWidth(), Elide::Middle);
      }
      if (plan.newer_kept > 0) {
        WrappedLabel(fmt::format("{} arquivo(s) locais mais novos serão mantidos", countText(plan.newer_kept)), 12,
                     fixed::green);
      }
    }
  }
  Space(12);
  // "Cancelar" rightmost; the keyboard starts on "Confirmar" only when
  // nothing local would be replaced.
  const bool can_confirm = plan.success;
  // Set once, on opening, so that later frames keep what the user moved it to. A failed plan
  // highlights "Cancelar"; so does a source restore that would replace 3 files, while one that
  // would replace none highlights "Confirmar".
  if (just_opened) s.confirm_highlighted = can_confirm && !(s.into_source && plan.would_replace > 0);
  const float gap = pt(10);
  const float row = (can_confirm ? buttonWidth("Confirmar", ImVec2(110, 32)) + gap : 0) +
                    buttonWidth("Cancelar", ImVec2(110, 32));
  // Moves the row to the right edge: two buttons of 110 and a gap of 10 take 230, so with 400
  // available it starts 170 further on.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, availableWidth() - row));
  // Reads the rectangle of the last item, so it has to be called right after its button and before
  // another item is drawn.
  const auto ring = [&] {
    const ImVec2 mn = ImGui::GetItemRectMin(), mx = ImGui::GetItemRectMax();
    const float out = pt(3);
    ImGui::GetWindowDrawList()->AddRect(ImVec2(mn.x - out, mn.y - out), ImVec2(mx.x + out, mx.y + out),
                                        fixed::text_main.imgui(), pt(8.0f), 0, pt(1.5f));
  };
  if (can_confirm) {
    if (PrimaryButton("Confirmar", ImVec2(110, 32))) action.confirm = true;
    if (s.confirm_highlighted) ring();
    ImGui::SameLine(0, gap);
  }
  if (SecondaryButton("Cancelar", ImVec2(110, 32))) action.cancel_confirm = true;
  if (!s.confirm_highlighted) ring();
  // The key press that was down in the opening frame must not answer a question nobody has read,
  // and a button already clicked wins over the keys.
  if (!just_opened && !action.confirm && !action.cancel_confirm) {
    if (keyPressed(ImGuiKey_Escape)) action.cancel_confirm = true;
    // With two buttons each of these keys simply swaps the highlight; with "Cancelar" alone there
    // is nothing to swap.
    if (can_confirm && (keyPressed(ImGuiKey_Tab) || keyPressed(ImGuiKey_LeftArrow) ||
                        keyPressed(ImGuiKey_RightArrow)))
      s.confirm_highlighted = !s.confirm_highlighted;
    if (keyPressed(ImGuiKey_Enter) || keyPressed(ImGuiKey_KeyPadEnter) || keyPressed(ImGuiKey_Space))
      (s.confirm_highlighted ? action.confirm : action.cancel_confirm) = true;
  }
  if (action.confirm || action.cancel_confirm) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

// Shows what is still needed and the two buttons. "Restaurar" requests the plan, not the copy: the
// copy follows the answer in confirmQuestion.
void actionBar(const RestorePanelState& s, RestorePanelAction& action) {
  const bool running = s.stage == RestoreStage::Running;
  const bool anything = s.select_all || !s.ticked.empty();
  const bool where = s.into_source ? !s.source_path.empty() : !s.new_folder.empty();
  // The text for Choosing with nothing ticked; the tests below replace it for the other cases.
  std::string status = "Marque os arquivos e pastas a restaurar";
  if (s.stage == RestoreStage::Planning) status = "Verificando o que seria restaurado...";
  if (running) status = "Restauração em andamento";
  if (s.stage == RestoreStage::Finished) status = "Restauração encerrada";
  if (s.stage == RestoreStage::Choosing && anything) status = where ? "Pronto para restaurar" : "Escolha a pasta de destino";
  HSpace(2);
  const float row_h = actionBarHeight();
  const float y0 = ImGui::GetCursorPosY();
  setCursorY(y0 + (row_h - labelSize(status, 11.5f).y) * 0.5f);
  Label(status, 11.5f, fixed::status_text);
  const std::string main_text =
      running ? iconLabel(icon::Stop, "Interromper") : iconLabel(icon::ArrowCounterClockwise, "Restaurar");
  const ImVec2 size(120, 32);
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  const float main_w = buttonWidth(main_text, size);
  const float close_w = buttonWidth("Fechar", ImVec2(85, 32));
  ImGui::SameLine();
  // The start is counted back from the right edge with the widths measured above, so the main
  // button ends at the edge even when its caption changes.
  ImGui::SetCursorScreenPos(ImVec2(rightEdge() - main_w - gap - close_w, ImGui::GetCursorScreenPos().y));
  setCursorY(y0);
  if (SecondaryButton("Fechar", ImVec2(85, 32))) action.close = true;
  ImGui::SameLine(0, gap);
  setCursorY(y0);
  if (running) {
    if (SecondaryButton(main_text, size)) action.stop = true;
  } else {
    // A finished restore can be followed by another with the same choices. While planning or
    // confirming the button is disabled, so a second plan is not requested.
    const bool can = (s.stage == RestoreStage::Choosing || s.stage == RestoreStage::Finished) && anything && where;
    ImGui::BeginDisabled(!can);
    if (PrimaryButton(main_text, size) && can) action.plan = true;
    ImGui::EndDisabled();
  }
}

}  // namespace

// Call once per ImGui frame while the panel may be open. Closing is returned as a request:
// state.open is read here but not cleared, so the caller has to do it.
RestorePanelAction showRestorePanel(RestorePanelState& state, const ThemePalette& palette, const LiveDisplay* live) {
  RestorePanelAction action;
  if (!state.open) return action;
  // Returns before anything is pushed, so this path has nothing to pop and does not reach
  // EndPanel.
  if (!BeginPanel(kPopupId, ImVec2(780, 680), 20, ImVec2(16, 14), palette.is_dark)) return action;
  // Check boxes and scroll bars in the panel's dark colours whatever the
  // window's theme.
  ImGui::PushStyleColor(ImGuiCol_FrameBg, fixed::secondary_fill.imgui());
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, fixed::secondary_stroke.imgui());
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, fixed::quiet_stroke.imgui());
  ImGui::PushStyleColor(ImGuiCol_CheckMark, fixed::sky.imgui());
  ImGui::PushStyleColor(ImGuiCol_ScrollbarBg, fixed::window_body.imgui());
  ImGui::PushStyleColor(ImGuiCol_ScrollbarGrab, fixed::secondary_stroke.imgui());
  ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabHovered, fixed::quiet_stroke.imgui());
  ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabActive, fixed::hint.imgui());
  beginKeyboardFocus();
  TestScope scope("restore_panel");
  // Disables the source, the list and the destination, so the choices cannot change under a
  // running plan or copy. The action bar stays outside, since it holds the stop button.
  const bool busy = state.stage == RestoreStage::Running || state.stage == RestoreStage::Planning;
  const bool show_progress = state.stage == RestoreStage::Running || state.stage == RestoreStage::Finished;
  WindowBodyLayout(
      [&] {
        if (WindowHeader(icon::ArrowCounterClockwise, "Restaurar", "RCLONE COPY",
                         "Copia arquivos do backup de volta para este computador"))
          action.close = true;
        Space(6);
        titleBlock(state);
        Space(6);
        ImGui::BeginDisabled(busy);
        sourceChoice(state, action);
        // Below the list: the destination (and the progress, once a
        // restore started) take what they took in the last frame; the
        // list the rest.
        const float below = state.below_height > 0 ? state.below_height : pt(show_progress ? 220 : 130);
        const auto listHeight = [&] {
          // With 500 left, 130 below and a spacing of 8, the list gets 348. It keeps at least 120
          // points even if the rest then runs past the panel.
          return std::max(pt(120), ImGui::GetContentRegionAvail().y - below - ImGui::GetStyle().ItemSpacing.y - pt(14));
        };
        // The versions tab without a version picked shows the versions; with one picked it browses
        // that version's entries just like the latest state.
        if (state.versions_tab && !state.version) {
          versionsList(state, listHeight, action);
        } else {
          const float select_w = labelSize("Selecionar tudo", 12).x + ImGui::GetFrameHeight() + pt(12);
          breadcrumb(state, availableWidth() - select_w, action);
          ImGui::SameLine();
          alignRight(select_w);
          TickBox("select_all", "Selecionar tudo", state.select_all);
          listingStatus(state);
          entryList(state, listHeight(), action);
        }
        const float below_top = ImGui::GetCursorPosY();
        Space(6);
        destinationBlock(state, action);
        ImGui::EndDisabled();
        if (show_progress) {
          Space(6);
          progressBlock(state, live);
        }
        // Measured for the next frame, so when the progress block appears the list adapts one
        // frame later.
        state.below_height = ImGui::GetCursorPosY() - below_top;
      },
      [&] { actionBar(state, action); });

  // Keys of the whole panel (a text field keeps its own).
  const bool typing = ImGui::GetIO().WantTextInput;
  // While the question is open, Escape belongs to it and cancels the restore without closing the
  // panel.
  if (state.stage != RestoreStage::Confirming && !typing) {
    if (keyPressed(ImGuiKey_Escape)) action.close = true;
    const bool up = keyPressed(ImGuiKey_Backspace, true) ||
                    (ImGui::GetIO().KeyAlt && keyPressed(ImGuiKey_UpArrow, true));
    // Going up is a change of listing and is held back while busy; the list of versions has no
    // parent.
    if (up && !busy && !(state.versions_tab && !state.version)) {
      // Inside a folder this goes one level up. At the top of a version it returns to the list of
      // versions, and at the top of the latest state it does nothing.
      if (!state.folder.empty()) {
        action.open_folder = parentFolder(state.folder);
      } else if (state.version) {
        action.show_versions = true;
      }
    }
  }
  if (state.stage == RestoreStage::Confirming) confirmQuestion(state, palette, action);
  // Runs after confirmQuestion has ended its own popup, so the current popup is the panel itself.
  if (action.close) ImGui::CloseCurrentPopup();
  endKeyboardFocus();
  // Matches the eight colours pushed after BeginPanel.
  ImGui::PopStyleColor(8);
  EndPanel();
  return action;
}

}  // namespace quelmira::ui
