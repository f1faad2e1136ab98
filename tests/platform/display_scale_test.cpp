/*
 * Pins how the interface scale is chosen and applied. An override is read from variables through a
 * lookup function, so these tests never touch the real environment. It takes precedence over the
 * desktop's reported scale, and the result turns logical sizes into whole pixels.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/display_scale.hpp"

namespace quelmira::platform {
namespace {

// The returned function owns the map, so it outlives the caller's argument.
ScaleEnv envOf(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(ScaleOverride, OwnVariableWinsOverGdkAndBadValuesAreIgnored) {
  struct Case {
    std::map<std::string, std::string> vars;
    std::optional<float> expected;
  };
  // Zero, negative and malformed values are rejected, letting GDK_SCALE apply, while 9 and 0.1 are
  // usable numbers and are clamped to the limits.
  const Case cases[] = {
      {{}, std::nullopt},
      {{{"QUELMIRA_SCALE", "1.5"}}, 1.5f},
      {{{"QUELMIRA_SCALE", "1.5"}, {"GDK_SCALE", "2"}}, 1.5f},
      {{{"GDK_SCALE", "2"}}, 2.0f},
      {{{"GDK_SCALE", "1.5"}}, std::nullopt},  // GTK takes whole factors only
      {{{"QUELMIRA_SCALE", "abc"}, {"GDK_SCALE", "2"}}, 2.0f},
      {{{"QUELMIRA_SCALE", ""}}, std::nullopt},
      {{{"QUELMIRA_SCALE", "-2"}}, std::nullopt},
      {{{"QUELMIRA_SCALE", "0"}}, std::nullopt},
      {{{"QUELMIRA_SCALE", "nan"}}, std::nullopt},
      {{{"QUELMIRA_SCALE", "2x"}}, std::nullopt},
      {{{"QUELMIRA_SCALE", "9"}}, kMaxScale},
      {{{"QUELMIRA_SCALE", "0.1"}}, kMinScale},
  };
  for (const Case& c : cases) {
    const auto got = scaleOverride(envOf(c.vars));
    // Stops before the dereference below.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << (c.vars.empty() ? "" : c.vars.begin()->second);
    if (got) {
      EXPECT_FLOAT_EQ(*got, *c.expected);
    }
  }
}

TEST(ScaleOverride, DesktopReportIsRoundedToEighthsAndOverrideWins) {
  // 100 / 96 is about 1.04, or 8.33 eighths, which rounds to 8 and gives 1.0.
  EXPECT_FLOAT_EQ(effectiveScale(std::nullopt, 100.0f / 96.0f), 1.0f);
  EXPECT_FLOAT_EQ(effectiveScale(std::nullopt, 144.0f / 96.0f), 1.5f);
  EXPECT_FLOAT_EQ(effectiveScale(std::nullopt, 120.0f / 96.0f), 1.25f);
  // A report of zero is treated as no scaling.
  EXPECT_FLOAT_EQ(effectiveScale(std::nullopt, 0.0f), 1.0f);
  EXPECT_FLOAT_EQ(effectiveScale(2.0f, 1.0f), 2.0f);
}

TEST(ScaledPixels, WindowSizesFollowTheScale) {
  EXPECT_EQ(scaledPixels(1040, 1.0f), 1040);
  EXPECT_EQ(scaledPixels(1040, 2.0f), 2080);
  EXPECT_EQ(scaledPixels(720, 1.5f), 1080);
  EXPECT_EQ(scaledPixels(1, 1.25f, 1), 1);
  // 0.2 would round to 0; the third argument is the minimum that lifts it to 1.
  EXPECT_EQ(scaledPixels(0.2f, 1.0f, 1), 1);
}

}  // namespace
}  // namespace quelmira::platform
