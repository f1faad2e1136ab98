#pragma once
// The version this build reports as its own (the project version in the
// top-level CMakeLists.txt): compared with releases, shown in the settings
// window and in the update log line.

namespace quelmira {

inline constexpr const char* kAppVersion = "0.2.0";

}  // namespace quelmira
