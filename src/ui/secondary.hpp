#pragma once
// Stand-in body for a secondary window whose own body is not built yet:
// the fixed dark surface, the window header and a closing action bar.

#include <string_view>

namespace quelmira::ui {

struct PlaceholderWindowResult {
  bool close_requested = false;
};

PlaceholderWindowResult drawPlaceholderWindow(std::string_view id, const char* icon_glyph, std::string_view title,
                                              std::string_view subtitle);

}  // namespace quelmira::ui
