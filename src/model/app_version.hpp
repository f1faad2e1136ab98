#pragma once
// The version this build reports as its own: compared with releases, shown
// in the settings window, answered to --version and written in the update
// log line. It is defined in one generated source file
// (src/model/app_version.cpp.in, from the CMake project version or
// QUELMIRA_VERSION_OVERRIDE), so that an executable linked with another
// definition of it reports another version from the same objects.

namespace quelmira {

extern const char kAppVersion[];

}  // namespace quelmira
