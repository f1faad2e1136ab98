#pragma once
// The texts the jobs page, its cards and the restore panel build from runs
// and jobs: a run's summary line, the stalled notice, the verified status,
// the last and next run, a deleted job's row and the percent of a run.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/jobs_store.hpp"
#include "model/model.hpp"

namespace quelmira::ui {

// "Próxima execução: 17/12 02:00".
std::string nextRunText(const DateTime& when);
// "Última execução: 15/12/2024 às 22:05", in local time.
std::string lastRunText(const DateTime& when);

// "Rotina '<nome>' excluída —", followed on the notice by its "Desfazer"
// button.
std::string deletedJobText(std::string_view job_name);

// One run as the tooltip lists it: "15/12 22:05 - Sucesso - 12.5 MB, 14
// arquivo(s), 1min 05s, verificado em 2s" (", verificado (conteúdo) em
// 2s" ... after what the check compared), "15/12 22:05 - Concluído com 2
// erro(s) - 12.5 MB, 14 arquivo(s), 1min 05s", "15/12 22:05 - Interrompido"
// or "15/12 22:05 - Falha - <first error line>".
std::string runSummaryLine(const RunRecord& run);

// A verified success: "Concluído com Sucesso · Verificado", "Verificado
// (tamanho e data)", "Verificado (conteúdo)".
std::string verifiedStatusText(RunVerification::Compared compared);

// A run counts as stalled once nothing has moved for this long.
inline constexpr std::uint64_t kStalledNoticeSeconds = 120;
// "Sem progresso há N min" for a run stalled that long, else nothing.
std::optional<std::string> stalledNotice(std::uint64_t stalled_seconds);

// "(43%)" for 0.426: whole percent, halves to even.
std::string percentText(float fraction);

}  // namespace quelmira::ui
