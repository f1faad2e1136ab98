#pragma once
// The notice that something the window shows could not be written to disk:
// each file and the system's reason, what is still not saved, and a button
// that tries every failed save again. It has no dismissal: it stays until
// everything is written.

#include <string>
#include <vector>

#include "ui/theme.hpp"

namespace quelmira::ui {

struct SaveNotice {
  // "Não foi possível salvar <file>: <reason>", one per file.
  std::vector<std::string> failures;
  // What the window shows that is not on disk: "rotinas", "configurações",
  // "histórico de <job name>".
  std::vector<std::string> pending;
  friend bool operator==(const SaveNotice&, const SaveNotice&) = default;
};

struct SaveNoticeAction {
  bool retry = false;  // "Tentar novamente"
};

// "Ainda não salvo: rotinas, configurações".
std::string pendingSavesText(const std::vector<std::string>& pending);

SaveNoticeAction drawSaveNotice(const ThemePalette& palette, const SaveNotice& notice);

}  // namespace quelmira::ui
