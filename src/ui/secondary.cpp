/*
 * Draws a secondary window made of just a header and a bar with one button, with an empty body
 * between them, and reports a close request from either one.
 */
#include "ui/secondary.hpp"

#include <array>

#include "ui/widgets.hpp"

namespace quelmira::ui {

PlaceholderWindowResult drawPlaceholderWindow(std::string_view id, const char* icon_glyph, std::string_view title,
                                              std::string_view subtitle) {
  PlaceholderWindowResult result;
  WindowSurface surface(id);
  if (WindowHeader(icon_glyph, title, "QUELMIRA", subtitle)) result.close_requested = true;
  const std::array<ActionButton, 1> buttons = {ActionButton{"Fechar", false, ImVec2(85, 32)}};
  WindowBodyLayout([] {},
                   [&] {
                     // Index 0 is the bar's one button.
                     if (ActionBar("Pronto", buttons) == 0) result.close_requested = true;
                   });
  return result;
}

}  // namespace quelmira::ui
