#pragma once
// The program's own version as this build reports it (kAppVersion), and
// the release after it that tests offer: the next minor version, as
// tests/app/CMakeLists.txt gives quelmira-backup-next. Tests that stand
// for "the program" and "a newer release" use these, so that a change of
// the project version changes no test.

#include <string>

#include "model/app_version.hpp"

namespace quelmira::testing {

inline std::string currentVersion() { return kAppVersion; }

// "<major>.<minor + 1>.0" of the current version.
inline std::string nextVersion() {
  const std::string current = kAppVersion;
  const std::size_t dot = current.find('.');
  const std::size_t minor_end = current.find_first_not_of("0123456789", dot + 1);
  const int minor = std::stoi(current.substr(dot + 1, minor_end - dot - 1));
  return current.substr(0, dot + 1) + std::to_string(minor + 1) + ".0";
}

inline std::string currentTag() { return "v" + currentVersion(); }
inline std::string nextTag() { return "v" + nextVersion(); }

}  // namespace quelmira::testing
