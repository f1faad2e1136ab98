#pragma once
// Where the running program's executable lives, and the places beside it
// where a packaged rclone is kept. The rclone look-up and the updater's
// placement of a new rclone share them, so that the copy an update puts
// down is the one the next start runs.

#include <array>
#include <filesystem>

namespace quelmira {

// The file this process was started from, read once when the program
// starts (/proc/self/exe: symbolic links resolved, so its folder is the
// executable's real folder). After an install it names the new file,
// whereas /proc/self/exe would name the replaced image. Empty when it
// cannot be determined.
const std::filesystem::path& runningExecutablePath();

// The packaged rclone's places for an executable in `folder`, in the order
// they are looked in: <folder>/rclone (an installation prefix holds
// bin/quelmira-backup beside bin/rclone) and <folder>/bin/rclone. Never
// anything relative to the working folder: what a folder the user happens
// to be in holds must not decide which program runs.
std::array<std::filesystem::path, 2> packagedRcloneCandidates(const std::filesystem::path& folder);

}  // namespace quelmira
