#include "rclone/activity_log.hpp"

#include <ctime>

namespace quelmira {

ActivityLog::ActivityLog(const ActivityLog& other) : lines_(other.lines_) { rebuildIndex(); }

ActivityLog& ActivityLog::operator=(const ActivityLog& other) {
  if (this != &other) {
    lines_ = other.lines_;
    rebuildIndex();
  }
  return *this;
}

void ActivityLog::rebuildIndex() {
  counts_.clear();
  for (const auto& line : lines_) ++counts_[line];
}

void ActivityLog::push(std::string line) {
  ++counts_[line];
  lines_.push_back(std::move(line));
}

void ActivityLog::popOldest() {
  auto it = counts_.find(lines_.front());
  if (--it->second == 0) counts_.erase(it);
  lines_.pop_front();
}

void ActivityLog::appendLogLine(std::string line) { push(std::move(line)); }

bool ActivityLog::appendOutputLine(std::string line) {
  if (counts_.find(line) != counts_.end()) return false;
  const bool full = lines_.size() >= kOutputBound;
  push(std::move(line));
  if (full) popOldest();
  return true;
}

void ActivityLog::appendOutputLines(std::vector<std::string> lines) {
  for (auto& line : lines) appendOutputLine(std::move(line));
}

std::string logTimestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char buffer[16];
  std::strftime(buffer, sizeof buffer, "%H:%M:%S", &local);
  return buffer;
}

}  // namespace quelmira
