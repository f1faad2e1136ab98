#pragma once
// The sample release shown by the update-window sample switch of the main
// application and by the update-only launch mode.

#include "updater/update_types.hpp"
#include "updater/updater_config.hpp"

namespace quelmira {

// Version v0.2.0 with Markdown notes and the CI artifact address of its
// package on the release server of `config`.
UpdateInfo sampleUpdateInfo(const UpdaterConfig& config);

}  // namespace quelmira
