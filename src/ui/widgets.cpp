#include "ui/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/keyboard_focus.hpp"

namespace quelmira::ui {
namespace {

// Set when a frame closes, so it holds the frame closed last; drawing another frame in between
// replaces it. Read it right after the frame's scope ends.
ImRect g_last_frame;
// In screen pixels, the innermost frame last; empty outside frames, where rightEdge() falls back
// to the window.
std::vector<float> g_frame_right;  // inner right edges of the open frames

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

}  // namespace quelmira::ui
