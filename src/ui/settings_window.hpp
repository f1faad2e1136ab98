#pragma once
// The settings window body: theme cards, performance presets, the global
// rclone values with the flags they give, the release-server token and the
// update check. It edits a working copy of the settings; the caller applies
// the returned action (save, check for updates, close).

#include <optional>
#include <string>

#include "model/model.hpp"

namespace quelmira::ui {

// The window's state as its owner keeps it between frames.
struct SettingsEditorState {
  bool open = false;
  AppSettings working;                       // edited in place by the controls
  bool saved = false;                        // shows the saved confirmation
  std::optional<std::string> update_status;  // outcome of the last update check
  // A release server address given to the program but not used, and why.
  std::optional<std::string> server_notice;
};

struct SettingsWindowAction {
  std::optional<AppSettings> new_settings;  // present in the frame "Salvar e Aplicar" was pressed
  bool close = false;
  bool check_for_updates = false;
  friend bool operator==(const SettingsWindowAction&, const SettingsWindowAction&) = default;
};

// The hint of the token field: the release server's personal-access-token
// prefix and a note.
inline constexpr const char* kTokenHint = "glpat-... (deixe em branco se público)";

// Draws one frame of the body (inside the window it is given) and returns
// what the user asked for.
SettingsWindowAction showSettingsWindow(SettingsEditorState& state);

// Under the line "Flags Globais Injetadas" (globalFlagsText, the flags every
// run passes from the settings): where the rest comes from.
inline constexpr const char* kPerJobFlagsNote =
    "Transfers e checkers (e --fast-list, o bloco do Drive e o limite de velocidade) vêm de cada rotina, no "
    "editor da tarefa.";

// The working copy after "Restaurar Padrões": the defaults with the theme
// kept (the ignored version and the token are cleared).
AppSettings restoredDefaults(const AppSettings& working);

}  // namespace quelmira::ui
