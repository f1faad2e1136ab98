/*
 * Checks what the cards of the jobs page show and which action their buttons report. A test fills
 * the fixture's jobs, run history, samples or live transfers, draws frames through the driver,
 * then looks for texts by label and job id. Changed data is visible only after another frame, so
 * each change is followed by one before the next check. Clicks are checked through the fixture's
 * action, and the status texts and colours also by calling statusLook directly, without drawing.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include <fmt/format.h>

#include "jobs_page_fixture.hpp"
#include "ui/job_card.hpp"
#include "ui/run_texts.hpp"

namespace quelmira::ui {
namespace {

// Makes a record whose figures all follow from n, so an expected line can be worked out by hand.
// For n = 3: three days after the base time, 3 MiB, 3 files and 90,999 ms, shown as "3.0 MB, 3
// arquivo(s), 1min 30s". The extra 999 ms prove that part seconds are dropped and not rounded up.
// Only a failed run gets a first_error.
RunRecord run(int n, bool success) {
  RunRecord r;
  r.started = toLocal(UtcInstant{std::chrono::seconds(1'700'000'000 + n * 86400)});
  r.ended = r.started;
  r.duration_ms = static_cast<std::uint64_t>(n) * 30'000 + 999;
  r.bytes = static_cast<std::uint64_t>(n) << 20;
  r.files = static_cast<std::uint64_t>(n);
  r.success = success;
  r.result = success ? RunResult::Success : RunResult::Failed;
  r.message = "mensagem " + std::to_string(n);
  if (!success) r.first_error = "arquivo" + std::to_string(n) + ".txt: permission denied";
  return r;
}

TEST_F(JobsPageTest, StatusTooltipListsTheLatestRunsNewestFirst) {
  jobs[0].last_status = JobStatus::failed("Backup de 'Documentos' finalizado com código de erro 3");
  // History is stored oldest first. Run 7, the newest, is the only failure; the tooltip holds five
  // runs, 7 down to 3, so run 2 is the first one left out.
  for (int n = 1; n <= 7; ++n) history["job-1"].push_back(run(n, n != 7));
  driver.frames(1);
  ASSERT_TRUE(driver.hover("Falha", "job-1"));
  driver.frames(2);
  EXPECT_TRUE(driver.has("finalizado com código de erro 3"));
  EXPECT_TRUE(driver.has("Últimas execuções"));
  // The expected time is taken from the record's own local time, so the check holds in whatever
  // time zone the tests run.
  const CivilTime t = run(7, false).started.civil();
  const std::string when = fmt::format("{:02}/{:02} {:02}:{:02}", t.day, t.month, t.hour, t.minute);
  EXPECT_TRUE(driver.has(when + " - Falha - arquivo7.txt: permission denied"));
  EXPECT_TRUE(driver.has(" - Sucesso - 3.0 MB, 3 arquivo(s), 1min 30s"));
  EXPECT_TRUE(driver.has(" - Sucesso - 6.0 MB, 6 arquivo(s), 3min 00s"));
  EXPECT_FALSE(driver.has(" - Sucesso - 2.0 MB, 2 arquivo(s)"));  // the sixth newest is not listed
  // A job without runs or failure shows no tooltip.
  ASSERT_TRUE(driver.hover("Aguardando disparo", "job-2"));
  driver.frames(2);
  EXPECT_FALSE(driver.has("Últimas execuções"));
}

// Each result has its own text and colour on the card: errors amber, told
// apart from the failure's red; an interruption neutral.
TEST(StatusLook, TextAndColourFollowTheResultInBothThemes) {
  for (const ThemePalette& p : {darkPalette(), lightPalette()}) {
    struct Case {
      JobStatus status;
      bool verified;
      std::string text;
      Colour colour;
    };
    // The message "m" must not show up in the short text. The last row wraps a failure in a
    // running status: the card follows the run in progress, not the earlier result.
    const Case cases[] = {
        {JobStatus::neverRun(), false, "Aguardando disparo", p.text_secondary},
        {JobStatus::success(), false, "Concluído com Sucesso", p.success},
        {JobStatus::success(), true, "Concluído com Sucesso · Verificado", p.success},
        {JobStatus::completedWithErrors("m", 2), false, "Concluído com 2 erro(s)", p.warning},
        {JobStatus::failed("m"), false, "Falha", p.danger},
        {JobStatus::interrupted("m"), false, "Interrompido", p.text_secondary},
        {JobStatus::running(JobStatus::failed("m")), false, "Em Execução", p.accent},
    };
    for (const Case& c : cases) {
      const StatusLook look = statusLook(c.status, c.verified, nullptr, p);
      EXPECT_EQ(look.text, c.text);
      EXPECT_EQ(look.colour, c.colour) << c.text;
    }
    EXPECT_NE(p.warning, p.danger);
    // With live data a running job reads "Executando..." instead of the "Em Execução" of the table
    // above.
    LiveDisplay live{"job-1", "Docs", "", "", "", "", 0.5f, 119};
    EXPECT_EQ(statusLook(JobStatus::running(), false, &live, p).text, "Executando...");
    live.restore = true;
    EXPECT_EQ(statusLook(JobStatus::running(), false, &live, p).text, "Restaurando...");
    // 185 seconds are three whole minutes, the remaining five dropped. The restore flag is still
    // set here, so this also shows that a stall takes precedence over the restore text.
    live.stalled_seconds = 185;
    const StatusLook stalled = statusLook(JobStatus::running(), false, &live, p);
    EXPECT_EQ(stalled.text, "Sem progresso há 3 min");
    EXPECT_EQ(stalled.colour, p.warning);
  }
  // The notice starts at exactly 120 seconds; one second less gives no text.
  EXPECT_EQ(stalledNotice(119), std::nullopt);
  EXPECT_EQ(stalledNotice(120), "Sem progresso há 2 min");
}

// The tooltip of a run that ended with errors: the message, each named
// problem with rclone's text under it, what was left out, the
// verification, then the runs.
TEST_F(JobsPageTest, StatusTooltipNamesProblemsSkippedPathsAndVerification) {
  // Starts from the failed form, then overrides the result, so success stays false while the
  // result tells errors apart from failure.
  RunRecord r = run(1, false);
  r.result = RunResult::CompletedWithErrors;
  r.message = "Backup de 'Documentos' concluído com 3 erro(s)";
  // Three errors but only two named problems, which gives the line "… e mais 1 erro(s)". The
  // second problem has no path, so its sentence stands alone.
  r.errors = 3;
  r.problems = {{"fotos/a.jpg", "Sem permissão para ler o arquivo.", "open fotos/a.jpg: permission denied"},
                {"", "O destino ficou sem espaço.", ""}};
  // Twelve skipped with two paths listed leaves "… e mais 10".
  r.skipped = 12;
  r.skipped_paths = {"atalho-para-casa", "pasta-vazia"};
  r.verification = RunVerification{RunVerification::Kind::Differences, 4, {"b.txt"}, {}, 3'000};
  history["job-1"].push_back(r);
  // Derived from the same record as the history entry, so the card and its tooltip describe one
  // run.
  jobs[0].last_status = jobStatusOf(r);
  driver.frames(1);
  EXPECT_TRUE(driver.has("Concluído com 3 erro(s)", "job-1"));
  ASSERT_TRUE(driver.hover("Concluído com 3 erro(s)", "job-1"));
  driver.frames(2);
  for (const char* line : {"Backup de 'Documentos' concluído com 3 erro(s)",
                           "fotos/a.jpg: Sem permissão para ler o arquivo.", "open fotos/a.jpg: permission denied",
                           "O destino ficou sem espaço.", "… e mais 1 erro(s)",
                           "Ignorados (links simbólicos e pastas vazias): 12", "atalho-para-casa", "pasta-vazia",
                           "… e mais 10", "Verificação: 4 diferença(s) entre origem e destino (em 3s)", "b.txt",
                           "Últimas execuções", " - Concluído com 3 erro(s) - 1.0 MB, 1 arquivo(s), 30s"}) {
    EXPECT_TRUE(driver.has(line)) << line;
  }
  // rclone's text sits under its sentence.
  const auto* reason = driver.find("fotos/a.jpg: Sem permissão");
  const auto* detail = driver.find("open fotos/a.jpg: permission denied");
  // Both pointers are read below, so a missing line has to end the test here. No frame may be
  // drawn between the lookups and the comparisons.
  ASSERT_TRUE(reason && detail);
  // Y grows downwards and x to the right: the detail is on a lower line and indented.
  EXPECT_GT(detail->min_y, reason->min_y);
  EXPECT_GT(detail->min_x, reason->min_x);
}

TEST_F(JobsPageTest, VerifiedSuccessIsMarkedOnlyWhenTheLatestRunWasVerified) {
  RunRecord r = run(1, true);
  r.verification = RunVerification{RunVerification::Kind::Verified, 0, {}, {}, 2'000};
  history["job-1"] = {r};
  // The verified run is followed by a newer one without verification, so the older check must no
  // longer mark the card.
  history["job-2"] = {r, run(2, true)};
  jobs[0].last_status = JobStatus::success();
  jobs[1].last_status = JobStatus::success();
  driver.frames(1);
  EXPECT_TRUE(driver.has("Concluído com Sucesso · Verificado", "job-1"));
  EXPECT_FALSE(driver.has("Verificado", "job-2"));
  EXPECT_TRUE(driver.has("Concluído com Sucesso", "job-2"));
  ASSERT_TRUE(driver.hover("Concluído com Sucesso · Verificado", "job-1"));
  driver.frames(2);
  EXPECT_TRUE(driver.has("Verificado: origem e destino conferem (verificação em 2s)"));
}

// Without a common hash the card, the tooltip and the runs' lines say what
// the check compared; a restore after the backup changes none of it, and
// is listed apart from the backups.
TEST_F(JobsPageTest, VerificationSaysWhatItComparedAndRestoresAreListedApart) {
  RunRecord r = run(1, true);
  r.verification = RunVerification{RunVerification::Kind::Verified, 0, {}, {}, 2'000,
                                    RunVerification::Compared::SizeAndTime};
  // Copied before the restore is made, so the two backups differ only in what their verification
  // compared.
  RunRecord content = r;
  content.verification->compared = RunVerification::Compared::Content;
  // Made with n = 2, so it is one day newer than the backup and comes last in the history; the
  // card must still take its verification from the backup.
  RunRecord restore = run(2, true);
  restore.kind = RunKind::Restore;
  restore.message = "Restauração de 'Documentos' concluída";
  history["job-1"] = {r, restore};
  history["job-2"] = {content};
  jobs[0].last_status = JobStatus::success();
  jobs[1].last_status = JobStatus::success();
  driver.frames(1);
  EXPECT_TRUE(driver.has("Verificado (tamanho e data)", "job-1"));
  EXPECT_TRUE(driver.has("Verificado (conteúdo)", "job-2"));
  EXPECT_FALSE(driver.has("Concluído com Sucesso · Verificado", "job-1"));
  ASSERT_TRUE(driver.hover("Verificado (tamanho e data)", "job-1"));
  driver.frames(2);
  EXPECT_TRUE(driver.has("Verificado (tamanho e data): origem e destino não têm hash em comum; tamanhos conferem, o "
                         "conteúdo dos arquivos não foi comparado (verificação em 2s)"));
  // The vertical positions prove the grouping: backup heading, backup line, restore heading,
  // restore line. Each line is looked up by its ending, which avoids working out its date; run 2
  // lasts 60,999 ms and so reads "1min 00s".
  const auto* backups = driver.find("Últimas execuções");
  const auto* restores = driver.find("Restaurações");
  const auto* backup_line = driver.find(", verificado (tamanho e data) em 2s");
  const auto* restore_line = driver.find(" - Sucesso - 2.0 MB, 2 arquivo(s), 1min 00s");
  ASSERT_TRUE(backups && restores && backup_line && restore_line);
  EXPECT_LT(backups->min_y, backup_line->min_y);
  EXPECT_LT(backup_line->min_y, restores->min_y);
  EXPECT_LT(restores->min_y, restore_line->min_y);
  // A comparison by hashes is the case that keeps the plain mark, without brackets saying what was
  // compared.
  EXPECT_EQ(statusLook(JobStatus::success(), true, nullptr, darkPalette(), RunVerification::Compared::Hashes).text,
            "Concluído com Sucesso · Verificado");
}

// A sample that never ran shows what it is instead of its made-up last
// run; its button still asks to run it (the application decides how).
TEST_F(JobsPageTest, SampleCardSaysItIsAnExample) {
  // Filled in as if the job had run, so the checks below show that the sample state hides these
  // values; once samples is cleared, the same values appear.
  jobs[0].last_status = JobStatus::success();
  jobs[0].last_run = nowLocal();
  jobs[0].last_transferred = "120 MB (14 arquivos)";
  samples = {"job-1"};
  driver.frames(2);
  EXPECT_TRUE(driver.has("Exemplo — edite antes de executar", "job-1"));
  EXPECT_FALSE(driver.has("Concluído com Sucesso", "job-1"));
  EXPECT_FALSE(driver.has("Última execução", "job-1"));
  EXPECT_FALSE(driver.has("Exemplo", "job-2"));
  ASSERT_TRUE(driver.click("Executar", "job-1"));
  EXPECT_EQ(action.run, "job-1");
  samples.clear();
  driver.frames(2);
  EXPECT_TRUE(driver.has("Concluído com Sucesso", "job-1"));
  EXPECT_TRUE(driver.has("Última execução", "job-1"));
}

// The action is reset between clicks, so a report left from one button cannot satisfy the check of
// the next. Both cards have the same buttons, hence the job id as scope.
TEST_F(JobsPageTest, CardButtonsReportTheirJob) {
  ASSERT_TRUE(driver.click("Executar", "job-2"));
  EXPECT_EQ(action.run, "job-2");
  action = {};
  ASSERT_TRUE(driver.click("edit", "job-1"));
  EXPECT_EQ(action.edit, "job-1");
  action = {};
  ASSERT_TRUE(driver.click("delete", "job-2"));
  EXPECT_EQ(action.delete_job, "job-2");
  // Deleting must not also start a run.
  EXPECT_FALSE(action.run);
  action = {};
  ASSERT_TRUE(driver.click("Nova Rotina"));
  EXPECT_TRUE(action.new_job);
}

// A double-click on the first card's trash icon deletes that card only:
// the next card's icon moves up under the pointer, and the second click,
// on a control that was not there at the first, is ignored.
TEST_F(JobsPageTest, DoubleClickOnATrashIconDeletesOneJob) {
  // Makes the fixture remove the job from the list when its deletion is reported, which is what
  // shifts the next card up.
  apply_deletions = true;
  jobs.push_back(job("job-3", "Fotos", BackupMode::Copy));
  driver.frames(2);
  const ui::ItemRecord* first = driver.find("delete", "job-1");
  ASSERT_TRUE(first);
  // Copied now, because the click draws frames that replace the records this pointer refers to.
  const float first_y = first->min_y;
  ASSERT_TRUE(driver.click("delete", "job-1"));
  ASSERT_EQ(jobs.size(), 2u);
  driver.frames(1);  // the window draws the list without it
  const ui::ItemRecord* moved = driver.find("delete", "job-2");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->min_y, first_y);  // under the pointer now
  // Set directly, as click() would look up a control and move the pointer first; the second press
  // has to land where the first one left it.
  driver.io().MouseDown[0] = true;   // the double-click's second click
  driver.frames(1);
  driver.io().MouseDown[0] = false;
  driver.frames(1);
  EXPECT_EQ(deletions, 1);
  EXPECT_EQ(jobs.front().id, "job-2");
  // A click of its own, later, deletes it.
  for (int i = 0; i < 40; ++i) driver.frames(1);
  // The forty frames above are about 0.67 seconds of ImGui time, longer than its default
  // double-click interval of 0.30 seconds, so this press counts as a new click.
  ASSERT_TRUE(driver.click("delete", "job-2"));
  EXPECT_EQ(deletions, 2);
}

// A running status alone does not turn the button into a stop button; that takes live data for the
// same job. Here both jobs are marked running but only job-2 has a live display.
TEST_F(JobsPageTest, OnlyTheLiveCardOffersStopWhileAnotherRunningJobOffersRun) {
  jobs[0].last_status = JobStatus::running();
  jobs[1].last_status = JobStatus::running();
  // The fraction 0.426 is shown rounded to a whole percentage, 43.
  live = LiveDisplay{"job-2", "Projetos", "1.0 MB / 2.0 MB", "1.0 MB/s", "00:00:01", "a.txt", 0.426f};
  driver.frames(2);
  EXPECT_TRUE(driver.has("Em Execução", "job-1"));
  EXPECT_TRUE(driver.has("Executar", "job-1"));
  EXPECT_TRUE(driver.has("Executando...", "job-2"));
  EXPECT_FALSE(driver.has("Executar", "job-2"));
  EXPECT_TRUE(driver.has("Transferência Ativa: Projetos"));
  EXPECT_TRUE(driver.has("(43%)"));
  // One, although two jobs have a running status: the count follows the live data.
  EXPECT_TRUE(driver.has("● 1 transferência em andamento"));
  ASSERT_TRUE(driver.click("Interromper", "job-2"));
  EXPECT_EQ(action.cancel, "job-2");
  action = {};
  ASSERT_TRUE(driver.click("Interromper Todos os Backups"));
  EXPECT_TRUE(action.cancel_all);
}

// With live_runs filled, the summary counts its entries and not just the single live display.
// Taking one entry away returns it to the singular wording, even though both jobs keep their
// running status.
TEST_F(JobsPageTest, TheSummaryCountsEveryRunOfTheWindow) {
  jobs[0].last_status = JobStatus::running();
  jobs[1].last_status = JobStatus::running();
  live = LiveDisplay{"job-2", "Projetos", "1.0 MB / 2.0 MB", "1.0 MB/s", "00:00:01", "a.txt", 0.426f};
  live_runs = {LiveDisplay{"job-1", "Documentos", "3.0 MB / 9.0 MB", "1.0 MB/s", "00:00:06", "b.txt", 0.33f}, *live};
  driver.frames(2);
  EXPECT_TRUE(driver.has("● 2 transferências em andamento"));
  EXPECT_FALSE(driver.has("● 1 transferência em andamento"));
  live_runs = {*live};
  driver.frames(2);
  EXPECT_TRUE(driver.has("● 1 transferência em andamento"));
}

TEST_F(JobsPageTest, StatusTextFollowsLastStatus) {
  jobs[0].last_status = JobStatus::success();
  jobs[1].last_status = JobStatus::failed("boom");
  driver.frames(1);
  EXPECT_TRUE(driver.has("Concluído com Sucesso", "job-1"));
  EXPECT_TRUE(driver.has("Falha", "job-2"));
  // Only the status changes, without any new history, and the next frame must already show it.
  jobs[1].last_status = JobStatus::neverRun();
  driver.frames(1);
  EXPECT_TRUE(driver.has("Aguardando disparo", "job-2"));
}

TEST_F(JobsPageTest, LastRunRowShowsLocalDateAndTransferred) {
  // 8,760 hours after the epoch is 1 January 1971 in UTC, but still 31 December 1970 in zones west
  // of it. The expected text is therefore built from the converted local time and not written out.
  jobs[0].last_run = toLocal(UtcInstant{} + std::chrono::hours(24 * 365));
  jobs[0].last_transferred = "120 MB (14 arquivos)";
  driver.frames(1);
  const CivilTime t = toLocal(jobs[0].last_run->instant).civil();
  char expected[128];
  // Ends before the file count in brackets; as labels are matched by part, the check says nothing
  // about what follows "120 MB".
  std::snprintf(expected, sizeof expected, "Última execução: %02u/%02u/%04d às %02u:%02u • Sincronizados: 120 MB",
                t.day, t.month, t.year, t.hour, t.minute);
  EXPECT_TRUE(driver.has(expected, "job-1"));
}

}  // namespace
}  // namespace quelmira::ui
