#pragma once
// The question asked when ending the program would cut runs short: a small
// modal naming the running jobs, with a button that stops them and one that
// lets them go on. Closing the main window asks "Interromper e sair" or
// "Continuar"; restarting after an update (asked in the update window)
// "Interromper e reiniciar" or "Aguardar o término". From the keyboard,
// Enter (or Space) activates the highlighted button, the one that lets the
// runs go on at first; Tab and the arrow keys move the highlight; Escape
// lets the runs go on.

#include <span>
#include <string>

#include "ui/theme.hpp"

namespace quelmira::ui {

// What would end the runs.
enum class QuitPromptPurpose { Quit, Restart };

struct QuitPromptState {
  bool open = false;
  QuitPromptPurpose purpose = QuitPromptPurpose::Quit;
  bool stop_highlighted = false;  // the keyboard's choice: the stop button
  friend bool operator==(const QuitPromptState&, const QuitPromptState&) = default;
};

struct QuitPromptAction {
  bool stop_runs = false;     // "Interromper e sair" / "Interromper e reiniciar"
  bool keep_running = false;  // "Continuar" / "Aguardar o término", or Escape
  friend bool operator==(const QuitPromptAction&, const QuitPromptAction&) = default;
};

// Draws the prompt while `state.open`; `running_jobs` are the names of the
// jobs whose runs would be stopped.
QuitPromptAction showQuitPrompt(QuitPromptState& state, const ThemePalette& palette,
                                std::span<const std::string> running_jobs);

}  // namespace quelmira::ui
