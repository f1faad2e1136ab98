#pragma once
// The update window body: the offered release (versions and notes) and,
// by the state of the update flow, the install, postpone and ignore
// buttons (for a copy the system manages, its notice in place of the
// install), the install progress with "Cancelar", the restart button (with
// the reason of a restart that failed; the wait for running jobs with
// "Cancelar" before a restart; "Reiniciando..." while one waits for the new
// program) or the failure with a retry. The caller applies the returned action.

#include <optional>
#include <string>

#include "updater/update_types.hpp"

namespace quelmira::ui {

// Where the update flow stands.
struct UpdateStatus {
  // AwaitingRuns: "Reiniciar" was pressed while jobs ran; the restart
  // starts once none runs (or "Cancelar" brings Installed back).
  // Restarting: from the restart's start until the new program is up (or
  // none could be started, which brings Installed back with the reason).
  enum class Kind { Idle, Available, Downloading, Installed, AwaitingRuns, Restarting, Failed };
  Kind kind = Kind::Idle;
  std::optional<UpdateInfo> info;  // Available
  std::string message;             // Downloading, Failed, AwaitingRuns; Installed: why the last restart failed
  float fraction = 0.0f;           // Downloading

  static UpdateStatus idle() { return {}; }
  static UpdateStatus available(UpdateInfo info) { return {Kind::Available, std::move(info), {}, 0.0f}; }
  static UpdateStatus downloading(std::string message, float fraction) {
    return {Kind::Downloading, std::nullopt, std::move(message), fraction};
  }
  static UpdateStatus installed(std::string restart_failure = {}) {
    return {Kind::Installed, std::nullopt, std::move(restart_failure), 0.0f};
  }
  static UpdateStatus awaitingRuns(std::string message) {
    return {Kind::AwaitingRuns, std::nullopt, std::move(message), 0.0f};
  }
  static UpdateStatus restarting() { return {Kind::Restarting, std::nullopt, {}, 0.0f}; }
  static UpdateStatus failed(std::string message) { return {Kind::Failed, std::nullopt, std::move(message), 0.0f}; }

  bool is(Kind k) const { return kind == k; }
  friend bool operator==(const UpdateStatus&, const UpdateStatus&) = default;
};

// The window's data as its owner keeps it between frames.
struct UpdateWindowState {
  bool open = false;
  std::optional<UpdateInfo> info;  // the release on offer
  UpdateStatus status;
  // The failure shown is the notice of a new version that did not start
  // and was put back; the release check then only completes the offer.
  bool rolled_back = false;
};

struct UpdateWindowAction {
  std::optional<std::string> ignore_version;  // "Ignorar Esta Versão": the offered tag
  bool start_install = false;                 // "Atualizar Agora" or "Tentar Novamente"
  bool close = false;                         // "Lembrar Novamente", "Fechar" or the native close
  bool restart = false;                       // "Reiniciar Aplicativo Agora"
  bool cancel_download = false;               // "Cancelar" while downloading
  bool cancel_restart = false;                // "Cancelar" while the restart waits for running jobs
  friend bool operator==(const UpdateWindowAction&, const UpdateWindowAction&) = default;
};

// The text inside the progress bar: whole percent, never more than the
// fraction shows (0.13 reads 13%, 0.999 reads 99%).
std::string progressPercentText(float fraction);

// "v" and the version without its leading "v" characters (v0.3.0 for both
// "0.3.0" and "v0.3.0").
std::string versionLabel(std::string_view version);

// Draws one frame of the body and returns what the user asked for.
// `system_managed`, when set, is why this copy cannot install updates
// itself (a distribution's build, a folder this user cannot write): the
// window says that the system manages it and offers no install, neither
// "Atualizar Agora" nor "Tentar Novamente"; "Ignorar Esta Versão" and
// "Lembrar Novamente" stay.
UpdateWindowAction showUpdateWindow(const std::optional<UpdateInfo>& info, const UpdateStatus& status,
                                    const std::optional<std::string>& system_managed = std::nullopt);

}  // namespace quelmira::ui
