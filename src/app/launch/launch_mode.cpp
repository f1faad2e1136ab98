/*
 * Decides from environment switches which mode the program starts in, and describes the window for
 * that mode. The variables are read through a function passed in, so the choice depends only on
 * what that reader answers.
 */
#include "app/launch/launch_mode.hpp"

#include <cstdlib>

#include "model/utf8.hpp"

namespace quelmira {

EnvReader processEnvironment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    // An unset variable comes back as null, which a std::string must not be built from. The copy
    // made below outlives later changes to the environment.
    if (!v) return std::nullopt;
    return std::string(v);
  };
}

// The content does not matter beyond its encoding: "0" switches on just like "1", while a value
// that is not valid UTF-8 counts as unset.
bool isSwitchSet(const EnvReader& env, const char* name) {
  const auto value = env(name);
  return value && isValidUtf8(*value);
}

LaunchMode selectLaunchMode(const EnvReader& env) {
  struct Choice {
    const char* variable;
    LaunchMode mode;
  };
  // The order is the priority: with QUELMIRA_ONLY_MODAL and QUELMIRA_ONLY_UPDATE both set, the
  // loop stops at the former and gives JobEditorOnly.
  static constexpr Choice order[] = {{"QUELMIRA_ONLY_SETTINGS", LaunchMode::SettingsOnly},
                                     {"QUELMIRA_ONLY_MODAL", LaunchMode::JobEditorOnly},
                                     {"QUELMIRA_ONLY_REMOTES", LaunchMode::RemotesOnly},
                                     {"QUELMIRA_ONLY_UPDATE", LaunchMode::UpdateOnly}};
  for (const Choice& c : order) {
    if (isSwitchSet(env, c.variable)) return c.mode;
  }
  return LaunchMode::Main;
}

platform::WindowSpec windowSpecFor(LaunchMode mode) {
  platform::WindowSpec s;
  // A mode without a case here would leave the spec as declared above.
  switch (mode) {
    case LaunchMode::Main:
      s = {"quelmira_main_window", "Quelmira Backup Utility", "quelmira-backup", 1040, 720, 760, 520, nullptr};
      break;
    case LaunchMode::SettingsOnly:
      s = {"quelmira_settings_window", "Configurações - Quelmira Backup Utility", "quelmira-settings-modal", 740, 730,
           620, 520, nullptr};
      break;
    case LaunchMode::JobEditorOnly:
      s = {"quelmira_job_window", "Nova Tarefa de Backup - Quelmira Backup Utility", "quelmira-backup-modal", 650, 580,
           560, 480, nullptr};
      break;
    case LaunchMode::RemotesOnly:
      s = {"quelmira_remotes_window", "Configurações de Remotos - Quelmira Backup Utility", "quelmira-remotes-modal",
           720, 680, 580, 500, nullptr};
      break;
    case LaunchMode::UpdateOnly:
      s = {"quelmira_update_window", "Atualização Disponível - Quelmira Backup Utility", "quelmira-updater-modal", 580,
           520, 480, 420, nullptr};
      break;
  }
  return s;
}

}  // namespace quelmira
