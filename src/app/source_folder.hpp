#pragma once
// The job editor's look at its source path: one stat and one access check
// of the path as typed ("~" expanded as runs expand it), made by the
// application when the field changes, never by the draw code.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "rclone/process.hpp"
#include "ui/job_editor.hpp"

namespace quelmira {

inline ui::SourceFolderCheck checkSourceFolder(const std::string& typed) {
  using Kind = ui::SourceFolderCheck::Kind;
  ui::SourceFolderCheck check{typed, Kind::Readable};
  const std::string path = expandTilde(trimBlank(typed));
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    check.kind = errno == EACCES ? Kind::Unreadable : Kind::Missing;
  } else if (!S_ISDIR(st.st_mode)) {
    check.kind = Kind::NotFolder;
  } else if (::access(path.c_str(), R_OK | X_OK) != 0) {
    check.kind = Kind::Unreadable;
  }
  return check;
}

// The check for the form's source path: the last one while the path is
// the same, a new one when it changed, none for a blank path.
inline void refreshSourceCheck(std::optional<ui::SourceFolderCheck>& check, const std::string& typed) {
  if (trimBlank(typed).empty()) {
    check.reset();
  } else if (!check || check->path != typed) {
    check = checkSourceFolder(typed);
  }
}

}  // namespace quelmira
