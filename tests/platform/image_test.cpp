/*
 * Checks PNG decoding on the embedded logo and on input that must be refused.
 */
#include <gtest/gtest.h>

#include "platform/image.hpp"
#include "ui/assets.hpp"

namespace quelmira::platform {
namespace {

TEST(DecodePng, EmbeddedLogoIsStraightRgba) {
  const auto img = decodePng(assets::logoPng());
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 360);
  EXPECT_EQ(img->height, 360);
  EXPECT_EQ(img->pixels[3], 0u);  // transparent corner
  // Row 180, column 180, four bytes a pixel, with alpha last.
  EXPECT_EQ(img->pixels[(180 * 360 + 180) * 4 + 3], 255u);  // opaque centre
}

TEST(DecodePng, GarbageAndEmptyInputGiveNothing) {
  // Starts like a real PNG signature, then departs from it.
  const unsigned char junk[] = {0x89, 'P', 'N', 'G', 0, 1, 2, 3};
  EXPECT_FALSE(decodePng(junk));
  EXPECT_FALSE(decodePng({}));
  const auto logo = assets::logoPng();
  EXPECT_FALSE(decodePng(logo.first(logo.size() / 2)));  // truncated
}

}  // namespace
}  // namespace quelmira::platform
