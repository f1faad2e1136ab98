/*
 * Builds the Portuguese text of activity log lines and returns it; storing and showing the lines
 * is left to the caller. A single-line function takes its own timestamp when called, so it should
 * be called when the event happens. The end of a run gives several lines under one shared
 * timestamp, and the end of a restore reuses them with a different success tag.
 */
#include "app/log_lines.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "model/app_version.hpp"
#include "model/text_format.hpp"
#include "app/activity_log.hpp"

namespace quelmira::logline {

std::string presetDisplayName(PerformancePreset preset) {
  switch (preset) {
    case PerformancePreset::SmallFiles: return "Otimizado para Arquivos Pequenos";
    case PerformancePreset::LargeFiles: return "Otimizado para Arquivos Grandes";
    case PerformancePreset::Custom: break;
  }
  // Reached for Custom and for a value outside the enumeration. With no default label in the
  // switch, a compiler that checks switches can point out a newly added preset.
  return "Personalizado";
}

std::string started() {
  return fmt::format("[{}] [INFO] Quelmira Backup Utility inicializado com sucesso.", logTimestamp());
}

std::string engineReady() {
  return fmt::format("[{}] [INFO] Motor Rclone carregado e pronto para operações de sincronização.", logTimestamp());
}

// Reports the numbers held in the settings, whatever the preset, so the line shows the values in
// force even for a custom one.
std::string presetActive(const AppSettings& s) {
  return fmt::format("[{}] [CONFIG] Preset '{}' ativo: {} transfers, {} checkers, chunk {}, fast-list: {}.",
                     logTimestamp(), presetDisplayName(s.preset), s.transfers, s.checkers, s.drive_chunk_size,
                     s.fast_list ? "true" : "false");
}

std::string runStarted(std::string_view job_id) {
  return fmt::format("[{}] [INICIADO] Executando rotina '{}'...", logTimestamp(), job_id);
}

// The result always has at least the headline, in first place; restoreFinished relies on that.
// Problem lines follow in the record's order, then the count of unlisted errors, then the skipped
// items.
std::vector<std::string> runFinished(std::string_view job_id, const RunRecord& run) {
  // Taken once so that all lines of the run carry the same time, even if the second changes
  // meanwhile.
  const std::string stamp = logTimestamp();
  // The starting value serves Failed, and a result outside the enumeration also reads as a
  // failure.
  const char* tag = "[FALHA]";
  switch (run.result) {
    case RunResult::Success: tag = "[CONCLUÍDO]"; break;
    case RunResult::CompletedWithErrors: tag = "[CONCLUÍDO COM ERROS]"; break;
    case RunResult::Interrupted: tag = "[INTERROMPIDO]"; break;
    case RunResult::Skipped: tag = "[IGNORADA]"; break;
    case RunResult::Failed: break;
  }
  std::vector<std::string> lines{fmt::format("[{}] {} Rotina '{}': {}", stamp, tag, job_id, run.message)};
  for (const RunProblem& problem : run.problems) {
    std::string line = fmt::format("[{}] [ERRO] ", stamp);
    // Path and detail are both optional: without a path the line starts with the reason, and
    // without a detail the rclone part is left out.
    if (!problem.path.empty()) line += fmt::format("{}: ", problem.path);
    line += problem.reason;
    if (!problem.detail.empty()) line += fmt::format(" — rclone: {}", problem.detail);
    lines.push_back(std::move(line));
  }
  // The record may count more errors than it names: with 5 errors and 3 problems, the extra line
  // says 2 more. Comparing first keeps the subtraction from going below zero.
  if (run.errors > run.problems.size()) {
    lines.push_back(fmt::format("[{}] [ERRO] … e mais {} erro(s) não listado(s).", stamp,
                                run.errors - run.problems.size()));
  }
  // Either source is enough for the line, since paths may be named without a count or counted
  // without names.
  if (!run.skipped_paths.empty() || run.skipped > 0) {
    std::string names = fmt::format("{}", fmt::join(run.skipped_paths, ", "));
    // With 5 skipped and the paths a and b, the text is "a, b, … e mais 3"; with 4 skipped and no
    // paths it is "… e mais 4", without a leading comma.
    if (run.skipped > run.skipped_paths.size()) {
      names += fmt::format("{}… e mais {}", names.empty() ? "" : ", ", run.skipped - run.skipped_paths.size());
    }
    // The larger number is shown, so a count of 0 beside 2 named paths still reads as 2.
    lines.push_back(fmt::format("[{}] [AVISO] {} item(ns) ignorado(s) (links simbólicos e pastas vazias): {}", stamp,
                                std::max<std::uint64_t>(run.skipped, run.skipped_paths.size()), names));
  }
  return lines;
}

std::string restoreStarted(std::string_view job_id) {
  return fmt::format("[{}] [RESTAURANDO] Restaurando arquivos da rotina '{}'...", logTimestamp(), job_id);
}

// Only the success tag is changed; a restore that ended with errors keeps "[CONCLUÍDO COM ERROS]".
std::vector<std::string> restoreFinished(std::string_view job_id, const RunRecord& run) {
  std::vector<std::string> lines = runFinished(job_id, run);
  if (run.result == RunResult::Success) {
    const std::string from = "[CONCLUÍDO]";
    // The tag stands before the job id and the message, so the first match is the tag even if the
    // message repeats the same text. It must stay spelled as in runFinished, or the headline is
    // left unchanged.
    const auto at = lines.front().find(from);
    if (at != std::string::npos) lines.front().replace(at, from.size(), "[RESTAURADO]");
  }
  return lines;
}

std::string restoreRefused(std::string_view job_id) {
  return fmt::format("[{}] [RECUSADO] Rotina '{}' está em execução; a restauração não foi iniciada.", logTimestamp(),
                     job_id);
}

std::string alreadyRunning(std::string_view job_id) {
  return fmt::format("[{}] [RECUSADO] Rotina '{}' já está em execução; a nova execução não foi iniciada.",
                     logTimestamp(), job_id);
}

std::string cancelRequested(std::string_view job_id) {
  return fmt::format("[{}] [CANCELADO] Interrupção solicitada para a rotina '{}'.", logTimestamp(), job_id);
}

std::string cancelAll(std::size_t count) {
  return fmt::format("[{}] [CANCELADO] Interrupção global solicitada ({} processo(s) cancelado(s)).", logTimestamp(),
                     count);
}

// The "v" is added only to the built-in version; the found one is printed as passed, so "v0.2.0"
// brings its own.
std::string updateFound(std::string_view version) {
  return fmt::format("[{}] [ATUALIZAÇÃO] Nova versão encontrada: {} (atual: v{})", logTimestamp(), version,
                     kAppVersion);
}

std::string updateInstalled() {
  return fmt::format("[{}] [ATUALIZAÇÃO] Pacote instalado com sucesso! Pronto para reiniciar.", logTimestamp());
}

std::string updateCheckFailed(std::string_view message) {
  return fmt::format("[{}] [ATUALIZAÇÃO] Falha na verificação de atualizações: {}", logTimestamp(), message);
}

std::string updateCancelled() {
  return fmt::format("[{}] [ATUALIZAÇÃO] Download da atualização cancelado pelo usuário.", logTimestamp());
}

std::string updateFailed(std::string_view message) {
  return fmt::format("[{}] [ERRO NA ATUALIZAÇÃO] {}", logTimestamp(), message);
}

std::string versionIgnored(std::string_view version) {
  return fmt::format("[{}] [ATUALIZAÇÃO] Versão {} ignorada pelo usuário.", logTimestamp(), version);
}

std::string updateManagedBySystem(std::string_view reason) {
  return fmt::format("[{}] [ATUALIZAÇÃO] Esta cópia do programa é gerenciada pelo sistema ({}): atualize pelo "
                     "gerenciador de pacotes da distribuição.",
                     logTimestamp(), reason);
}

std::string folderChooserUnavailable(std::string_view reason) {
  return fmt::format("[{}] [AVISO] Seletor de pastas indisponível: {}", logTimestamp(), reason);
}

// The two texts report different outcomes: without a copy the file stays in place and the examples
// are only shown, while with a copy they have replaced it.
std::string unreadableJobsFile(std::string_view copy) {
  if (copy.empty()) {
    return fmt::format(
        "[{}] [AVISO] O arquivo jobs.json não pôde ser lido nem copiado; ele foi mantido como está e as rotinas de "
        "exemplo são mostradas em seu lugar.",
        logTimestamp());
  }
  return fmt::format(
      "[{}] [AVISO] O arquivo jobs.json não pôde ser lido e foi substituído pelas rotinas de exemplo; o conteúdo "
      "anterior foi guardado em {}",
      logTimestamp(), copy);
}

// Here the file stays in place in both cases, so a copy only adds a sentence saying where it is.
std::string jobsFileKept(std::string_view copy) {
  std::string line = fmt::format(
      "[{}] [AVISO] O arquivo jobs.json não pôde ser lido e foi mantido como está; enquanto não puder ser lido, o "
      "resultado de cada execução fica só no histórico.",
      logTimestamp());
  if (!copy.empty()) line += fmt::format(" Uma cópia do conteúdo foi guardada em {}", copy);
  return line;
}

std::string notificationsUnavailable(std::string_view reason) {
  return fmt::format("[{}] [AVISO] Notificações da área de trabalho indisponíveis: {}", logTimestamp(), reason);
}

}  // namespace quelmira::logline
