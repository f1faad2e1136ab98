#pragma once

#include <string>
#include <string_view>

namespace quelmira {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text);

// The text with every invalid sequence replaced by U+FFFD (the longest
// valid-looking prefix of a broken sequence becomes one replacement).
std::string decodeUtf8Lossy(std::string_view bytes);

// Valid UTF-8 `text` with its control characters made visible, so that a
// file name or message never starts a new line or moves the cursor: a line
// break becomes "⏎", any other C0 control or DEL its Control Pictures
// symbol (U+2400 to U+2421), a C1 control U+FFFD.
std::string visibleControls(std::string_view text);
// Appends the same to `out`.
void appendVisibleControls(std::string_view text, std::string& out);

// The lower case of every character of UTF-8 `text`, one character for
// one (Unicode's simple mapping, whatever the process's locale); invalid
// bytes are kept as they are.
std::string toLowerUtf8(std::string_view text);

}  // namespace quelmira
