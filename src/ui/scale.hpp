#pragma once
// Points to pixels. Every measure in the window bodies and recipes is a
// logical point; the windows draw in pixels, so a measure is multiplied by
// the scale factor the current fonts were baked for (pixels per point).
// Lines and frame edges are whole pixels so that they stay crisp at
// fractional factors.

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "ui/fonts.hpp"

namespace quelmira::ui {

inline float pointScale() { return currentFonts().scale(); }

// A length in points, in pixels.
inline float pt(float points) { return points * pointScale(); }
inline ImVec2 pt(ImVec2 points) { return ImVec2(pt(points.x), pt(points.y)); }

// A line `points` thick as a whole number of pixels, at least one.
inline float linePixels(float points = 1.0f) { return std::max(1.0f, std::round(points * pointScale())); }

}  // namespace quelmira::ui
