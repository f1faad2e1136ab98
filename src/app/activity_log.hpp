#pragma once
// The application's activity log lines with the append rules the backup
// output needs: output lines are de-duplicated against the whole log and
// keep it at about 100 lines; other lines are always appended.
// Appending costs the same whatever the log's length.

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quelmira {

class ActivityLog {
 public:
  static constexpr std::size_t kOutputBound = 100;

  ActivityLog() = default;
  ActivityLog(const ActivityLog& other);
  ActivityLog& operator=(const ActivityLog& other);
  ActivityLog(ActivityLog&&) noexcept = default;
  ActivityLog& operator=(ActivityLog&&) noexcept = default;

  // One finished line, appended whatever the log's length.
  void appendLogLine(std::string line);

  // Output lines of a backup run, in order. A line identical to one already
  // anywhere in the log is skipped; otherwise it is appended and, if the log
  // held kOutputBound lines or more before, the oldest line is removed.
  void appendOutputLines(std::vector<std::string> lines);
  // Same for one line; true when it was appended.
  bool appendOutputLine(std::string line);

  const std::deque<std::string>& lines() const { return lines_; }
  std::size_t size() const { return lines_.size(); }
  bool empty() const { return lines_.empty(); }

 private:
  void push(std::string line);
  void popOldest();
  void rebuildIndex();

  std::deque<std::string> lines_;
  // How many times each text occurs in lines_. A key views one of the
  // lines holding that text (a deque keeps its elements in place when it
  // grows or shrinks at the ends); popOldest moves it to another copy when
  // the line it views goes.
  std::unordered_map<std::string_view, std::size_t> counts_;
};

}  // namespace quelmira
