#pragma once
// A job's card on the jobs page: its name, mode, status (with the tooltip of
// its latest runs), paths, last and automatic run rows, and its buttons;
// and the looks the page's other parts share with it.

#include <string>
#include <string_view>
#include <vector>

#include "model/jobs_store.hpp"
#include "model/model.hpp"
#include "ui/job_display.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace quelmira::ui {

// How many of a job's runs the status tooltip lists, newest first.
inline constexpr std::size_t kRunsOnCard = 5;
// The colour of a run's result: success green, errors amber, failure red,
// an interruption neutral.
Colour resultColour(RunResult result, const ThemePalette& palette);

// What a card's status shows: "Concluído com Sucesso" (when `verified`,
// verifiedStatusText of what was `compared`), "Concluído com N erro(s)",
// "Falha", "Interrompido",
// "Aguardando disparo", "Em Execução"; a card whose run is live shows
// "Executando..." or, once it has stalled, the stalled notice.
struct StatusLook {
  const char* glyph = nullptr;
  std::string text;
  Colour colour;
};
StatusLook statusLook(const JobStatus& status, bool verified, const LiveDisplay* live, const ThemePalette& palette,
                      RunVerification::Compared compared = RunVerification::Compared::Hashes);
inline constexpr std::string_view kSampleCardText = "Exemplo — edite antes de executar";

// The card's frame, which the summary columns and a deleted card's row
// share.
FrameStyle cardStyle(const ThemePalette& palette, float margin);
// The red stop button of a live card and of the active transfer.
ButtonLook stopLook(float size);

// The widest of the texts a card's status can take, for the cards of one
// frame to share.
float widestStatusWidth();

// The card's buttons pressed this frame.
struct JobCardAction {
  bool run = false;
  bool edit = false;
  bool delete_job = false;
  bool cancel = false;
  bool preview = false;     // "Simular"
  bool restore = false;     // "Restaurar"
  bool reactivate = false;  // "Reativar" on the automatic-run warning
};

// One card. `live_display`: the run that reports progress for the job, if
// any; `runs`: its recent runs, oldest first; `sample`: a sample job of a
// first start; `automatic`: its automatic run's row, if it runs
// automatically.
JobCardAction drawJobCard(const ThemePalette& palette, const BackupJob& job, const LiveDisplay* live_display,
                          const std::vector<RunRecord>* runs, bool sample, float widest_status,
                          const AutomaticRunDisplay* automatic);

}  // namespace quelmira::ui
