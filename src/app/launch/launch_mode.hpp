#pragma once
// The five ways the program can start, chosen from the environment, and the
// native window each one opens.

#include <functional>
#include <optional>
#include <string>

#include "platform/shell.hpp"

namespace quelmira {

enum class LaunchMode { SettingsOnly, JobEditorOnly, RemotesOnly, UpdateOnly, Main };

// Reads an environment variable; nullopt when absent. Tests substitute it.
using EnvReader = std::function<std::optional<std::string>(const char* name)>;
EnvReader processEnvironment();

// A switch counts as set when present with a valid UTF-8 value (any value,
// even empty).
bool isSwitchSet(const EnvReader& env, const char* name);

LaunchMode selectLaunchMode(const EnvReader& env);

// Title, app id and sizes of the mode's window (no icon).
platform::WindowSpec windowSpecFor(LaunchMode mode);

}  // namespace quelmira
