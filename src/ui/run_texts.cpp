#include "ui/run_texts.hpp"

#include <fmt/format.h>

#include <cmath>

#include "model/datetime.hpp"
#include "model/text_format.hpp"

namespace quelmira::ui {

std::string nextRunText(const DateTime& when) {
  const CivilTime t = when.civil();
  return fmt::format("Próxima execução: {:02}/{:02} {:02}:{:02}", t.day, t.month, t.hour, t.minute);
}

std::string deletedJobText(std::string_view job_name) {
  return fmt::format("Rotina '{}' excluída —", job_name);
}

std::string lastRunText(const DateTime& when) {
  const CivilTime t = toLocal(when.instant).civil();
  return fmt::format("Última execução: {:02}/{:02}/{:04} às {:02}:{:02}", t.day, t.month, t.year, t.hour, t.minute);
}

std::string runSummaryLine(const RunRecord& run) {
  const CivilTime t = run.started.civil();
  const std::string when = fmt::format("{:02}/{:02} {:02}:{:02}", t.day, t.month, t.hour, t.minute);
  std::string landed =
      fmt::format("{}, {} arquivo(s), {}", formatSize(run.bytes), run.files, durationText(run.duration_ms));
  if (run.kept_versions != 0) {
    landed += fmt::format(", {} arquivo(s) guardado(s) como versão anterior", run.kept_versions);
  }
  switch (run.result) {
    case RunResult::Success: {
      std::string line = fmt::format("{} - Sucesso - {}", when, landed);
      if (isVerified(run)) {
        // "verificado", "verificado (conteúdo)": the label as a run's
        // words go on.
        std::string verified(verifiedLabel(run.verification->compared));
        verified[0] = 'v';
        line += fmt::format(", {} em {}", verified, durationText(run.verification->duration_ms));
      }
      return line;
    }
    case RunResult::CompletedWithErrors:
      return fmt::format("{} - Concluído com {} erro(s) - {}", when, run.errors, landed);
    case RunResult::Interrupted: return fmt::format("{} - Interrompido", when);
    case RunResult::Skipped: return fmt::format("{} - {}", when, run.message);
    case RunResult::Failed: break;
  }
  return fmt::format("{} - Falha - {}", when, run.first_error.value_or(run.message));
}

std::string verifiedStatusText(RunVerification::Compared compared) {
  // The longer labels stand alone (the glyph and the colour say success),
  // so that the status keeps the width of "Concluído com Sucesso ·
  // Verificado", which the default window's cards have beside the name.
  if (compared == RunVerification::Compared::Hashes) return "Concluído com Sucesso · Verificado";
  return std::string(verifiedLabel(compared));
}

std::optional<std::string> stalledNotice(std::uint64_t stalled_seconds) {
  if (stalled_seconds < kStalledNoticeSeconds) return std::nullopt;
  return fmt::format("Sem progresso há {} min", stalled_seconds / 60);
}

std::string percentText(float fraction) {
  const float pct = std::nearbyint(fraction * 100.0f);  // default rounding: halves to even
  return fmt::format("({:.0f}%)", pct);
}

}  // namespace quelmira::ui
