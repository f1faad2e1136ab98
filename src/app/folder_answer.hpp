#pragma once
// The folder chooser's answer in the job editor's terms.

#include "platform/folder_chooser.hpp"
#include "ui/job_editor.hpp"

namespace quelmira {

inline ui::FolderAnswer toFolderAnswer(const platform::FolderChoice& choice) {
  switch (choice.kind) {
    case platform::FolderChoice::Kind::Chosen: return {ui::FolderAnswer::Kind::Chosen, choice.path};
    case platform::FolderChoice::Kind::Unavailable: return {ui::FolderAnswer::Kind::Unavailable, {}};
    case platform::FolderChoice::Kind::Cancelled: break;
  }
  return {ui::FolderAnswer::Kind::Cancelled, {}};
}

}  // namespace quelmira
