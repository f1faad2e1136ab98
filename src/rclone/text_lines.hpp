#pragma once
// Splitting rclone's output into lines: a whole text at once, or a byte
// stream as it arrives; and the date of its text log taken off a line.

#include <string>
#include <string_view>
#include <vector>

namespace quelmira {

// Lines split at "\n", a "\r" before it removed; no empty last line for a
// text that ends with "\n".
std::vector<std::string_view> splitLines(std::string_view text);

// A line of rclone's text log without its "YYYY/MM/DD HH:MM:SS " date;
// any other line as it is.
std::string_view withoutLogDate(std::string_view line);

// Splits a byte stream into lines at "\n". Bytes after the last "\n" are
// kept until more arrive or `finish` hands them out as the last line.
class LineSplitter {
 public:
  template <typename F>
  void push(std::string_view chunk, F&& on_line) {
    while (!chunk.empty()) {
      const auto nl = chunk.find('\n');
      if (nl == std::string_view::npos) {
        pending_.append(chunk);
        return;
      }
      if (pending_.empty()) {
        on_line(chunk.substr(0, nl));
      } else {
        pending_.append(chunk.substr(0, nl));
        on_line(std::string_view(pending_));
        pending_.clear();
      }
      chunk.remove_prefix(nl + 1);
    }
  }
  template <typename F>
  void finish(F&& on_line) {
    if (!pending_.empty()) on_line(std::string_view(pending_));
    pending_.clear();
  }
  // Drops a partial line (after a read error).
  void discard() { pending_.clear(); }

 private:
  std::string pending_;
};

}  // namespace quelmira
