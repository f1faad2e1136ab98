#pragma once
// The job editor window's body: the form it edits, the record it hands
// back each frame, and the pure helpers that open the form for a new or an
// existing job and apply the folder chooser's answer. The body never opens
// the chooser itself; it asks for it in its action and waits (its button
// stays inert) until the application applies the answer.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/model.hpp"
#include "rclone/remotes.hpp"
#include "ui/theme.hpp"

namespace quelmira::ui {

struct JobEditorForm {
  std::string name;
  std::string source_path;
  std::string remote_name;
  std::string remote_path;
  std::string bandwidth = "Ilimitado";  // the job's bandwidth_limit
  JobPerformanceConfig performance;
  std::optional<std::string> editing_id;  // none: a new job
  std::optional<std::string> error;       // validation message
  BackupSchedule schedule;
  bool open = false;
  BackupMode mode = BackupMode::Copy;
  bool notify = true;  // the job's notify
  bool verify_after_backup = true;  // on for a new job
  VerifyLevel verify_level = VerifyLevel::SizeAndTime;  // the job's, kept while the check is off
  SymlinkMode symlinks = SymlinkMode::Skip;
  bool create_empty_dirs = false;
  // "Executar automaticamente neste computador" (kept while the schedule is
  // manual; the job then stores false).
  bool run_automatically = false;
  // "Manter versões anteriores por N dias": the checkbox and N (kept while
  // the box is off; the job then stores 0). A new job's box follows its mode
  // (on for a mirror, as newJob) until it is clicked.
  bool keep_versions = false;
  std::uint32_t keep_versions_days = kDefaultKeepVersionsDays;
  bool keep_versions_touched = false;
  bool show_advanced = false;
  bool remote_path_manual = false;  // once set, the remote path no longer follows the name
  bool choosing_folder = false;     // the folder chooser is open and its answer is awaited
  // The job as the editor showed it first (set by its first frame): the
  // form has unsaved changes when it describes another job.
  std::optional<BackupJob> opened_as;
  bool discard_prompt = false;      // "Descartar alterações?" is open
  bool discard_highlighted = false;  // the keyboard's choice there: "Descartar"
  bool popup_was_open = false;      // a drop-down list was open in the last frame
};

// What the application found at a source path, checked off the draw code
// (removable disks come and go: the editor warns, it does not refuse).
struct SourceFolderCheck {
  enum class Kind { Readable, Missing, NotFolder, Unreadable };
  std::string path;  // as typed; the result applies to this text only
  Kind kind = Kind::Readable;
  friend bool operator==(const SourceFolderCheck&, const SourceFolderCheck&) = default;
};
// The warning under the source field; none for a readable folder.
std::optional<std::string_view> sourceFolderWarning(SourceFolderCheck::Kind kind);

// Whether jobs can run automatically here: a systemd user manager answers
// on the session bus. Otherwise the box is disabled with the reason beside it.
struct AutomaticRunsSupport {
  bool available = true;
  std::string reason;  // not available: why, in a sentence
};

// True when the form describes another job than the one it opened with.
bool hasUnsavedChanges(const JobEditorForm& form);

struct JobEditorAction {
  std::optional<BackupJob> saved_job;
  bool close = false;
  bool open_remotes = false;
  bool choose_folder = false;  // open the folder chooser (the form now awaits its answer)
};

// A fresh, closed form with the new-job values.
JobEditorForm newJobForm();
// The form filled from `job` for editing (open).
JobEditorForm editJobForm(const BackupJob& job);
// The sample form of the job-editor sample switch and the editor-only mode.
JobEditorForm sampleJobForm();

// What the folder chooser answered.
struct FolderAnswer {
  enum class Kind { Chosen, Cancelled, Unavailable };
  Kind kind = Kind::Cancelled;
  std::string path;  // Chosen: the folder's path as the file system spells it (any bytes)
};
// Applies the answer: the source path (non-UTF-8 bytes replaced), and, when
// the name is blank and the last component is valid UTF-8, the name (and
// the remote path while it follows the name). Clears `choosing_folder`.
void applyFolderAnswer(JobEditorForm& form, const FolderAnswer& answer);

// The job the form describes (fields trimmed, no id); what is saved, and
// what the command preview shows.
BackupJob jobFromForm(const JobEditorForm& form);

// The bounds of N in "Manter versões anteriores por N dias".
inline constexpr std::uint32_t kKeepVersionsMinDays = 1;
inline constexpr std::uint32_t kKeepVersionsMaxDays = 3650;

// The choices of "Links simbólicos".
struct SymlinkChoice {
  SymlinkMode mode;
  std::string_view label;
};
inline constexpr std::array<SymlinkChoice, 3> kSymlinkChoices{{
    {SymlinkMode::Skip, "Ignorar e avisar"},
    {SymlinkMode::Copy, "Copiar como links"},
    {SymlinkMode::Follow, "Seguir links"},
}};

// The choices of "Sem hash em comum" (what the check does when source and
// destination have no hash in common), with the hint beside each.
struct VerifyLevelChoice {
  VerifyLevel level;
  std::string_view label;
  std::string_view hint;
};
inline constexpr std::array<VerifyLevelChoice, 2> kVerifyLevelChoices{{
    {VerifyLevel::SizeAndTime, "Comparar tamanho e data", "Rápido; o conteúdo não é lido."},
    {VerifyLevel::Content, "Baixar e comparar conteúdo", "Lê cada arquivo de volta (--download)."},
}};

// The body, drawn inside the editor's native window. The command preview
// uses `settings` and the chosen remote's traits; `source` is the last
// check of the source path. Its first frame gives the name field the
// typing. Escape closes the editor, asking "Descartar alterações?" first
// when the form has unsaved changes ("Continuar editando" is the
// keyboard's first choice there, and Escape in it goes back to the form);
// an open drop-down list takes Escape for itself.
// `automatic` says whether the box "Executar automaticamente neste
// computador" (shown for a schedule that is not manual) can be ticked.
JobEditorAction showJobEditor(JobEditorForm& form, std::span<const RemoteInfo> remotes, const AppSettings& settings,
                              const ThemePalette& palette, const std::optional<SourceFolderCheck>& source = std::nullopt,
                              const AutomaticRunsSupport& automatic = {});

}  // namespace quelmira::ui
