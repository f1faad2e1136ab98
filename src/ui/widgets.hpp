#pragma once
// The small set of drawing recipes every window is built from: text in a
// given size and colour, framed boxes, buttons, chips, the header and the
// action bar of the secondary windows, fields and selectors. Text, layout
// and frames are drawn in widgets.cpp; buttons, chips and cards in
// widget_buttons.cpp; fields in widget_fields.cpp; the pieces of the
// secondary windows, panels and prompts in widget_windows.cpp.
//
// Measures: sizes, margins, radii, strokes and spaces a caller writes down
// are logical points (the recipes turn them into pixels, see scale.hpp);
// what the layout measures (labelSize, availableWidth, rectangles, a
// frame's `width` and `min_height`) is in pixels.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/fonts.hpp"
#include "ui/scale.hpp"
#include "ui/test_hooks.hpp"
#include "ui/theme.hpp"

namespace quelmira::ui {

struct Margin {
  float left = 0, right = 0, top = 0, bottom = 0;
  static constexpr Margin all(float v) { return {v, v, v, v}; }
  static constexpr Margin sym(float h, float v) { return {h, h, v, v}; }
};

// ---- text ------------------------------------------------------------------

// One label at `size` points in `colour`.
void Label(std::string_view text, float size, Colour colour, FontStyle style = FontStyle::Regular);
// A label wrapped at the right edge of the innermost frame, table column or
// window, whichever is nearest.
void WrappedLabel(std::string_view text, float size, Colour colour, FontStyle style = FontStyle::Regular);
// One paragraph made of differently styled pieces, wrapped word by word at
// the right edge of the innermost frame.
struct TextPiece {
  std::string_view text;
  Colour colour;
  FontStyle style = FontStyle::Regular;
};
void WrappedPieces(std::span<const TextPiece> pieces, float size);
// Size a label would take.
ImVec2 labelSize(std::string_view text, float size, FontStyle style = FontStyle::Regular);

// Texts that can outgrow their place are shortened with "…" to the width
// they have: at the end (names, messages), or in the middle keeping the
// last part of a path ("~/Docu…/Fechamento"). Only the first line of a text
// of several lines is kept.
enum class Elide { End, Middle };
std::string elideText(std::string_view text, float size, FontStyle style, float max_width, Elide how = Elide::End);
// The narrowest width at which a path shortened in the middle still shows
// its last part whole (its whole width when it is shorter).
float widthKeepingLastPart(std::string_view text, float size, FontStyle style = FontStyle::Regular);
// A label no wider than `max_width`; when shortened, hovering it shows the
// whole text. Recorded for tests under the whole text. Returns true when
// the text was shortened.
bool FittedLabel(std::string_view text, float size, Colour colour, float max_width, Elide how = Elide::End,
                 FontStyle style = FontStyle::Regular);
// Hover text for the last item showing `text` whole, wrapped to a readable
// width.
void FullTextTooltip(std::string_view text);
// `text` as it fits in `width` at `size`: whole when it fits, otherwise cut
// at a character boundary and ended with "…".
std::string shortenToWidth(std::string_view text, float size, float width, FontStyle style = FontStyle::Regular);
// Right edge (screen x) of the innermost open frame, else of the current
// window's content region.
float rightEdge();
// Width from the cursor to the right edge of the innermost frame (or of the
// window's content region).
float availableWidth();
// Puts the next item on the current line so that an item `width` wide ends
// at the right edge.
void alignRight(float width);

// Moves the cursor to window-local `y`, rounded to a whole point so that
// rows line up the same way whatever the scroll position.
inline void setCursorY(float y) { ImGui::SetCursorPosY(static_cast<float>(static_cast<int>(y + 0.5f))); }

// Vertical space of `points` (on top of the style's item spacing).
void Space(float points);
// Horizontal space of `points` inside a row: the next item follows on the
// same line after that gap.
void HSpace(float points);

// ---- lines and focus ---------------------------------------------------------

// A 1-point line on exactly one row (or column) of pixels, or on whole
// ones at any scale, `y` (or `x`) being that row's top (or column's left)
// edge.
void horizontalLine(ImDrawList* dl, float x0, float x1, float y, Colour colour);
void verticalLine(ImDrawList* dl, float x, float y0, float y1, Colour colour);
// A rectangle's outline drawn inside it: a 1-point line covers exactly the
// outermost row and column of pixels (whole pixels at any scale). The
// radius is in pixels, the width in points.
void strokeInside(ImDrawList* dl, ImVec2 min, ImVec2 max, Colour colour, float rounding, float width = 1.0f);

// The colour with another alpha (0 to 255).
constexpr Colour withAlpha(Colour c, std::uint32_t alpha) { return Colour::rgbaHex((c.rgba & 0xFFFFFF00u) | alpha); }
// Tints of a button without a fill of its own, in its text colour.
inline constexpr std::uint32_t kHoverTint = 0x1A;    // about 10 %
inline constexpr std::uint32_t kPressedTint = 0x29;  // about 16 %

// The keyboard focus mark around the last item when it has the focus and
// the keyboard is in use: a 2-point outline in the focus colour of the
// window (ImGuiCol_NavHighlight), as Dear ImGui's own widgets draw it.
void FocusMark(const ImRect& rect, float rounding);

// True in the frame a letter key ('A' to 'Z') went down. The toolkit names
// only a few letters; the window layer numbers the others in order after
// 'A', as GLFW does.
bool letterPressed(char letter);

// Page Up and Page Down scroll the current window by a page, Home and End
// to its ends, unless a text field is taking the keys, the toolkit's
// keyboard navigation already scrolls this window, or a modal above it
// has the keyboard.
void ScrollByKeys();
// True while a modal (the preview panel, the quit question) is open in
// this window: the keyboard belongs to it, not to the page behind.
bool ModalOpen();

// ---- frames ----------------------------------------------------------------

struct FrameStyle {
  std::optional<Colour> fill;
  std::optional<Colour> stroke;
  float stroke_width = 1.0f;
  float rounding = 0.0f;
  Margin margin;
  bool fill_width = false;  // stretch to all available width
  float width = 0.0f;       // outer width in pixels when > 0
  float min_height = 0.0f;  // outer height at least this many pixels
};

// A box drawn behind whatever is drawn while it lives (scoped).
class Frame {
 public:
  explicit Frame(const FrameStyle& style);
  ~Frame();
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  // Width available to the content.
  float innerWidth() const { return inner_width_; }

 private:
  FrameStyle style_;
  ImDrawListSplitter splitter_;
  ImVec2 start_;
  float inner_width_ = 0;
};
// The outer rectangle of the frame closed last.
ImRect lastFrameRect();

// ---- buttons ---------------------------------------------------------------

// In points.
struct ButtonLook {
  float text_size = 12.5f;
  Colour text = fixed::white;
  FontStyle style = FontStyle::Regular;
  std::optional<Colour> fill;
  std::optional<Colour> stroke;
  float rounding = 6.0f;
  ImVec2 min_size{0, 0};
  ImVec2 padding{8, 4};
  bool centre_text = true;
  bool hand_cursor = false;  // pointing hand while hovered
};

// A button drawn with the look given; `id` defaults to the text.
bool StyledButton(std::string_view text, const ButtonLook& look, std::string_view tooltip = {},
                  std::string_view id = {});
ImVec2 styledButtonSize(std::string_view text, const ButtonLook& look);

// Dear ImGui's own button at a given text size (ordinary or compact).
bool PlainButton(std::string_view text, float size, Colour colour, bool compact = false,
                 std::string_view tooltip = {}, std::string_view id = {});
float plainButtonWidth(std::string_view text, float size, bool compact = false);

bool PrimaryButton(std::string_view text, ImVec2 min_size);
// `folder`: the smaller variant of the job editor's folder button.
bool SecondaryButton(std::string_view text, ImVec2 min_size, bool folder = false);
bool GhostButton(std::string_view text, float size, Colour colour);

// ---- chips and cards ----------------------------------------------------------

enum class TagStyle { Cyan, CyanCopy, Green, Amber, Red, Neutral };
enum class TagSize { Small /* 9, strong */, Wide /* 9.5, not strong */ };
void TagChip(std::string_view text, TagStyle style, TagSize size = TagSize::Small,
             Margin margin = {6, 6, 2, 2});
ImVec2 tagChipSize(std::string_view text, TagSize size = TagSize::Small, Margin margin = {6, 6, 2, 2});

// A framed chip in arbitrary colours (used by the job cards' mode chip).
void ColourChip(std::string_view text, float size, Colour stroke, std::optional<Colour> fill, Colour text_colour,
                FontStyle style = FontStyle::Regular);

// Makes `rect` clickable under `id` (primary click or keyboard activation);
// `hand`: pointing-hand pointer while hovered.
bool ClickableRect(std::string_view id, const ImRect& rect, bool hand);

bool SelectionCard(std::string_view id, bool selected, Colour selected_stroke, Colour selected_fill, float margin,
                   const std::function<void()>& content);

// ---- secondary window pieces -------------------------------------------------

// Returns true when the close glyph was clicked.
bool WindowHeader(const char* icon_glyph, std::string_view title, std::string_view chip,
                  std::string_view subtitle, float title_chip_gap = 4.0f);

struct ActionButton {
  std::string text;
  bool primary = false;
  ImVec2 min_size{85, 32};
};
// The height the bar takes (used to reserve space below the content).
float actionBarHeight();
// Returns the index of the clicked button (first = rightmost) or -1.
int ActionBar(std::string_view status, std::span<const ActionButton> buttons);

// Lays out a secondary window's body bottom-up: 4 points of space at the
// bottom, the bar (`bar_height` high), `gap` points of space, and above them
// a scrolling content area taking the remaining height. `content` draws the
// content; `bar` draws whatever goes below it (the gap included).
// `bar_height` is in pixels, `gap` in points.
void WindowBodyLayout(const std::function<void()>& content, const std::function<void()>& bar,
                      float bar_height = actionBarHeight(), float gap = 10.0f);

void FieldLabelRow(std::string_view caption, bool required, std::string_view tag);

// width <= 0: all remaining width. A click anywhere in the box (its
// padding, its icon) puts the typing in the field, as a click on the text
// does.
bool InputBox(std::string_view id, const char* icon_glyph, float icon_size, std::string_view hint,
              std::string& text, float width, Margin margin = {10, 10, 7, 7}, bool masked = false);

// Gives the typing to the text field `id` (of InputBox or BareTextField,
// drawn in the current window) from the next frame on, its text selected.
void ActivateField(std::string_view id);

// The frameless single-line text field inside the framed boxes (text
// #F1F5F9, hint when empty); `taller` adds a point above and below.
bool BareTextField(std::string_view id, std::string_view hint, std::string& text, float width, bool taller = false,
                   bool masked = false);

// The value stays within [lo, hi] whether dragged or typed. `beside`: the
// field follows the caption on its line, filling the rest of it.
bool NumberField(std::string_view caption, std::uint32_t& value, std::uint32_t lo = 0,
                 std::uint32_t hi = UINT32_MAX, bool beside = false);

bool CollapsibleHeader(std::string_view id, const char* icon_glyph, std::string_view title,
                       std::string_view count, bool& expanded, TagSize count_size = TagSize::Small);

void ErrorBanner(std::string_view message);

// Inside an open modal popup: the window behind it dimmed at full strength
// as soon as the modal shows. The toolkit fades the dimming in over a sixth
// of a second, and every frame of that fade repaints the whole window in
// software.
void DimBehindModalAtOnce();

// A panel over the main window (a modal popup whose controls the keyboard
// reaches), centred, at most `max_size` points and `margin` points inside
// the window's edges, `padding` points inside, in the dark body colour,
// the window behind dimmed at once. True while it shows: then EndPanel()
// after its content.
bool BeginPanel(const char* id, ImVec2 max_size, float margin, ImVec2 padding, bool dark_theme);
void EndPanel();

// A small question over the window (a modal popup), centred, `width`
// points wide at most (never wider than the window), `padding` points
// inside, the window behind dimmed at once.
struct PromptLook {
  float width = 420.0f;
  float padding = 20.0f;
  Colour fill = fixed::window_body;
  Colour border = fixed::secondary_stroke;
  Colour dim = Colour::rgbaHex(0x0000008C);
};
// Opens the question `id` when it is not open yet and begins it; its keys
// are its own (no toolkit navigation). True while it shows: then
// ImGui::EndPopup() after its content. `just_opened` is set in the frame
// it opened, when the key that raised it must not answer it.
bool BeginPrompt(const char* id, const PromptLook& look, bool* just_opened = nullptr);

// Fills the current window with the fixed dark body colour and its margin,
// and draws the toolkit's own controls inside it (number fields, combo
// boxes and their lists, check boxes, separators) in the dark colours
// whatever the main window's theme: the style is shared by every window.
// Use around a secondary window's whole body.
class WindowSurface {
 public:
  explicit WindowSurface(std::string_view id);
  ~WindowSurface();
  WindowSurface(const WindowSurface&) = delete;
  WindowSurface& operator=(const WindowSurface&) = delete;

 private:
  ImVec4 colours_[ImGuiCol_COUNT];  // the style's own, given back at the end
};

template <typename T>
struct SelectOption {
  std::string label;
  T value;
};

// A combo box under (or beside) its caption; returns true when a row was
// picked.
template <typename T>
bool SelectBox(std::string_view caption, float caption_size, std::string_view id, std::string_view shown,
               std::span<const SelectOption<T>> options, T& value, bool beside = false) {
  Label(caption, caption_size, fixed::text_main, FontStyle::Strong);
  if (beside) ImGui::SameLine();
  bool changed = false;
  const std::string sid(id);
  const std::string preview(shown);
  ImGui::PushFont(currentFonts().get(FontStyle::Regular, 12));
  if (ImGui::BeginCombo(("##" + sid).c_str(), preview.c_str())) {
    for (std::size_t i = 0; i < options.size(); ++i) {
      ImGui::PushID(static_cast<int>(i));
      const bool selected = options[i].value == value;
      if (ImGui::Selectable(options[i].label.c_str(), selected)) {
        value = options[i].value;
        changed = true;
      }
      noteItem(options[i].label);
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  noteItem(id);
  ImGui::PopFont();
  return changed;
}

// The opaque colour a premultiplied-alpha colour gives over `background`.
Colour premultipliedOver(Colour premultiplied, Colour background);

// Text like "{} Salvar" with the icon glyph in front.
std::string iconLabel(const char* icon_glyph, std::string_view text);

// Called right after a button reported a mouse click: true when the click
// must be ignored because it is the second click of a double-click whose
// first click landed on another item (the button appeared under the
// pointer in between, e.g. a dialog or a shifted row). A click from the
// keyboard, a single click and a double-click on the same button are kept.
bool DoubleClickSlip();

}  // namespace quelmira::ui
