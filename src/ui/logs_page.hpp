#pragma once
// The logs page: the whole activity log, each line coloured by its tag.

#include <deque>
#include <string>
#include <string_view>

#include "ui/theme.hpp"

namespace quelmira::ui {

// The full console.
void drawLogsPage(const ThemePalette& palette, const std::deque<std::string>& log);

// Colour of one activity log line by its tag.
Colour lineColour(std::string_view line, const ThemePalette& palette);

}  // namespace quelmira::ui
