/*
 * Hands made-up facts about a finished rclone run to decideRunResult and checks the record that
 * comes back, down to the exact Portuguese message; no rclone is started. The first test walks a
 * table of independent cases, each with its own exit, counts, stop flag and verification. The
 * second keeps one set of facts and changes it between three calls, so its steps depend on their
 * order: success with items left out, then failure, then a stop.
 */
#include "rclone/run_result.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rclone/error_catalogue.hpp"

namespace quelmira {
namespace {

TEST(DecideRunResult, ResultFollowsWhatRcloneReported) {
  // Errors come last among the counts: tally(0, 5, 1, {changed}) is a run that landed nothing,
  // compared five files and met one error.
  const auto tally = [](std::uint64_t landed, std::uint64_t checks, std::uint64_t errors,
                        std::vector<RunProblem> problems = {}, std::optional<std::string> final_error = {}) {
    RunTally t;
    t.stats_seen = true;
    t.landed_files = landed;
    t.landed_bytes = landed * 100;
    t.checks = checks;
    t.stats_errors = errors;
    // The size has to be read before the next line moves the vector away, or the count could come
    // out as 0.
    t.problem_count = problems.size();
    t.problems = std::move(problems);
    t.final_error = std::move(final_error);
    return t;
  };
  // The third field is rclone's raw text and the second the explained reason. The row "nothing
  // copied" gives "r" as its reason yet expects the no-space sentence, so a failed run's cause is
  // drawn from the raw text.
  const RunProblem changed{"log.txt", explainRcloneError("source file is being updated"),
                           "Failed to copy: can't copy - source file is being updated"};
  // Rows are filled by position, so stop and verification are spelled out even at their defaults
  // to reach result and message. An exit of {1, {}} is code 1 without a signal, and {{}, 9} is
  // signal 9 without a code.
  const struct Case {
    std::string name;
    ExitStatus exit;
    RunTally tally;
    bool stop = false;
    std::optional<RunVerification> verification = std::nullopt;
    RunResult result;
    std::string message;
  } cases[] = {
      {"clean", {0, {}}, tally(3, 0, 0), false, std::nullopt, RunResult::Success,
       "Backup de 'Docs' concluído com sucesso!"},
      {"errors under exit 0", {0, {}}, tally(3, 0, 1, {changed}), false, std::nullopt, RunResult::CompletedWithErrors,
       "Backup de 'Docs' concluído com 1 erro(s). log.txt: " + changed.reason},
      {"errors under exit 1", {1, {}}, tally(0, 5, 1, {changed}), false, std::nullopt, RunResult::CompletedWithErrors,
       "Backup de 'Docs' concluído com 1 erro(s). log.txt: " + changed.reason},
      {"remote missing", {1, {}}, tally(0, 0, 0, {}, "Failed to create file system for \"x:\": didn't find section in config file"),
       false, std::nullopt, RunResult::Failed, "Backup de 'Docs' falhou: " + causeSentence(ErrorCause::RemoteNotConfigured, "x")},
      {"nothing copied", {1, {}}, tally(0, 0, 1, {{"a", "r", "no space left on device"}}), false, std::nullopt,
       RunResult::Failed, "Backup de 'Docs' falhou: " + causeSentence(ErrorCause::NoSpace)},
      // Files compared, but the server never answered for any of them.
      {"server never reached", {1, {}},
       tally(0, 2, 1, {{"a", "r", "couldn't connect SSH: dial tcp 127.0.0.1:22: connect: connection refused"}}), false,
       std::nullopt, RunResult::Failed, "Backup de 'Docs' falhou: " + causeSentence(ErrorCause::Network)},
      {"killed from outside", {{}, 9}, tally(1, 0, 0), false, std::nullopt, RunResult::Failed,
       "Backup de 'Docs' falhou: O rclone foi encerrado de forma inesperada (sinal 9). Execute o backup de novo."},
      {"stopped", {{}, 15}, tally(1, 0, 0), true, std::nullopt, RunResult::Interrupted,
       "Backup de 'Docs' foi interrompido."},
      {"stopped, exit 1", {1, {}}, tally(1, 0, 0), true, std::nullopt, RunResult::Interrupted,
       "Backup de 'Docs' foi interrompido."},
      {"verified", {0, {}}, tally(3, 0, 0), false, RunVerification{RunVerification::Kind::Verified, 0, {}, "", 2400},
       RunResult::Success, "Backup de 'Docs' concluído com sucesso! Verificado: origem e destino conferem (verificação: 2s)."},
      {"differences", {0, {}}, tally(3, 0, 0), false,
       RunVerification{RunVerification::Kind::Differences, 2, {"a.txt", "b/c.txt"}, "", 100}, RunResult::CompletedWithErrors,
       "Backup de 'Docs' concluído com 2 erro(s): a verificação encontrou 2 diferença(s) entre origem e destino (a.txt, "
       "b/c.txt)."},
      {"check failed", {0, {}}, tally(3, 0, 0), false,
       RunVerification{RunVerification::Kind::Failed, 0, {}, "Não foi possível verificar o backup: x", 100},
       RunResult::CompletedWithErrors, "Backup de 'Docs' concluído com 1 erro(s): Não foi possível verificar o backup: x"},
  };
  for (const Case& c : cases) {
    RunFacts facts;
    facts.job_name = "Docs";
    facts.remote_name = "x";
    facts.exit = c.exit;
    facts.tally = c.tally;
    facts.stop_requested = c.stop;
    // A verification can lower a clean exit: two differences turn exit 0 with no rclone errors
    // into CompletedWithErrors with 2 errors.
    facts.verification = c.verification;
    const RunRecord r = decideRunResult(facts);
    EXPECT_EQ(r.result, c.result) << c.name;
    EXPECT_EQ(r.success, c.result == RunResult::Success) << c.name;
    EXPECT_EQ(r.message, c.message) << c.name;
    EXPECT_EQ(r.files, c.tally.landed_files) << c.name;
    // Failed rows must report an error even when the tally counted none, as in "killed from
    // outside", while a stopped run reports zero.
    EXPECT_EQ(r.errors == 0, c.result == RunResult::Success || c.result == RunResult::Interrupted) << c.name;
    // A file's failure is named once, never again as the run's.
    if (!c.tally.problems.empty()) {
      EXPECT_EQ(r.problems.size(), c.tally.problems.size()) << c.name;
    }
  }
}

// Links and empty folders left out are named, never silent; cut files
// removed after a stop are told.
TEST(DecideRunResult, SkippedAndRemovedPathsAreNamed) {
  RunFacts facts;
  facts.job_name = "Docs";
  facts.exit = ExitStatus{0, {}};
  facts.tally.stats_seen = true;
  facts.tally.skipped = {"link", "dangling"};
  facts.tally.skipped_count = 2;
  facts.empty_folders = {"vazia/"};
  facts.empty_folder_count = 1;
  RunRecord r = decideRunResult(facts);
  EXPECT_EQ(r.result, RunResult::Success);
  EXPECT_EQ(r.skipped, 3U);
  // The tally's links come first and the empty folders after them, which gives 2 + 1 = 3 items.
  EXPECT_EQ(r.skipped_paths, (std::vector<std::string>{"link", "dangling", "vazia/"}));
  EXPECT_EQ(r.message, "Backup de 'Docs' concluído com sucesso! 3 item(ns) não copiado(s) (links simbólicos, arquivos "
                       "especiais ou pastas vazias): link, dangling, vazia/.");
  // A run that failed backed nothing up: nothing to name as left out.
  facts.exit = ExitStatus{1, {}};
  facts.tally.final_error = "Failed to create file system for \"x:\": didn't find section in config file";
  r = decideRunResult(facts);
  EXPECT_EQ(r.result, RunResult::Failed);
  EXPECT_EQ(r.skipped, 0U);
  EXPECT_TRUE(r.skipped_paths.empty());
  // The exit code 1 and the final error are still set here, so this shows that a requested stop
  // outranks a failure.
  facts.stop_requested = true;
  facts.repair = CutFileRepair{.removed = {"big.bin"}, .put_back = {}, .errors = {}};
  r = decideRunResult(facts);
  EXPECT_EQ(r.result, RunResult::Interrupted);
  EXPECT_EQ(r.message, "Backup de 'Docs' foi interrompido. 1 arquivo(s) incompleto(s) removido(s) do destino: big.bin.");
}

}  // namespace
}  // namespace quelmira
