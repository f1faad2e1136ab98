/*
 * Turns a raw scale factor, from the environment or the caller, into a clamped multiple of 1/8,
 * and lengths in points into whole pixels. An unusable override falls through to the next
 * variable, and then to nullopt.
 */
#include "platform/display_scale.hpp"

#include <charconv>
#include <cmath>

namespace quelmira::platform {
namespace {

// A whole-text number; nullopt for anything else (blanks, units, "nan").
std::optional<float> parseFactor(const std::string& text) {
  float value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Parsing stops at the first character that doesn't fit, so "1.5x" yields 1.5 and is rejected
  // because ptr isn't at the end.
  if (ec != std::errc() || ptr != end || !std::isfinite(value) || value <= 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<float> scaleOverride(const ScaleEnv& env) {
  if (const auto own = env("QUELMIRA_SCALE")) {
    if (const auto factor = parseFactor(*own)) return normalizeScale(*factor);
  }
  if (const auto gdk = env("GDK_SCALE")) {
    if (const auto factor = parseFactor(*gdk); factor && *factor == std::floor(*factor)) return normalizeScale(*factor);
  }
  return std::nullopt;
}

float normalizeScale(float factor) {
  if (!std::isfinite(factor) || factor <= 0) return 1.0f;
  const float clamped = std::fmin(std::fmax(factor, kMinScale), kMaxScale);
  // 1.3 becomes 10.4, rounds to 10 and gives 1.25. Both limits are multiples of 1/8, so rounding
  // can't leave the range.
  return std::round(clamped * 8.0f) / 8.0f;
}

int scaledPixels(float points, float scale, int min_pixels) {
  const int pixels = static_cast<int>(std::lround(points * scale));
  return pixels < min_pixels ? min_pixels : pixels;
}

}  // namespace quelmira::platform
