// The UTF-8 decoder that every text from rclone and the environment passes
// through: the strict check agrees with an independent validator, the fast
// check agrees with the strict one, and lossy decoding always yields valid
// text that keeps valid input unchanged.

#include <nlohmann/json.hpp>

#include "fuzz_check.hpp"
#include "model/utf8.hpp"
#include "rclone/json_scan.hpp"

namespace {

// nlohmann's writer refuses ill-formed UTF-8 in a string.
bool validPerJsonWriter(std::string_view text) {
  try {
    (void)nlohmann::json(std::string(text)).dump();
    return true;
  } catch (const nlohmann::json::type_error&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quelmira;
  const std::string_view input = fuzz::asText(data, size);

  const bool valid = isValidUtf8(input);
  FUZZ_CHECK(valid == validPerJsonWriter(input));
  FUZZ_CHECK(isValidUtf8Text(input) == valid);

  const std::string decoded = decodeUtf8Lossy(input);
  FUZZ_CHECK(isValidUtf8(decoded));
  FUZZ_CHECK((decoded == input) == valid);
  FUZZ_CHECK(decodeUtf8Lossy(decoded) == decoded);
  // Each input byte yields at most one replacement character (3 bytes).
  FUZZ_CHECK(decoded.size() <= 3 * input.size());
  return 0;
}
