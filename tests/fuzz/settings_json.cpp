// settings.json, which users edit: reading never misbehaves, and whatever
// reads writes back to a text that reads as the same record and writes the
// same text again.

#include "fuzz_check.hpp"
#include "model/json_codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quelmira;
  const auto settings = settingsFromJson(fuzz::asText(data, size));
  if (!settings) return 0;
  const std::string written = settingsToJson(*settings);
  const auto reread = settingsFromJson(written);
  FUZZ_CHECK(reread.has_value());
  FUZZ_CHECK(*reread == *settings);
  FUZZ_CHECK(settingsToJson(*reread) == written);
  return 0;
}
