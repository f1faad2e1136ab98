/*
 * Cuts text into views of the caller's buffer without copying, so the results are valid only as
 * long as that buffer.
 */
#include "rclone/text_lines.hpp"

namespace quelmira {

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::string_view withoutLogDate(std::string_view line) {
  // Each 'd' stands for one digit and values are not range-checked: "2026/01/02 10:11:12 ERROR"
  // becomes "ERROR".
  constexpr std::string_view kShape = "dddd/dd/dd dd:dd:dd ";
  if (line.size() < kShape.size()) return line;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const char c = line[i];
    if (kShape[i] == 'd' ? (c < '0' || c > '9') : c != kShape[i]) return line;
  }
  return line.substr(kShape.size());
}

}  // namespace quelmira
