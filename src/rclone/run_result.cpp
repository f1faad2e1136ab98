#include "rclone/run_result.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "model/text_format.hpp"
#include "rclone/error_catalogue.hpp"

namespace quelmira {

std::string namesList(const std::vector<std::string>& names, std::uint64_t count) {
  std::string out;
  for (std::size_t i = 0; i < names.size() && i < 3; ++i) {
    if (i > 0) out += ", ";
    out += names[i];
  }
  if (count > 3) out += fmt::format(" e mais {}", count - 3);
  return out;
}

std::string keptVersionsText(std::uint64_t files) {
  return fmt::format("{} arquivo(s) guardado(s) como versão anterior.", files);
}

namespace {

RunRecord decideUnrepairedResult(const RunFacts& facts) {
  RunRecord r;
  const RunTally& t = facts.tally;
  r.bytes = t.landed_bytes;
  r.files = t.landed_files;
  r.deleted = std::max(t.deleted, t.stats_deletes);
  const std::string& name = facts.job_name;
  // What the messages are about, and its ending ("concluído"/"concluída").
  const std::string subject =
      facts.restore ? fmt::format("Restauração de '{}'", name) : fmt::format("Backup de '{}'", name);
  const std::string_view done = facts.restore ? "concluída" : "concluído";

  // What was left out: links and special files rclone named, empty folders.
  r.skipped = t.skipped_count + facts.empty_folder_count;
  r.skipped_paths = t.skipped;
  for (const std::string& folder : facts.empty_folders) {
    if (r.skipped_paths.size() < kNamedProblemsLimit) r.skipped_paths.push_back(folder);
  }
  const std::string skipped_note =
      r.skipped == 0 ? std::string()
                     : fmt::format(" {} item(ns) não copiado(s) (links simbólicos, arquivos especiais ou pastas vazias): {}.",
                                   r.skipped, namesList(r.skipped_paths, r.skipped));

  const auto failed = [&](std::string raw, std::string fallback_sentence = {}) {
    r.result = RunResult::Failed;
    const std::string sentence =
        raw.empty() ? std::move(fallback_sentence) : explainRcloneError(raw, facts.remote_name);
    r.message = fmt::format("{} falhou: {}", subject, sentence);
    // The files that failed say it themselves when they carry the text the
    // sentence came from; otherwise the run as a whole.
    const bool told_by_files =
        std::any_of(t.problems.begin(), t.problems.end(), [&](const RunProblem& p) { return p.detail == raw; });
    if (!told_by_files) r.problems.push_back({"", sentence, raw});
    for (const RunProblem& p : t.problems) {
      if (r.problems.size() < kNamedProblemsLimit) r.problems.push_back(p);
    }
    r.errors = std::max<std::uint64_t>({1, t.stats_errors, t.problem_count});
    // Nothing was backed up: what would have been left out does not matter.
    r.skipped = 0;
    r.skipped_paths.clear();
    return r;
  };

  if (facts.stop_requested) {
    r.result = RunResult::Interrupted;
    r.message = fmt::format("{} foi {}.", subject, facts.restore ? "interrompida" : "interrompido");
    r.first_error = r.message;
    return r;
  }
  if (facts.server_silent) {
    r = failed(*facts.server_silent, causeSentence(ErrorCause::Network));
    r.first_error = facts.server_silent->empty() ? r.message : *facts.server_silent;
    return r;
  }
  if (!facts.exit) {
    // Checks before the start, or rclone could not be started or waited for:
    // the text is already the whole message (a restore's says what failed).
    r.result = RunResult::Failed;
    r.message = facts.restore ? fmt::format("{} falhou: {}", subject, facts.start_error) : facts.start_error;
    r.first_error = facts.restore ? r.message : facts.start_error;
    r.errors = 1;
    r.problems.push_back({"", facts.start_error, ""});
    return r;
  }
  const ExitStatus& exit = *facts.exit;

  // The most telling text about the run as a whole.
  std::string run_text;
  if (t.final_error) run_text = *t.final_error;
  else if (!t.run_errors.empty()) run_text = t.run_errors.front();
  // A run whose every error is the network's and that landed nothing never
  // got to the server in any way that counts, whatever it compared.
  const auto network = [](const std::string& text) { return classifyRcloneError(text) == ErrorCause::Network; };
  const bool only_network_errors =
      (!t.problems.empty() || !t.run_errors.empty() || t.final_error) &&
      std::all_of(t.problems.begin(), t.problems.end(), [&](const RunProblem& p) { return network(p.detail); }) &&
      std::all_of(t.run_errors.begin(), t.run_errors.end(), network) && (!t.final_error || network(*t.final_error));
  const bool reached_nothing = !t.stats_seen ||
                               (t.final_error && t.final_error->starts_with("Failed to create file system")) ||
                               (t.landed_files == 0 && only_network_errors);

  std::uint64_t errors = std::max(t.stats_errors, t.problem_count);
  if (exit.signal) {
    return failed(run_text, fmt::format("O rclone foi encerrado de forma inesperada (sinal {}). Execute o backup de novo.",
                                         *exit.signal));
  }
  if (!exit.success() || errors > 0) {
    if (reached_nothing || (t.landed_files == 0 && t.checks == 0)) {
      // The text whose cause is known says most; rclone's last words are
      // often only the last attempt's vaguer ones.
      if (!t.problems.empty() && (run_text.empty() || (classifyRcloneError(run_text) == ErrorCause::Other &&
                                                        classifyRcloneError(t.problems.front().detail) != ErrorCause::Other)))
        run_text = t.problems.front().detail;
      r = failed(run_text, fmt::format("O rclone terminou com o código de erro {}. Veja o registro para detalhes.",
                                       exit.code.value_or(-1)));
      r.first_error = r.problems.front().detail.empty() ? r.message : r.problems.front().detail;
      return r;
    }
    errors = std::max<std::uint64_t>(errors, 1);
    r.result = RunResult::CompletedWithErrors;
    r.errors = errors;
    r.problems = t.problems;
    if (r.problems.empty()) {
      r.problems.push_back({"", run_text.empty() ? causeSentence(ErrorCause::Other) : explainRcloneError(run_text, facts.remote_name),
                            run_text});
    }
    const RunProblem& first = r.problems.front();
    r.first_error = first.path.empty() ? first.detail : fmt::format("{}: {}", first.path, first.detail);
    r.message = first.path.empty() ? fmt::format("{} {} com {} erro(s): {}", subject, done, errors, first.reason)
                                   : fmt::format("{} {} com {} erro(s). {}: {}", subject, done, errors,
                                                 first.path, first.reason);
    r.message += skipped_note;
    return r;
  }

  // rclone reports no error: the check has the last word.
  r.verification = facts.verification;
  if (facts.verification) {
    const RunVerification& v = *facts.verification;
    if (v.kind == RunVerification::Kind::Differences) {
      r.result = RunResult::CompletedWithErrors;
      r.errors = std::max<std::uint64_t>(v.differences, 1);
      for (const std::string& path : v.paths) {
        r.problems.push_back({path,
                              "A cópia no destino difere da origem ou está faltando. Execute o backup de novo para "
                              "corrigi-la.",
                              "rclone check: difere"});
      }
      r.first_error = v.paths.empty() ? std::string("rclone check") : v.paths.front();
      r.message = fmt::format("{} {} com {} erro(s): a verificação encontrou {} diferença(s) entre "
                              "origem e destino ({}).",
                              subject, done, r.errors, v.differences, namesList(v.paths, v.differences));
      r.message += skipped_note;
      return r;
    }
    if (v.kind == RunVerification::Kind::Failed) {
      r.result = RunResult::CompletedWithErrors;
      r.errors = 1;
      r.problems.push_back({"", v.message, ""});
      r.first_error = v.message;
      r.message = fmt::format("{} {} com 1 erro(s): {}", subject, done, v.message);
      r.message += skipped_note;
      return r;
    }
  }
  r.result = RunResult::Success;
  r.success = true;
  if (facts.restore) {
    r.message = fmt::format("{} concluída: {} arquivo(s) ({}) em {}.", subject, r.files, formatSize(r.bytes),
                            facts.restore_target);
    return r;
  }
  r.message = fmt::format("Backup de '{}' concluído com sucesso!", name);
  if (facts.verification) {
    const RunVerification& v = *facts.verification;
    r.message += fmt::format(" {}: {} (verificação: {}).", verifiedLabel(v.compared), verifiedFinding(v.compared),
                             roundedDurationText(v.duration_ms));
  }
  r.message += skipped_note;
  return r;
}

}  // namespace

RunRecord decideRunResult(const RunFacts& facts) {
  RunRecord r = decideUnrepairedResult(facts);
  // What was put right after an end that was not clean ends its message.
  if (facts.repair && r.result != RunResult::Success) {
    r.message += repairText(*facts.repair);
    if (r.result == RunResult::Interrupted) r.first_error = r.message;
  }
  return r;
}

}  // namespace quelmira
