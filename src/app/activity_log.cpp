/*
 * Keeps the lines in order and, in counts_, how many copies of each text are held, keyed by views
 * into the strings of lines_. Adding and removing must therefore update both, and a copied log
 * indexes its own strings. Output lines already held are dropped through that index, while log
 * lines always go in.
 */
#include "app/activity_log.hpp"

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
  lines_.push_back(std::move(line));
  ++counts_[lines_.back()];
}

void ActivityLog::popOldest() {
  const std::string& oldest = lines_.front();
  auto it = counts_.find(oldest);
  const std::size_t remaining = --it->second;
  if (remaining == 0) {
    counts_.erase(it);
  } else if (it->first.data() == oldest.data()) {
    // Re-key on a later copy of the same text.
    counts_.erase(it);
    for (auto line = lines_.begin() + 1; line != lines_.end(); ++line) {
      if (*line == oldest) {
        counts_.emplace(std::string_view(*line), remaining);
        break;
      }
    }
  }
  lines_.pop_front();
}

void ActivityLog::appendLogLine(std::string line) { push(std::move(line)); }

bool ActivityLog::appendOutputLine(std::string line) {
  if (counts_.find(line) != counts_.end()) return false;
  // Read before the push. One out for one in means a log that log lines took past the bound stays
  // at that size.
  const bool full = lines_.size() >= kOutputBound;
  push(std::move(line));
  if (full) popOldest();
  return true;
}

void ActivityLog::appendOutputLines(std::vector<std::string> lines) {
  for (auto& line : lines) appendOutputLine(std::move(line));
}

}  // namespace quelmira
