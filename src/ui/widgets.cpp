/*
 * Draws the shared pieces of the windows on top of Dear ImGui: text, frames, buttons, chips,
 * fields, popups and the window surface itself. Looks and font sizes come in points, while
 * measured and returned sizes are in pixels. Each open Frame puts its inner right edge on a stack
 * that rightEdge() reads, and wrapping, right alignment and available width follow from it. A
 * closing Frame leaves its rectangle for lastFrameRect(), which cards and input boxes turn into
 * click targets. StyledButton does the drawing and the input for the other text buttons. Frame and
 * WindowSurface undo their pushes in their destructors.
 */
#include "ui/widgets.hpp"

#include <imgui_internal.h>

#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/icons.hpp"
#include "ui/keyboard_focus.hpp"

namespace quelmira::ui {
namespace {

// Set when a frame closes, so it holds the frame closed last; drawing another frame in between
// replaces it. Read it right after the frame's scope ends.
ImRect g_last_frame;
// In screen pixels, the innermost frame last; empty outside frames, where rightEdge() falls back
// to the window.
std::vector<float> g_frame_right;  // inner right edges of the open frames

ImU32 shade(Colour c, float amount) {
  ImVec4 v = c.vec4();
  auto mix = [&](float x) { return amount >= 0 ? x + (1.0f - x) * amount : x * (1.0f + amount); };
  return ImGui::ColorConvertFloat4ToU32(ImVec4(mix(v.x), mix(v.y), mix(v.z), v.w));
}

struct TagLook {
  std::optional<Colour> stroke;
  Colour fill, text;
};

TagLook tagLook(TagStyle style) {
  switch (style) {
    case TagStyle::Cyan: return {Colour::rgb(0x104458), Colour::rgb(0x0A1C26), Colour::rgb(0x00B4D8)};
    case TagStyle::CyanCopy: return {Colour::rgb(0x0E465F), Colour::rgb(0x081E2C), Colour::rgb(0x00B4D8)};
    case TagStyle::Green: return {Colour::rgb(0x065F46), Colour::rgb(0x052A1A), Colour::rgb(0x10B981)};
    case TagStyle::Amber: return {Colour::rgb(0x4B320A), Colour::rgb(0x201606), Colour::rgb(0xF59E0B)};
    case TagStyle::Red: return {Colour::rgb(0x6B1F2A), Colour::rgb(0x2A0E13), Colour::rgb(0xF87171)};
    case TagStyle::Neutral: break;
  }
  return {std::nullopt, Colour::rgb(0x161E2C), Colour::rgb(0x808EA0)};
}

}  // namespace

void strokeInside(ImDrawList* dl, ImVec2 min, ImVec2 max, Colour colour, float rounding, float width) {
  // Dear ImGui strokes a rectangle half a pixel inside the corners it is
  // given, so whole-pixel corners put a 1-pixel line on exactly one row or
  // column of pixels; a wider line moves in by its extra half width.
  width = linePixels(width);
  const float in = std::max(0.0f, (width - 1.0f) * 0.5f);
  min = ImVec2(std::round(min.x) + in, std::round(min.y) + in);
  max = ImVec2(std::round(max.x) - in, std::round(max.y) - in);
  dl->AddRect(min, max, colour.imgui(), rounding, 0, width);
}

void horizontalLine(ImDrawList* dl, float x0, float x1, float y, Colour colour) {
  // Dear ImGui draws a line half a pixel below and right of its ends; a
  // line of several pixels moves down by its extra half width.
  const float w = linePixels();
  y = std::round(y) + (w - 1.0f) * 0.5f;
  dl->AddLine(ImVec2(std::round(x0), y), ImVec2(std::round(x1), y), colour.imgui(), w);
}

void verticalLine(ImDrawList* dl, float x, float y0, float y1, Colour colour) {
  const float w = linePixels();
  x = std::round(x) + (w - 1.0f) * 0.5f;
  dl->AddLine(ImVec2(x, std::round(y0)), ImVec2(x, std::round(y1)), colour.imgui(), w);
}

// Computes colour + (1 - alpha) * background per channel and returns it opaque; alpha sits in the
// lowest byte, and the background's own alpha is ignored. A channel of 180 at alpha 90 over a
// background of 20 gives 180 + 0.647 * 20, so 193. The sum is capped at 255, as a colour not
// scaled by its alpha can overflow.
Colour premultipliedOver(Colour premultiplied, Colour background) {
  const float a = static_cast<float>(premultiplied.rgba & 0xFF) / 255.0f;
  auto channel = [&](int shift) {
    const float c = static_cast<float>((premultiplied.rgba >> shift) & 0xFF);
    const float bg = static_cast<float>((background.rgba >> shift) & 0xFF);
    return static_cast<std::uint32_t>(std::min(255.0f, std::round(c + (1.0f - a) * bg)));
  };
  return Colour::rgb((channel(24) << 16) | (channel(16) << 8) | channel(8));
}

std::string iconLabel(const char* icon_glyph, std::string_view text) {
  std::string out(icon_glyph);
  out += ' ';
  out += text;
  return out;
}

// ---- text ------------------------------------------------------------------

void Label(std::string_view text, float size, Colour colour, FontStyle style) {
  ImGui::PushFont(currentFonts().get(style, size));
  ImGui::PushStyleColor(ImGuiCol_Text, colour.imgui());
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  ImGui::PopFont();
  noteItem(text);
}

void WrappedLabel(std::string_view text, float size, Colour colour, FontStyle style) {
  const float wrap_x = std::min(rightEdge(), ImGui::GetContentRegionMaxAbs().x);
  ImGui::PushTextWrapPos(wrap_x - ImGui::GetWindowPos().x);
  Label(text, size, colour, style);
  ImGui::PopTextWrapPos();
}

// Lays out pieces of different colours as one flowing paragraph, word by word, because the toolkit
// wraps within a single text item. The group makes the paragraph one item for the layout after it.
// The cursor's position on entry is the left edge of its lines.
void WrappedPieces(std::span<const TextPiece> pieces, float size) {
  const float right = rightEdge();
  const float left = ImGui::GetCursorScreenPos().x;
  bool first = true;
  ImGui::BeginGroup();
  for (const TextPiece& piece : pieces) {
    std::string_view rest = piece.text;
    while (!rest.empty()) {
      // one word with the blanks that follow it
      std::size_t end = rest.find(' ');
      // In "ab  cd" the first word is "ab  " and the rest "cd". At least one character is taken
      // each time, also when the text begins with a blank, so the loop ends.
      end = end == std::string_view::npos ? rest.size() : rest.find_first_not_of(' ', end);
      if (end == std::string_view::npos) end = rest.size();
      const std::string_view word = rest.substr(0, end);
      rest.remove_prefix(end);
      if (!first) {
        // The word is first joined to the line so that the cursor shows where it would start; if
        // it would pass the right edge, a new line is begun instead. The blanks after the word
        // count in its width.
        ImGui::SameLine(0, 0);
        const float w = labelSize(word, size, piece.style).x;
        if (ImGui::GetCursorScreenPos().x + w > right && ImGui::GetCursorScreenPos().x > left) {
          ImGui::NewLine();
        }
      }
      Label(word, size, piece.colour, piece.style);
      first = false;
    }
  }
  ImGui::EndGroup();
}

ImVec2 labelSize(std::string_view text, float size, FontStyle style) {
  ImFont* font = currentFonts().get(style, size);
  return font->CalcTextSizeA(font->FontSize, std::numeric_limits<float>::max(), 0.0f, text.data(),
                             text.data() + text.size());
}

namespace {

// Byte offsets of the starts of the code points of `text`, and its end.
std::vector<std::size_t> codePointStarts(std::string_view text) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character; the others start one. "éa" is C3 A9
    // 61 and gives 0, 2, 3. The closing entry lets callers cut at the end, and an empty text
    // yields just 0.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) out.push_back(i);
  }
  out.push_back(text.size());
  return out;
}

// The largest n in [0, count] for which fits(n) holds, fits being true for
// 0 and monotone.
template <typename Fits>
std::size_t largestFitting(std::size_t count, Fits fits) {
  std::size_t lo = 0, hi = count;
  while (lo < hi) {
    // Rounded up so that lo = mid makes progress: with lo 0 and hi 1, rounding down would try 0
    // forever. For a count of 5 with 3 fitting it tries 3, then 4, and returns 3.
    const std::size_t mid = (lo + hi + 1) / 2;
    if (fits(mid)) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

constexpr std::string_view kEllipsis = "…";

// Where the last part of a path begins (at its slash; a slash ending the
// path belongs to its last part), or the end of the text when it has one
// part only.
std::size_t lastPartStart(std::string_view text) {
  // The search begins one character before the end to pass over a closing slash: "a/b/" finds the
  // slash at 1, so the last part is "/b/". When the slash found is at 0, as in "/home", the text
  // counts as one part.
  const std::size_t slash = text.find_last_of('/', text.size() >= 2 ? text.size() - 2 : 0);
  return slash == std::string_view::npos || slash == 0 ? text.size() : slash;
}

}  // namespace

// The least width at which Elide::Middle can still show the last part whole. The smaller value is
// taken because a short text may be narrower than its own shortened form with the ellipsis.
float widthKeepingLastPart(std::string_view text, float size, FontStyle style) {
  const float whole = labelSize(text, size, style).x;
  const std::size_t slash = lastPartStart(text);
  if (slash == text.size()) return whole;
  return std::min(whole, labelSize(std::string(kEllipsis) + std::string(text.substr(slash)), size, style).x);
}

// Gives the text unchanged when it is a single line that fits max_width pixels, otherwise a
// shortened copy. Cuts fall between code points, so no UTF-8 character is split. If even the
// ellipsis is too wide, the ellipsis alone comes back, so the result can exceed max_width.
std::string elideText(std::string_view text, float size, FontStyle style, float max_width, Elide how) {
  bool cut = false;
  if (const std::size_t nl = text.find('\n'); nl != std::string_view::npos) {
    text = text.substr(0, nl);
    cut = true;
  }
  const auto width = [&](std::string_view s) { return labelSize(s, size, style).x; };
  if (!cut && width(text) <= max_width) return std::string(text);
  const std::vector<std::size_t> starts = codePointStarts(text);
  const std::size_t points = starts.size() - 1;
  const auto withPrefix = [&](std::size_t n, std::string_view tail) {
    std::string s(text.substr(0, starts[n]));
    s += kEllipsis;
    s += tail;
    return s;
  };
  if (how == Elide::Middle) {
    // Keep the last part of a path whole when it fits, and as much of the
    // start as the rest allows.
    const std::size_t slash = lastPartStart(text);
    const std::string_view tail = text.substr(slash);
    if (!tail.empty() && width(std::string(kEllipsis) + std::string(tail)) <= max_width) {
      // Code points before the slash, the most the head can have without repeating the tail. For
      // "docs/img/a.png" that is 8; if 3 fit, the result is "doc…/a.png".
      const std::size_t head_points = static_cast<std::size_t>(
          std::lower_bound(starts.begin(), starts.end(), slash) - starts.begin());
      const std::size_t n =
          largestFitting(head_points, [&](std::size_t k) { return width(withPrefix(k, tail)) <= max_width; });
      return withPrefix(n, tail);
    }
    // Else the end of the text, as much as fits.
    const std::size_t n = largestFitting(points, [&](std::size_t k) {
      return width(std::string(kEllipsis) + std::string(text.substr(starts[points - k]))) <= max_width;
    });
    return std::string(kEllipsis) + std::string(text.substr(starts[points - n]));
  }
  // Blanks before the cut are dropped after the search: "um dois" cut at 3 reads "um…". Removing
  // them does not widen the text, so it still fits.
  std::size_t n = largestFitting(points, [&](std::size_t k) { return width(withPrefix(k, {})) <= max_width; });
  while (n > 0 && text[starts[n - 1]] == ' ') --n;
  return withPrefix(n, {});
}

std::string shortenToWidth(std::string_view text, float size, float width, FontStyle style) {
  return elideText(text, size, style, width, Elide::End);
}

void FullTextTooltip(std::string_view text) {
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  {
    TestScope scope("tooltip");
    noteItem(text);
  }
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// Returns whether the text was shortened, and shows the whole text in a tooltip while a shortened
// one is hovered. The drawing of Label is repeated here because noteItem gets the full text, not
// the shortened one. A negative max_width counts as 0.
bool FittedLabel(std::string_view text, float size, Colour colour, float max_width, Elide how, FontStyle style) {
  const std::string shown = elideText(text, size, style, std::max(0.0f, max_width), how);
  ImGui::PushFont(currentFonts().get(style, size));
  ImGui::PushStyleColor(ImGuiCol_Text, colour.imgui());
  ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
  ImGui::PopStyleColor();
  ImGui::PopFont();
  noteItem(text);
  const bool shortened = shown != text;
  if (shortened && ImGui::IsItemHovered()) FullTextTooltip(text);
  return shortened;
}

// Call it right after the item it marks, since it compares the focused id with that of the last
// item. The rounding comes in points. The mark lies 3 points outside the rectangle and its radius
// grows by the same distance, so the two curves stay concentric.
void FocusMark(const ImRect& rect, float rounding) {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  if (g.NavId == 0 || g.NavId != g.LastItemData.ID || g.NavDisableHighlight) return;
  const float distance = std::round(pt(3.0f));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 min(std::round(rect.Min.x) - distance, std::round(rect.Min.y) - distance);
  const ImVec2 max(std::round(rect.Max.x) + distance, std::round(rect.Max.y) + distance);
  dl->AddRect(min, max, ImGui::GetColorU32(ImGuiCol_NavHighlight), pt(rounding) + distance, 0, linePixels(2.0f));
}

bool letterPressed(char letter) {
  return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_A) + (letter - 'A'), false);
}

bool ModalOpen() { return ImGui::GetTopMostPopupModal() != nullptr; }

void ScrollByKeys() {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImGuiIO& io = g.IO;
  // The keys are left alone while a text field is being typed in, while a modal is open, and when
  // keyboard navigation already works in this window and handles them itself. Call this between
  // the window's Begin and End, since it scrolls the current window.
  if (g.ActiveId != 0 && io.WantTextInput) return;
  if (ModalOpen()) return;
  if ((io.ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard) && g.NavWindow == ImGui::GetCurrentWindow()) return;
  const auto pressed = [](ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), true); };
  const float page = std::max(1.0f, ImGui::GetWindowHeight() - 2 * ImGui::GetStyle().WindowPadding.y);
  if (pressed(ImGuiKey_PageUp)) ImGui::SetScrollY(std::max(0.0f, ImGui::GetScrollY() - page));
  if (pressed(ImGuiKey_PageDown)) ImGui::SetScrollY(std::min(ImGui::GetScrollMaxY(), ImGui::GetScrollY() + page));
  if (pressed(ImGuiKey_Home)) ImGui::SetScrollY(0);
  // Past the end: the toolkit stops at the end the next frame measures.
  if (pressed(ImGuiKey_End)) ImGui::SetScrollY(ImGui::GetScrollMaxY() + page);
}

float rightEdge() {
  if (!g_frame_right.empty()) return g_frame_right.back();
  return ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
}

// The cursor can already stand past the edge; the result is then 0, not negative. Inside a frame
// its right edge can be nearer than the content region's.
float availableWidth() {
  return std::max(0.0f, std::min(ImGui::GetContentRegionAvail().x, rightEdge() - ImGui::GetCursorScreenPos().x));
}

// Puts an item of this pixel width at the right edge, on the line of the item before. When room is
// short it stays right behind that item instead of covering it.
void alignRight(float width) {
  ImGui::SameLine();
  const ImVec2 cur = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(std::max(cur.x, rightEdge() - width), cur.y));
}

// The gap comes out larger than the points given, as the spacer is an item and the item spacing is
// added before and after it.
void Space(float points) { ImGui::Dummy(ImVec2(0, pt(points))); }

void HSpace(float points) {
  ImGui::SameLine(0, 0);
  ImGui::Dummy(ImVec2(pt(points), 0));
  ImGui::SameLine(0, 0);
}

// ---- frames ----------------------------------------------------------------

Frame::Frame(const FrameStyle& style) : style_(style) {
  // From here on the margins and the radius are in pixels.
  style_.margin = {pt(style.margin.left), pt(style.margin.right), pt(style.margin.top), pt(style.margin.bottom)};
  style_.rounding = pt(style.rounding);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The contents go to channel 1 while their size is still unknown; the destructor draws the
  // background into channel 0, and the merge puts it beneath them.
  splitter_.Split(dl, 2);
  splitter_.SetCurrentChannel(dl, 1);
  start_ = ImGui::GetCursorScreenPos();
  // A set width is in pixels and is not scaled like the margins. 300 wide with margins of 12 at a
  // scale of 1 leaves 276 inside.
  const float avail = style_.width > 0 ? style_.width : availableWidth();
  if (style_.width > 0) style_.fill_width = true;
  inner_width_ = std::max(1.0f, avail - style_.margin.left - style_.margin.right);
  ImGui::SetCursorScreenPos(ImVec2(start_.x + style_.margin.left, start_.y + style_.margin.top));
  ImGui::BeginGroup();
  if (style_.fill_width) ImGui::PushItemWidth(inner_width_);
  // A frame that does not fill keeps the outer edge but pushes it all the same, so the destructor
  // can pop without asking.
  g_frame_right.push_back(style_.fill_width ? start_.x + style_.margin.left + inner_width_ : rightEdge());
}

// Closes the group to learn the size of the contents, draws the background beneath them and then
// leaves one spacer of the frame's full size as the item the layout sees. The constructor's pushes
// are undone here, so frames must close innermost first.
Frame::~Frame() {
  g_frame_right.pop_back();
  if (style_.fill_width) ImGui::PopItemWidth();
  ImGui::EndGroup();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 content_max = ImGui::GetItemRectMax();
  ImVec2 max(content_max.x + style_.margin.right, content_max.y + style_.margin.bottom);
  if (style_.fill_width) max.x = start_.x + inner_width_ + style_.margin.left + style_.margin.right;
  max.y = std::max(max.y, start_.y + style_.min_height);
  // Whole pixels: the layout rounds positions down, so a fractional height
  // would make a frame's stand-in (a plain spacer of its measured height)
  // land at a different place than the frame itself.
  max.y = start_.y + std::ceil(max.y - start_.y);
  splitter_.SetCurrentChannel(dl, 0);
  if (style_.fill) dl->AddRectFilled(start_, max, style_.fill->imgui(), style_.rounding);
  if (style_.stroke && style_.stroke_width > 0) strokeInside(dl, start_, max, *style_.stroke, style_.rounding,
                                                              style_.stroke_width);
  splitter_.Merge(dl);
  // Back to the corner so that the spacer covers the frame with its margins; the group covered the
  // contents alone, and what follows would overlap the bottom margin.
  ImGui::SetCursorScreenPos(start_);
  ImGui::Dummy(ImVec2(max.x - start_.x, max.y - start_.y));
  g_last_frame = ImRect(start_, max);
}

ImRect lastFrameRect() { return g_last_frame; }

// ---- buttons ---------------------------------------------------------------

ImVec2 styledButtonSize(std::string_view text, const ButtonLook& look) {
  // In pixels, the larger of the minimum and the text with padding on both sides. A text of 50 by
  // 14 with padding 12 by 6 and a minimum of 0 by 32 gives 74 by 32 at a scale of 1.
  const ImVec2 ts = labelSize(text, look.text_size, look.style);
  const ImVec2 min = pt(look.min_size), pad = pt(look.padding);
  return ImVec2(std::max(min.x, ts.x + 2 * pad.x), std::max(min.y, ts.y + 2 * pad.y));
}

// Returns true in the frame the button is pressed, by mouse or keyboard. The text is the id when
// none is given, so two buttons with one text in the same id scope need ids of their own.
bool StyledButton(std::string_view text, const ButtonLook& look, std::string_view tooltip, std::string_view id) {
  const ImVec2 size = styledButtonSize(text, look);
  const std::string sid(id.empty() ? text : id);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  bool clicked = ImGui::InvisibleButton(sid.c_str(), size);
  noteItem(id.empty() ? text : id);
  // Stands before clicked in the expression so that it runs after a mouse click too, and comes
  // right here because it concerns the item just submitted.
  clicked = enterOnFocusedItem() || clicked;
  const bool hovered = ImGui::IsItemHovered();
  const bool held = ImGui::IsItemActive();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 max(pos.x + size.x, pos.y + size.y);
  const float rounding = pt(look.rounding);
  if (look.fill) {
    dl->AddRectFilled(pos, max, held ? shade(*look.fill, -0.12f) : hovered ? shade(*look.fill, 0.10f) : look.fill->imgui(),
                      rounding);
  } else if (hovered) {
    // A button without a fill of its own is tinted with its text colour,
    // so it follows whatever colours the window is drawn in.
    dl->AddRectFilled(pos, max, withAlpha(look.text, held ? kPressedTint : kHoverTint).imgui(), rounding);
  }
  if (look.stroke) strokeInside(dl, pos, max, *look.stroke, rounding);
  FocusMark(ImRect(pos, max), look.rounding);
  ImFont* font = currentFonts().get(look.style, look.text_size);
  const ImVec2 ts = labelSize(text, look.text_size, look.style);
  const float x = look.centre_text ? pos.x + (size.x - ts.x) * 0.5f : pos.x + pt(look.padding.x);
  dl->AddText(font, font->FontSize, ImVec2(x, pos.y + (size.y - ts.y) * 0.5f), look.text.imgui(), text.data(),
              text.data() + text.size());
  if (hovered && look.hand_cursor) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  // The precision bounds the text, which need not end in a zero byte, and a percent sign in it
  // stays plain text.
  if (!tooltip.empty() && hovered) ImGui::SetTooltip("%.*s", static_cast<int>(tooltip.size()), tooltip.data());
  return clicked;
}

namespace {
ButtonLook plainLook(float size, Colour colour, bool compact) {
  ButtonLook look;
  look.text_size = size;
  look.text = colour;
  // The toolkit's style is in pixels, a look in points.
  const ImGuiStyle& style = ImGui::GetStyle();
  look.rounding = style.FrameRounding / pointScale();
  look.padding = ImVec2(style.FramePadding.x / pointScale(), compact ? 0.0f : style.FramePadding.y / pointScale());
  return look;
}
}  // namespace

float plainButtonWidth(std::string_view text, float size, bool compact) {
  return styledButtonSize(text, plainLook(size, Colour{}, compact)).x;
}

bool PlainButton(std::string_view text, float size, Colour colour, bool compact, std::string_view tooltip,
                 std::string_view id) {
  return StyledButton(text, plainLook(size, colour, compact), tooltip, id);
}

bool PrimaryButton(std::string_view text, ImVec2 min_size) {
  ButtonLook look;
  look.text_size = 12.5f;
  look.text = fixed::primary_text;
  look.style = FontStyle::Strong;
  look.fill = fixed::primary_fill;
  look.min_size = min_size;
  return StyledButton(text, look);
}

bool SecondaryButton(std::string_view text, ImVec2 min_size, bool folder) {
  ButtonLook look;
  look.text_size = folder ? 11.5f : 12.5f;
  look.text = fixed::text_on_dark_button;
  look.fill = folder ? Colour::rgb(0x1C2330) : fixed::secondary_fill;
  look.stroke = folder ? Colour::rgb(0x2C374A) : fixed::secondary_stroke;
  look.min_size = min_size;
  return StyledButton(text, look);
}

bool GhostButton(std::string_view text, float size, Colour colour) {
  ButtonLook look;
  look.text_size = size;
  look.text = colour;
  look.padding = ImVec2(4, 2);
  return StyledButton(text, look);
}

// ---- chips and cards ----------------------------------------------------------

ImVec2 tagChipSize(std::string_view text, TagSize size, Margin margin) {
  // The margin is in points, the result in pixels. TagChip picks the same font and sizes for
  // drawing; if the two differ, the text no longer sits in its box.
  const ImVec2 ts = labelSize(text, size == TagSize::Small ? 9.0f : 9.5f, FontStyle::Mono);
  return ImVec2(ts.x + pt(margin.left + margin.right), ts.y + pt(margin.top + margin.bottom));
}

void TagChip(std::string_view text, TagStyle style, TagSize size, Margin margin) {
  const TagLook look = tagLook(style);
  const float text_size = size == TagSize::Small ? 9.0f : 9.5f;
  // Monospace strong text: the monospace face has one weight, so strong
  // chips keep the same face.
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImVec2 chip = tagChipSize(text, size, margin);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 max(pos.x + chip.x, pos.y + chip.y);
  dl->AddRectFilled(pos, max, look.fill.imgui(), pt(4.0f));
  if (look.stroke) strokeInside(dl, pos, max, *look.stroke, pt(4.0f));
  ImFont* font = currentFonts().get(FontStyle::Mono, text_size);
  dl->AddText(font, font->FontSize, ImVec2(pos.x + pt(margin.left), pos.y + pt(margin.top)), look.text.imgui(),
              text.data(), text.data() + text.size());
  ImGui::Dummy(chip);
  noteItem(text);
}

void ColourChip(std::string_view text, float size, Colour stroke, std::optional<Colour> fill, Colour text_colour,
                FontStyle style) {
  const Margin m{pt(6), pt(6), pt(2), pt(2)};
  const ImVec2 ts = labelSize(text, size, style);
  const ImVec2 chip(ts.x + m.left + m.right, ts.y + m.top + m.bottom);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImVec2 max(pos.x + chip.x, pos.y + chip.y);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (fill) dl->AddRectFilled(pos, max, fill->imgui(), pt(4.0f));
  strokeInside(dl, pos, max, stroke, pt(4.0f));
  ImFont* font = currentFonts().get(style, size);
  dl->AddText(font, font->FontSize, ImVec2(pos.x + m.left, pos.y + m.top), text_colour.imgui(), text.data(),
              text.data() + text.size());
  ImGui::Dummy(chip);
  noteItem(text);
}

bool SelectionCard(std::string_view id, bool selected, Colour selected_stroke, Colour selected_fill, float margin,
                   const std::function<void()>& content) {
  const FrameStyle fs{.fill = selected ? selected_fill : fixed::card_fill,
                      .stroke = selected ? selected_stroke : fixed::card_stroke,
                      .rounding = 6.0f,
                      .margin = Margin::all(margin),
                      .fill_width = true};
  {
    Frame frame(fs);
    content();
  }
  // The frame's scope is closed above because lastFrameRect() is set by its destructor. The target
  // comes after the contents, so a button among them takes its own click first.
  return ClickableRect(id, lastFrameRect(), true);
}

// Makes a rectangle already drawn clickable without taking room in the layout. A clipped rectangle
// gets no mouse input, and the id must be unique in the current scope.
bool ClickableRect(std::string_view id, const ImRect& rect, bool hand) {
  const std::string sid(id);
  const ImGuiID gid = ImGui::GetID(sid.c_str());
  bool clicked = false;
  if (ImGui::ItemAdd(rect, gid)) {
    bool hovered = false, held = false;
    clicked = ImGui::ButtonBehavior(rect, gid, &hovered, &held);
    if (hovered && hand) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  noteItem(id);
  clicked = enterOnFocusedItem() || clicked;
  FocusMark(rect, 6.0f);
  return clicked;
}

// ---- secondary window pieces -------------------------------------------------

bool WindowHeader(const char* icon_glyph, std::string_view title, std::string_view chip, std::string_view subtitle,
                  float title_chip_gap) {
  ImGui::BeginGroup();
  {
    FrameStyle tile;
    tile.fill = Colour::rgb(0x0D1B24);
    // The stroke is #00B4D8 at alpha 0x5A in premultiplied form (the colour
    // channels are not scaled by the alpha). Drawn with straight alpha that
    // is the colour it gives over the window body: C + (1 - a) * body.
    tile.stroke = premultipliedOver(Colour::rgbaHex(0x00B4D85A), fixed::window_body);
    tile.rounding = 6.0f;
    tile.margin = Margin::all(7);
    Frame f(tile);
    Label(icon_glyph, 18, fixed::cyan);
  }
  HSpace(6);
  ImGui::BeginGroup();
  Label(title, 15.5f, fixed::text_main, FontStyle::Strong);
  ImGui::SameLine(0, pt(title_chip_gap));
  TagChip(chip, TagStyle::Cyan);
  Space(1);
  Label(subtitle, 11.5f, fixed::subtitle);
  ImGui::EndGroup();
  // This look repeats the text size and padding that GhostButton uses, so the width measured is
  // that of the button drawn next.
  ButtonLook ghost;
  ghost.text_size = 15;
  ghost.padding = ImVec2(4, 2);
  const float close_w = styledButtonSize("✕", ghost).x;
  alignRight(close_w);
  const bool closed = GhostButton("✕", 15, fixed::close_glyph);
  ImGui::EndGroup();
  return closed;
}

float actionBarHeight() { return pt(32.0f); }

// Returns the index in buttons of the one clicked, or -1. The first button stands rightmost, so
// the row is laid out from the last index to the first.
int ActionBar(std::string_view status, std::span<const ActionButton> buttons) {
  int clicked = -1;
  HSpace(2);
  const float row_h = actionBarHeight();
  const float y0 = ImGui::GetCursorPosY();
  setCursorY(y0 + (row_h - labelSize("●", 11).y) * 0.5f);
  Label("●", 11, fixed::green);
  ImGui::SameLine();
  setCursorY(y0 + (row_h - labelSize(status, 11.5f).y) * 0.5f);
  Label(status, 11.5f, fixed::status_text);
  // right to left: the first button is the rightmost
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  float total = 0;
  std::vector<float> widths;
  for (const auto& b : buttons) {
    ButtonLook l;
    l.text_size = 12.5f;
    l.min_size = b.min_size;
    widths.push_back(styledButtonSize(b.text, l).x);
    total += widths.back();
  }
  // One gap fewer than buttons; without the test an empty list would wrap the unsigned subtraction
  // round to a huge number.
  total += spacing * static_cast<float>(buttons.empty() ? 0 : buttons.size() - 1);
  float x = rightEdge() - total;
  // Widths of 100 and 80 with a spacing of 8 and the edge at 600 start at 412: button 1 goes
  // there, button 0 at 500, ending at 600. The decrement inside the test lets the unsigned index
  // reach 0 and stop.
  for (std::size_t i = buttons.size(); i-- > 0;) {
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(ImVec2(x, ImGui::GetCursorScreenPos().y));
    setCursorY(y0);
    const bool hit = buttons[i].primary ? PrimaryButton(buttons[i].text, buttons[i].min_size)
                                        : SecondaryButton(buttons[i].text, buttons[i].min_size);
    if (hit) clicked = static_cast<int>(i);
    x += widths[i] + spacing;
  }
  return clicked;
}

void WindowBodyLayout(const std::function<void()>& content, const std::function<void()>& bar, float bar_height,
                      float gap) {
  const ImGuiStyle& s = ImGui::GetStyle();
  // Room left under the child: the bar, the gap, the 4 points below the bar, and the three item
  // spacings between child, gap, bar and closing spacer. With a bar of 60, a gap of 10, a spacing
  // of 4 and a scale of 1 that is 86. A bar_height below the bar's real height pushes it over the
  // bottom edge.
  const float reserved = bar_height + pt(gap + 4) + 3 * s.ItemSpacing.y;
  ImGui::BeginChild("##window_content", ImVec2(0, -reserved), false);
  content();
  ImGui::EndChild();
  Space(gap);
  bar();
  Space(4);
}

void FieldLabelRow(std::string_view caption, bool required, std::string_view tag) {
  Label(caption, 12.5f, fixed::text_main, FontStyle::Strong);
  if (required) {
    ImGui::SameLine(0, pt(2));
    Label("*", ImGui::GetFontSize() / pointScale(), fixed::cyan);
  }
  if (!tag.empty()) {
    const float w = labelSize(tag, 9.5f, FontStyle::Mono).x;
    alignRight(w);
    Label(tag, 9.5f, fixed::hint, FontStyle::Mono);
  }
}

namespace {

// Hashes the same "##" string that BareTextField gives the toolkit; the ids agree only in the same
// window and id scope.
ImGuiID fieldId(std::string_view id) { return ImGui::GetID(("##" + std::string(id)).c_str()); }

void activateItemForTyping(ImGuiID item) {
  // ActivateItem resets the flags, so the wish for text input must be set after it. The item
  // becomes active when it is next submitted.
  ImGui::ActivateItem(item);
  ImGui::GetCurrentContext()->NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
}

// The box around a text field as a target of its own, under the field:
// the pointer on the field's text belongs to the field, anywhere else in
// the box to the box, whose press hands the typing to the field.
void focusFieldOnBoxClick(const ImRect& box, ImGuiID field) {
  const ImGuiID id = ImHashStr("##box", 0, field);
  if (!ImGui::ItemAdd(box, id, nullptr, ImGuiItemFlags_NoNav)) return;
  bool hovered = false, held = false;
  if (ImGui::ButtonBehavior(box, id, &hovered, &held, ImGuiButtonFlags_PressedOnClick)) activateItemForTyping(field);
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
}

}  // namespace

void ActivateField(std::string_view id) { activateItemForTyping(fieldId(id)); }

// A width of 0 or less fills the row; otherwise the field has that many pixels and the frame wraps
// round icon and field. Returns true in a frame that changed the text.
bool InputBox(std::string_view id, const char* icon_glyph, float icon_size, std::string_view hint, std::string& text,
              float width, Margin margin, bool masked) {
  const FrameStyle fs{.fill = fixed::input_fill,
                      .stroke = fixed::input_stroke,
                      .rounding = 6.0f,
                      .margin = margin,
                      .fill_width = width <= 0};
  bool changed = false;
  {
    Frame f(fs);
    Label(icon_glyph, icon_size, fixed::hint);
    ImGui::SameLine();
    changed = BareTextField(id, hint, text, width, false, masked);
  }
  // Placed after the frame closes, when its rectangle is known and the field, submitted earlier,
  // has first claim on the pointer.
  focusFieldOnBoxClick(lastFrameRect(), fieldId(id));
  return changed;
}

bool BareTextField(std::string_view id, std::string_view hint, std::string& text, float width, bool taller,
                   bool masked) {
  ImGui::SetNextItemWidth(width > 0 ? width : availableWidth());
  ImGui::PushStyleColor(ImGuiCol_FrameBg, 0);
  ImGui::PushStyleColor(ImGuiCol_Text, fixed::text_main.imgui());
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, pt(ImVec2(2, taller ? 1.0f : 0.0f)));
  ImGui::PushFont(currentFonts().get(FontStyle::Regular, 12.5f));
  const std::string sid = "##" + std::string(id);
  const std::string shint(hint);
  const bool changed = ImGui::InputTextWithHint(sid.c_str(), shint.c_str(), &text,
                                                masked ? ImGuiInputTextFlags_Password : ImGuiInputTextFlags_None);
  noteItem(id);
  ImGui::PopFont();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(2);
  return changed;
}

bool NumberField(std::string_view caption, std::uint32_t& value, std::uint32_t lo, std::uint32_t hi, bool beside) {
  Label(caption, 11.5f, fixed::text_main, FontStyle::Strong);
  if (beside) {
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-FLT_MIN);
  }
  const std::string sid = "##" + std::string(caption);
  // Moves by 0.25 per pixel, so 40 pixels of dragging change the value by 10. The clamp holds
  // typed values between lo and hi as well. The id comes from the caption, so captions in one
  // scope must differ.
  const bool changed =
      ImGui::DragScalar(sid.c_str(), ImGuiDataType_U32, &value, 0.25f, &lo, &hi, "%u", ImGuiSliderFlags_AlwaysClamp);
  noteItem(sid);
  return changed;
}

// Returns true only in the frame that toggles, with expanded already flipped. The arrow was drawn
// before the click was seen, so it turns one frame later.
bool CollapsibleHeader(std::string_view id, const char* icon_glyph, std::string_view title, std::string_view count,
                       bool& expanded, TagSize count_size) {
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImGui::BeginGroup();
  Label(icon_glyph, 14, fixed::subtitle);
  ImGui::SameLine();
  Label(title, 12, fixed::text_main, FontStyle::Strong);
  ImGui::SameLine();
  TagChip(count, TagStyle::Neutral, count_size);
  const char* chevron = expanded ? icon::CaretUp : icon::CaretDown;
  const float w = labelSize(chevron, 13).x;
  alignRight(w);
  Label(chevron, 13, fixed::subtitle);
  ImGui::EndGroup();
  const ImRect rect(start, ImVec2(rightEdge(), ImGui::GetItemRectMax().y));
  if (!ClickableRect(id, rect, false)) return false;
  expanded = !expanded;
  return true;
}

void ErrorBanner(std::string_view message) {
  const FrameStyle fs{.fill = Colour::rgb(0x371216),
                      .stroke = Colour::rgb(0xDC3232),
                      .rounding = 6.0f,
                      .margin = Margin::all(8),
                      .fill_width = true};
  Frame f(fs);
  Label(icon::Warning, 14, Colour::rgb(0xFFA0A0));
  ImGui::SameLine();
  Label(message, 12, Colour::rgb(0xFFB4B4));
}

// Must run between a modal's begin and end, as it asks the current window. Writing the ratio
// directly skips the toolkit's gradual fade.
void DimBehindModalAtOnce() {
  // Not while the modal's first frame is hidden (the toolkit measures it
  // then): the dimming comes with the modal, in one repaint.
  ImGui::GetCurrentContext()->DimBgRatio = ImGui::GetCurrentWindow()->Hidden ? 0.0f : 1.0f;
}

// Opens the popup when it is not open, so the panel stays up as long as this is called. EndPanel
// belongs after a true result only; on false the styles are already popped.
bool BeginPanel(const char* id, ImVec2 max_size, float margin, ImVec2 padding, bool dark_theme) {
  if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(std::min(pt(max_size.x), vp->Size.x - 2 * pt(margin)),
                                  std::min(pt(max_size.y), vp->Size.y - 2 * pt(margin))));
  ImGui::PushStyleColor(ImGuiCol_PopupBg, fixed::window_body.imgui());
  ImGui::PushStyleColor(ImGuiCol_Border, fixed::card_stroke.imgui());
  ImGui::PushStyleColor(ImGuiCol_ModalWindowDimBg, Colour::rgbaHex(dark_theme ? 0x0000008C : 0x0F172A59).imgui());
  ImGui::PushStyleColor(ImGuiCol_NavHighlight, fixed::cyan.imgui());
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, pt(10.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, linePixels());
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, pt(padding));
  const bool shown = ImGui::BeginPopupModal(
      id, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
  // The popup has taken its rounding, border and padding by now, and the contents get the usual
  // ones back. The four colours stay until EndPanel.
  ImGui::PopStyleVar(3);
  if (!shown) {
    ImGui::PopStyleColor(4);
    return false;
  }
  DimBehindModalAtOnce();
  return true;
}

void EndPanel() {
  ImGui::EndPopup();
  ImGui::PopStyleColor(4);
}

// A true result needs ImGui::EndPopup, not EndPanel, as the colours are already popped here.
// just_opened may be null; otherwise it is true in the frame that opens the prompt and false while
// it stays open.
bool BeginPrompt(const char* id, const PromptLook& look, bool* just_opened) {
  const bool opening = !ImGui::IsPopupOpen(id);
  if (just_opened) *just_opened = opening;
  if (opening) ImGui::OpenPopup(id);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(std::min(pt(look.width), vp->Size.x - pt(24)), 0));
  ImGui::PushStyleColor(ImGuiCol_PopupBg, look.fill.imgui());
  ImGui::PushStyleColor(ImGuiCol_Border, look.border.imgui());
  ImGui::PushStyleColor(ImGuiCol_ModalWindowDimBg, look.dim.imgui());
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, pt(10.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, linePixels());
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, pt(ImVec2(look.padding, look.padding)));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, pt(ImVec2(8, 4)));
  const bool shown = ImGui::BeginPopupModal(
      id, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                       ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoNav);
  ImGui::PopStyleVar(4);
  ImGui::PopStyleColor(3);
  if (shown) DimBehindModalAtOnce();
  return shown;
}

// Covers the whole viewport with one window and swaps in the colours of the secondary windows
// until the destructor runs. The palette is saved before secondaryWindowColours overwrites it.
WindowSurface::WindowSurface(std::string_view id) {
  ImGuiStyle& style = ImGui::GetStyle();
  std::copy(std::begin(style.Colors), std::end(style.Colors), std::begin(colours_));
  secondaryWindowColours(style);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, fixed::window_body.imgui());
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, pt(ImVec2(16, 16)));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  // The keyboard focus mark in the windows' own cyan.
  ImGui::PushStyleColor(ImGuiCol_NavHighlight, fixed::cyan.imgui());
  beginKeyboardFocus();
  const std::string sid(id);
  ImGui::Begin(sid.c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
}

// Ends the window before taking its styles away. The palette is copied back last because
// PopStyleColor itself writes into style.Colors, putting back entries of the swapped-in palette,
// which would otherwise remain.
WindowSurface::~WindowSurface() {
  ImGui::End();
  endKeyboardFocus();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
  ImGuiStyle& style = ImGui::GetStyle();
  std::copy(std::begin(colours_), std::end(colours_), std::begin(style.Colors));
}

namespace {
// The last mouse click a button reported: its item and the time its press
// began.
struct ReportedClick {
  const ImGuiContext* context = nullptr;
  ImGuiID item = 0;
  double pressed_at = -1.0;
};
ReportedClick g_reported_click;
}  // namespace

// Call it right after a button reports a click, while that button is the last item. True means the
// click repeats an earlier one that this item did not report: a click on A opens something, a
// second press 0.2 seconds later lands on B, and B gets true.
bool DoubleClickSlip() {
  const ImGuiIO& io = ImGui::GetIO();
  // Buttons act on the press or on the release of the left button; any
  // other click came from the keyboard.
  if (!io.MouseClicked[0] && !io.MouseReleased[0]) return false;
  const ImGuiID item = ImGui::GetItemID();
  const double pressed_at = io.MouseClickedTime[0];
  // The old record is copied before being replaced, and the new one is stored even for a slip, so
  // a third quick click on the same item is kept.
  const ReportedClick before = g_reported_click;
  g_reported_click = {ImGui::GetCurrentContext(), item, pressed_at};
  if (io.MouseClickedLastCount[0] < 2) return false;
  // A repeated click: kept only when the click before it, within the
  // double-click time, was reported by this same item.
  const bool same_sequence = before.context == ImGui::GetCurrentContext() && before.pressed_at < pressed_at &&
                             pressed_at - before.pressed_at <= io.MouseDoubleClickTime;
  if (same_sequence && before.item == item) return false;
  return true;
}

}  // namespace quelmira::ui
