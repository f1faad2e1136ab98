#pragma once
// The desktop's scale factor: how many pixels one logical point takes.
//
// The desktop reports it per window (GLFW's content scale: Xft.dpi / 96 on
// X11, the output scale on Wayland). Two environment variables override
// it, for tests and for desktops that report nothing: QUELMIRA_SCALE (any
// factor, for example 1.5) wins over GDK_SCALE (a whole factor, as GTK
// programs honour it), and either wins over the desktop's report. Factors
// are kept between 0.5 and 4 and rounded to eighths, so that a desktop at
// 100 dpi (1.04) draws exactly as one at 96.

#include <functional>
#include <optional>
#include <string>

namespace quelmira::platform {

inline constexpr float kMinScale = 0.5f;
inline constexpr float kMaxScale = 4.0f;

// Reads an environment variable; nullopt when absent.
using ScaleEnv = std::function<std::optional<std::string>(const char* name)>;

// The factor the environment imposes, if any. A value that is not a
// positive number (or, for GDK_SCALE, not a whole one) is ignored.
std::optional<float> scaleOverride(const ScaleEnv& env);

// A factor as the program uses it: clamped and rounded to eighths; 1 for
// anything that is not a positive number.
float normalizeScale(float factor);

// The factor in effect: the override when there is one, else the
// desktop's report.
inline float effectiveScale(std::optional<float> override_factor, float desktop) {
  return normalizeScale(override_factor ? *override_factor : desktop);
}

// A length in points as whole pixels at `scale`, at least `min_pixels`.
int scaledPixels(float points, float scale, int min_pixels = 0);

}  // namespace quelmira::platform
