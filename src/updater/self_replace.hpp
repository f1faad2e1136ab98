#pragma once
// Putting a new executable in place of the running one, and starting a
// program without waiting for it.

#include <filesystem>
#include <string>
#include <vector>

#include "model/executable_path.hpp"  // runningExecutablePath
#include "updater/update_types.hpp"

namespace quelmira {

// Replaces target (or, when target is a symbolic link, the file it points
// to) in one atomic rename with a copy of new_executable that keeps
// target's permission bits. Fails with an error text and leaves target
// untouched.
Status replaceExecutableAt(const std::filesystem::path& target, const std::filesystem::path& new_executable);

// Writes a copy of source (a regular file) next to target under a fresh
// temporary name, with the given permission bits, checks that the copy is
// as long as the source, and renames it over target: target names either
// its old or its new complete content, never a partial file.
Status replaceFileAtomically(const std::filesystem::path& target, const std::filesystem::path& source,
                             unsigned mode);

// replaceExecutableAt for the running program's file.
Status replaceRunningExecutable(const std::filesystem::path& new_executable);

// Starts program with the given arguments (not including the program name),
// inheriting environment, working folder and standard streams. Does not
// wait. False when the process could not be started.
bool launchProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace quelmira
