#pragma once
// The desktop's light/dark preference, read from the desktop portal's
// Settings interface on a background thread. Callers never wait longer than
// the deadline they give; no answer means "no preference".

#include <chrono>
#include <functional>
#include <memory>

#include "model/model.hpp"

namespace quelmira::platform {

class OsThemeSource {
 public:
  // Starts the query (and then follows the preference's changes) at once.
  // `changed` is called from the background thread whenever the reported
  // preference changes, after the new value is visible.
  explicit OsThemeSource(std::function<void()> changed = {});
  ~OsThemeSource();
  OsThemeSource(const OsThemeSource&) = delete;
  OsThemeSource& operator=(const OsThemeSource&) = delete;

  // The latest reported preference; never blocks.
  OsTheme current() const;
  // Waits until the first answer arrived or the deadline passed.
  OsTheme waitFirst(std::chrono::milliseconds deadline) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The portal's color-scheme value (1 dark, 2 light, anything else none).
OsTheme osThemeFromColorScheme(unsigned value);

}  // namespace quelmira::platform
