#pragma once
// Where the window's texts enter the application, these ask the font atlas
// for the glyphs the texts about to be drawn need (noteText, ui/fonts.hpp);
// after a frame that asked for a character the atlas lacks, the host bakes
// the fonts anew before the next one.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/app_host.hpp"
#include "model/model.hpp"
#include "rclone/preview.hpp"
#include "ui/fonts.hpp"
#include "ui/job_editor.hpp"

namespace quelmira {

// The jobs' names, folders and remotes.
inline void requestGlyphsForJobs(const std::vector<BackupJob>& jobs) {
  for (const BackupJob& job : jobs) {
    noteText(job.name);
    noteText(job.source_path);
    noteText(job.remote_name);
    noteText(job.remote_path);
  }
}

// What the user typed or chose in the job editor.
inline void requestGlyphsForEditorForm(const ui::JobEditorForm& form) {
  noteText(form.name);
  noteText(form.source_path);
  noteText(form.remote_path);
}

// The glyphs of the lines a log appended since the last call. The log only
// appends at its back and drops lines at its front, so its elements stay
// where they are: the lines after the one seen last are the new ones (all
// of them when that one was dropped).
class AppendedLogLineGlyphs {
 public:
  void requestForAppended(const std::deque<std::string>& lines) {
    if (lines.empty() || (&lines.back() == last_ && lines.back() == last_text_)) return;
    auto from = lines.end();
    while (from != lines.begin()) {
      const auto before = std::prev(from);
      if (&*before == last_ && *before == last_text_) break;
      from = before;
    }
    for (auto it = from; it != lines.end(); ++it) noteText(*it);
    last_ = &lines.back();
    last_text_ = lines.back();
  }

 private:
  const std::string* last_ = nullptr;
  std::string last_text_;
};

// The glyphs of the job, outcome and paths of a preview's latest report,
// when it differs from the one asked for last (a report's lists only grow,
// up to their limit).
class PreviewReportGlyphs {
 public:
  void requestForChanged(const PreviewReport& r) {
    const Key key{r.serial, r.finished, r.copy_paths.size(), r.update_paths.size(), r.delete_paths.size()};
    if (key == last_) return;
    last_ = key;
    noteText(r.job_name);
    noteText(r.message);
    for (const auto* paths : {&r.copy_paths, &r.update_paths, &r.delete_paths}) {
      for (const std::string& path : *paths) noteText(path);
    }
  }

 private:
  using Key = std::tuple<std::uint64_t, bool, std::size_t, std::size_t, std::size_t>;
  std::optional<Key> last_;
};

// Asks for the bake when a character asked for is not in the atlas yet;
// true when it did.
inline bool requestFontRebakeIfWanted(AppHost& host) {
  if (!glyphCoverage().rebakeWanted()) return false;
  host.requestFontRebake();
  return true;
}

}  // namespace quelmira
