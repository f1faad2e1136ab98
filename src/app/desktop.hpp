#pragma once
// Installs, for the current user only, the icon and desktop entry that let
// the desktop's menu and task bar show the program. Creates missing files
// only; never replaces or removes anything. Every failure is silent.

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quelmira {

// The desktop entry's text for an executable at `exe_path`.
std::string desktopEntryText(std::string_view exe_path);

// The path between the Exec line's double quotes: the characters a quoted
// argument reserves (" ` $ \) get a backslash, "%" is doubled.
std::string quoteExecPath(std::string_view exe_path);

// The running executable's path as UTF-8 text (invalid bytes replaced by
// U+FFFD), or nothing when the system cannot tell.
std::optional<std::string> currentExecutablePath();

// Writes the icon and the entry under `home` when they are missing.
void installDesktopIntegrationAt(const std::filesystem::path& home, std::span<const unsigned char> icon_png,
                                 const std::function<std::optional<std::string>()>& exe_path);

// Reads HOME (must be valid UTF-8) and installs the embedded logo and an
// entry for the running executable.
void installDesktopIntegration();

}  // namespace quelmira
