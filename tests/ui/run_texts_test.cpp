/*
 * Pins the exact Portuguese wording of a run's summary line, the palette colour of each result and
 * the rounding of a percent label. One record is altered step by step in the first test, so every
 * expectation there also depends on the fields set above it.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ui/job_card.hpp"
#include "ui/run_texts.hpp"

namespace quelmira::ui {
namespace {

TEST(RunSummaryLine, EveryResultWithItsCounts) {
  RunRecord r;
  r.started = toLocal(UtcInstant{std::chrono::seconds(1'700'000'000)});
  // The expected date is read back from the converted record, so the test holds in whatever time
  // zone it runs.
  const CivilTime t = r.started.civil();
  const std::string when = fmt::format("{:02}/{:02} {:02}:{:02}", t.day, t.month, t.hour, t.minute);
  // 12 << 20 is 12 × 1,048,576 bytes and reads as 12.0 MB, so the line counts in binary megabytes.
  r.bytes = 12 << 20;
  r.files = 3;
  r.duration_ms = 5'400;
  r.result = RunResult::Success;
  r.verification = RunVerification{RunVerification::Kind::Verified, 0, {}, {}, 2'100};
  EXPECT_EQ(runSummaryLine(r), when + " - Sucesso - 12.0 MB, 3 arquivo(s), 5s, verificado em 2s");
  r.verification.reset();
  r.result = RunResult::CompletedWithErrors;
  r.errors = 2;
  EXPECT_EQ(runSummaryLine(r), when + " - Concluído com 2 erro(s) - 12.0 MB, 3 arquivo(s), 5s");
  r.kept_versions = 4;
  EXPECT_EQ(runSummaryLine(r), when + " - Concluído com 2 erro(s) - 12.0 MB, 3 arquivo(s), 5s, 4 arquivo(s) guardado(s) "
                                      "como versão anterior");
  // Bytes, files, errors and kept versions are still set here, which shows that an interrupted
  // run's line leaves them out.
  r.result = RunResult::Interrupted;
  EXPECT_EQ(runSummaryLine(r), when + " - Interrompido");
  r.result = RunResult::Failed;
  r.message = "Sem conexão com o servidor.";
  EXPECT_EQ(runSummaryLine(r), when + " - Falha - Sem conexão com o servidor.");
  const ThemePalette p = darkPalette();
  EXPECT_EQ(resultColour(RunResult::Success, p), p.success);
  EXPECT_EQ(resultColour(RunResult::CompletedWithErrors, p), p.warning);
  EXPECT_EQ(resultColour(RunResult::Failed, p), p.danger);
  EXPECT_EQ(resultColour(RunResult::Interrupted, p), p.text_secondary);
}

TEST(PercentText, WholePercentWithHalvesToEven) {
  struct Case {
    float fraction;
    const char* expected;
  };
  // 0.125 and 0.375 are exact in a float and so give true ties: 12.5 goes down to 12 and 37.5 up
  // to 38, the even neighbour each time.
  const Case cases[] = {{0.426f, "(43%)"}, {0.125f, "(12%)"}, {0.375f, "(38%)"},
                        {0.0f, "(0%)"},    {1.0f, "(100%)"},  {0.005f, "(0%)"}};
  for (const Case& c : cases) EXPECT_EQ(ui::percentText(c.fraction), c.expected) << c.fraction;
}

}  // namespace
}  // namespace quelmira::ui
