#pragma once
// The question the main window asks when it is closed while backups run: a
// small modal over the window naming the running jobs, with "Interromper e
// sair" and "Continuar". From the keyboard, Enter (or Space) activates the
// highlighted button, "Continuar" at first; Tab and the arrow keys move the
// highlight; Escape continues.

#include <span>
#include <string>

#include "ui/theme.hpp"

namespace quelmira::ui {

struct QuitPromptState {
  bool open = false;
  bool stop_highlighted = false;  // the keyboard's choice: "Interromper e sair"
  friend bool operator==(const QuitPromptState&, const QuitPromptState&) = default;
};

struct QuitPromptAction {
  bool stop_and_quit = false;  // "Interromper e sair"
  bool keep_running = false;   // "Continuar" or Escape
  friend bool operator==(const QuitPromptAction&, const QuitPromptAction&) = default;
};

// Draws the prompt while `state.open`; `running_jobs` are the names of the
// jobs whose runs would be stopped.
QuitPromptAction drawQuitPrompt(QuitPromptState& state, const ThemePalette& palette,
                                std::span<const std::string> running_jobs);

}  // namespace quelmira::ui
