#pragma once
// The sample Google Drive remote of the job-editor sample switch and of the
// job-editor-only and remotes-only launch modes.

#include "rclone/remotes.hpp"

namespace quelmira {

// "gdrive", Drive, connected, 142.8 GB of 200.0 GB used, 57.2 GB free.
RemoteInfo sampleRemote();

}  // namespace quelmira
