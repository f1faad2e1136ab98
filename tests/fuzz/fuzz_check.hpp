#pragma once
// What the fuzz targets share: the entry point libFuzzer calls, the input as
// text, and a check that stops at the first broken property and names it
// (libFuzzer then keeps the input as a crash). Every target is also built as
// a replay program (replay_main.cpp) that feeds it each file of its corpus,
// so the normal build runs the same properties on every seed.

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace quelmira::fuzz {

[[noreturn]] void fail(const char* property, const char* file, int line);

// The name of the input being replayed, shown when a property breaks.
void setCurrentInput(std::string_view name);

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace quelmira::fuzz

#define FUZZ_CHECK(condition)                                              \
  do {                                                                     \
    if (!(condition)) ::quelmira::fuzz::fail(#condition, __FILE__, __LINE__); \
  } while (0)
