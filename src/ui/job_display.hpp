#pragma once
// The records the jobs page and the restore panel draw from: the remotes as
// listed, a run's last progress, a job's automatic-run row, and the notices
// of an unreadable jobs.json and of jobs just deleted.

#include <cstdint>
#include <optional>
#include <string>

#include "model/model.hpp"

namespace quelmira::ui {

// One entry of the remotes list as the pages show it.
struct RemoteDisplay {
  std::string name;
  std::optional<std::string> used_text, total_text, free_text;
  bool quota_unavailable = false;  // the query ended without figures
};

// The last progress snapshot of a run, as the pages show it.
struct LiveDisplay {
  std::string job_id;
  std::string job_name;
  std::string transferred_text;
  std::string speed_text;
  std::string eta_text;
  std::string current_file;
  float fraction = 0.0f;
  std::uint64_t stalled_seconds = 0;  // how long nothing has moved
  bool restore = false;               // a restore from the job's backup, not a run
  friend bool operator==(const LiveDisplay&, const LiveDisplay&) = default;
};

// The row of a job that runs automatically: when its timer runs next, or
// what is wrong with the timer (missing, disabled, failed, pointing at a
// program that moved), with "Reativar" when rewriting it can help.
struct AutomaticRunDisplay {
  std::optional<DateTime> next_run;    // local time
  std::optional<std::string> problem;  // a sentence; shown as a warning
  bool can_reactivate = false;
  friend bool operator==(const AutomaticRunDisplay&, const AutomaticRunDisplay&) = default;
};

// Start-up found jobs.json unreadable and shows the sample jobs instead;
// or, with `kept_as_is`, a change found it unreadable later (the user saved
// it with a mistake): it is left as it is, and until it can be read again a
// run's result goes to the history only.
struct JobsFileNotice {
  std::optional<std::string> copy_path;  // where its bytes were kept; none: left as it was
  bool kept_as_is = false;
  friend bool operator==(const JobsFileNotice&, const JobsFileNotice&) = default;
};

// A job just deleted, which "Desfazer" can still put back.
struct DeletedJobNotice {
  std::string job_name;
};
// The place of a card just deleted, kept as a row "Rotina '<nome>' excluída
// —" (with "Desfazer" on the latest deletion's row) `card_height` points
// high, before the card of `next_id` (at the end of the list when absent or
// not listed). The rows stay while the pointer is on them or on the cards
// after them, so that nothing moves under the pointer: a second click meant
// for a trash icon lands on nothing. The page asks for `deleted_rows_left`
// once the pointer is elsewhere.
struct DeletedPlace {
  std::string job_name;
  std::optional<std::string> next_id;
  float card_height = 0.0f;
  bool undoable = false;
  friend bool operator==(const DeletedPlace&, const DeletedPlace&) = default;
};

}  // namespace quelmira::ui
