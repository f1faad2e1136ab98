/*
 * Reports a broken property on stderr, with the last input name set, then aborts.
 */
#include "fuzz_check.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quelmira::fuzz {

namespace {
std::string current_input;
}

void setCurrentInput(std::string_view name) { current_input = name; }

void fail(const char* property, const char* file, int line) {
  std::fprintf(stderr, "property broken: %s (%s:%d)%s%s\n", property, file, line,
               current_input.empty() ? "" : " on input ", current_input.c_str());
  // abort need not flush stdio streams, so push the message out first.
  std::fflush(stderr);
  std::abort();
}

}  // namespace quelmira::fuzz
