#include <gtest/gtest.h>

#include "model/utf8.hpp"

namespace quelmira {
namespace {

TEST(ToLowerUtf8, FoldsEveryScriptAndKeepsInvalidBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"ÇÃO ÉÊ", "ção éê"},
      {"ΑΘΗΝΑ Москва", "αθηνα москва"},
      {"A\xFF\xC3Z", "a\xFF\xC3z"},            // broken sequences pass through
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // beyond the BMP: Deseret
  };
  for (const auto& [text, lowered] : cases) EXPECT_EQ(toLowerUtf8(text), lowered) << text;
}

}  // namespace
}  // namespace quelmira
