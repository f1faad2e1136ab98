#pragma once
// Small text helpers of the updater.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quelmira {

// Removes leading and trailing Unicode white space (the White_Space
// property). Bytes that are not valid UTF-8 are kept as they are.
std::string_view trimUnicodeWhitespace(std::string_view text);

std::string asciiLowercase(std::string_view text);
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Whether the text holds an ASCII control character (below 0x20, or DEL).
bool hasControlCharacters(std::string_view text);

// A size limit for messages: "512 MB", "2 GB", "64 KB" or "100 bytes".
std::string byteLimitText(std::uint64_t bytes);

// The variable's value when it is set and valid UTF-8.
std::optional<std::string> utf8EnvironmentVariable(const char* name);

}  // namespace quelmira
