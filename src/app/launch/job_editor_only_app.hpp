#pragma once
// The job-editor-only launch mode: the job editor alone on a sample form
// and the sample remote, always in the dark look. Save, cancel and the
// remotes request are shown but not carried out; nothing is written and
// rclone never runs. The folder chooser works, since it only reads.

#include <optional>
#include <vector>

#include "app/app_host.hpp"
#include "rclone/remotes.hpp"
#include "ui/job_editor.hpp"

namespace quelmira {

class JobEditorOnlyApp {
 public:
  explicit JobEditorOnlyApp(AppHost& host);
  void frame();

  ui::JobEditorForm form;
  std::vector<RemoteInfo> remotes;
  AppSettings settings;  // the stored settings, for the command preview
  AppTheme theme = AppTheme::Dark;
  std::optional<ui::SourceFolderCheck> source_check;  // of the form's source path

 private:
  AppHost& host_;
};

}  // namespace quelmira
