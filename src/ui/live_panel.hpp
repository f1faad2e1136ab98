#pragma once
// The live output panel under the jobs page: the activity log's newest
// lines.

#include <deque>
#include <string>

#include "ui/theme.hpp"

namespace quelmira::ui {

// The newest lines first, at most 12, in a collapsible section.
void drawLivePanel(const ThemePalette& palette, const std::deque<std::string>& log);

}  // namespace quelmira::ui
