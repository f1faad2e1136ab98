#pragma once
// Everything the application needs from the updater: the update records and
// channel messages, the release check and the install, and the restart.
//
//   startUpdateCheck(version, ignored, token, sender, repaint)  -> one of
//       UpdateAvailable / UpToDate / CheckFailed
//   startUpdateInstall(info, token, sender, repaint)            -> DownloadProgress...,
//       then InstallSucceeded / InstallFailed
//   startRestart(request, restart, sender, repaint)             -> RestartEnded, and
//       endProcessAfterRestart() once a program was started

#include "updater/install.hpp"
#include "updater/program_start.hpp"
#include "updater/release_check.hpp"
#include "updater/self_replace.hpp"
#include "updater/update_types.hpp"
#include "updater/version.hpp"
