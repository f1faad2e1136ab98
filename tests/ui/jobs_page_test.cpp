/*
 * Drives the jobs page through a UI driver and checks what it draws and which action or state a
 * click leaves behind. The fixture tests change the page's inputs, draw a frame or more so that
 * the change shows, then look items up by label and, where a label repeats, by scope such as a job
 * id. The scrolling test instead builds two pages of its own, one tall and one short, and compares
 * positions between them.
 */
#include <gtest/gtest.h>

#include <deque>
#include <optional>

#include "jobs_page_fixture.hpp"
#include "ui/jobs_page.hpp"
#include "ui_driver.hpp"

namespace quelmira::ui {
namespace {

TEST_F(JobsPageTest, StalledRunIsNamedOnTheLivePanelAndItsCard) {
  jobs[1].last_status = JobStatus::running();
  live = LiveDisplay{"job-2", "Projetos", "1.0 MB / 2.0 MB", "0 B/s", "--:--:--", "a.txt", 0.5f, 119};
  driver.frames(2);
  EXPECT_FALSE(driver.has("Sem progresso"));
  // 425 seconds shows as 7 min: the 5 spare seconds are dropped. The 119 seconds above give no
  // notice at all.
  live->stalled_seconds = 7 * 60 + 5;
  driver.frames(1);
  EXPECT_TRUE(driver.has("Sem progresso há 7 min", "job-2"));
  EXPECT_EQ(driver.findAll("Sem progresso há 7 min").size(), 2u);  // the card and the live panel
}

TEST_F(JobsPageTest, SummaryCountsJobsTwiceAndNamesTheEngine) {
  EXPECT_TRUE(driver.has("/ 2 ativas"));
  EXPECT_TRUE(driver.has("Pronto para execução"));
  EXPECT_TRUE(driver.has("rclone rclone v1.68.2"));
  EXPECT_TRUE(driver.has("● Executável do sistema"));
  EXPECT_TRUE(driver.has("Nenhum remoto configurado"));
}

// A remote counts as being queried while it has neither figures nor quota_unavailable, so the
// count goes from 2 to 1 as the first query ends, and the waiting text goes with the second.
TEST_F(JobsPageTest, StorageCardWaitsForQuotaThenShowsTheFirstRemoteWithATotal) {
  remotes = {{"gdrive", std::nullopt, std::nullopt, std::nullopt}, {"s3", std::nullopt, std::nullopt, std::nullopt}};
  driver.frames(1);
  EXPECT_TRUE(driver.has("Consultando cotas..."));
  EXPECT_TRUE(driver.has("● 2 remoto(s) em teste automático"));
  // Queries that ended without figures are no longer waited for.
  remotes[0].quota_unavailable = true;
  driver.frames(1);
  EXPECT_TRUE(driver.has("● 1 remoto(s) em teste automático"));
  remotes[1].quota_unavailable = true;
  driver.frames(1);
  EXPECT_FALSE(driver.has("Consultando cotas..."));
  EXPECT_TRUE(driver.has("Cota indisponível"));
  EXPECT_TRUE(driver.has("● 2 remotos não informam a cota"));
  // The flag set above stays on, so this also checks that figures win over it. gdrive has no total
  // and is passed over for s3.
  remotes[1].total_text = "200.0 GB";
  remotes[1].used_text = "142.8 GB";
  driver.frames(1);
  EXPECT_TRUE(driver.has("142.8 GB"));
  EXPECT_TRUE(driver.has("de 200.0 GB"));
  EXPECT_TRUE(driver.has("● s3 • 0 B livre"));
}

TEST_F(JobsPageTest, MissingRcloneShowsSimulationMode) {
  rclone.reset();
  driver.frames(1);
  EXPECT_TRUE(driver.has("Não detectado"));
  EXPECT_TRUE(driver.has("Modo simulação ativo"));
}

TEST_F(JobsPageTest, DeletionNoticeNamesTheJobAndOffersUndo) {
  deleted = DeletedJobNotice{"Projetos Antigos"};
  driver.frames(2);
  EXPECT_TRUE(driver.has("Rotina 'Projetos Antigos' excluída —", "deleted_job_notice"));
  ASSERT_TRUE(driver.click("Desfazer", "deleted_job_notice"));
  EXPECT_TRUE(action.undo_delete);
  EXPECT_TRUE(testing::layoutFaults(driver.items()).empty());
}

TEST_F(JobsPageTest, ModeChipsFilterWhileCountingEveryJob) {
  ASSERT_TRUE(driver.click("Sincronização (1)"));
  EXPECT_EQ(state.mode_filter, ModeFilter::Sync);
  // The click changes the filter; the cards are looked up after one more frame, drawn with it.
  driver.frames(1);
  EXPECT_FALSE(driver.has("Documentos", "job-1"));
  EXPECT_TRUE(driver.has("Projetos", "job-2"));
  EXPECT_TRUE(driver.has("Todas (2)"));
  EXPECT_TRUE(driver.has("Cópia (1)"));
}

TEST_F(JobsPageTest, TypedSearchFiltersAndTheClearButtonEmptiesIt) {
  ASSERT_TRUE(driver.type("job_search", "BACKUPS/COD"));
  EXPECT_EQ(state.search_text, "BACKUPS/COD");
  EXPECT_FALSE(driver.has("Executar", "job-1"));
  EXPECT_TRUE(driver.has("Executar", "job-2"));
  ASSERT_TRUE(driver.click("✕"));
  EXPECT_EQ(state.search_text, "");
  driver.frames(1);
  EXPECT_TRUE(driver.has("Executar", "job-1"));
}

TEST_F(JobsPageTest, EmptyStatesDependOnWhetherAnyJobExists) {
  state.search_text = "nada disso";
  driver.frames(1);
  EXPECT_TRUE(driver.has("Nenhuma rotina corresponde aos filtros atuais."));
  EXPECT_FALSE(driver.has("Criar Primeira Rotina"));
  jobs.clear();
  // Cleared along with the jobs, so that the text below can come only from the empty list and not
  // from a search without matches.
  state.search_text.clear();
  driver.frames(1);
  EXPECT_TRUE(driver.has("Nenhuma rotina de backup cadastrada ainda."));
  ASSERT_TRUE(driver.click("Criar Primeira Rotina"));
  EXPECT_TRUE(action.new_job);
}

}  // namespace
}  // namespace quelmira::ui

namespace quelmira::ui {
namespace {

// Cards out of view are replaced by their measured height: the cards in
// view must land exactly where a full drawing puts them, and stay usable.
TEST(JobsPageScrolling, CardsBelowTheFoldKeepTheirPlaceAndWork) {
  std::vector<BackupJob> jobs;
  for (int i = 0; i < 40; ++i) {
    BackupJob j;
    j.id = "job-" + std::to_string(i);
    j.name = "Rotina " + std::to_string(i);
    j.source_path = "/dados/" + std::to_string(i);
    j.remote_name = "gdrive";
    j.mode = i % 2 ? BackupMode::Sync : BackupMode::Copy;
    if (i % 3 == 0) j.last_run = nowLocal();  // two card heights
    jobs.push_back(j);
  }
  const ThemePalette palette = darkPalette();
  const std::optional<RcloneSummary> rclone;
  const std::deque<std::string> log;
  // A local struct can't use the test's variables, so they come in through the constructor. The
  // body keeps references to them and a pointer to this Page: they must outlive it, and a Page
  // must not be copied or moved.
  struct Page {
    testing::UiDriver driver;
    JobsPageState state;
    JobsPageAction action;
    float scroll = 0, scroll_max = 0;
    Page(float height, const std::vector<BackupJob>& jobs, const ThemePalette& palette,
         const std::optional<RcloneSummary>& rclone, const std::deque<std::string>& log)
        : driver(ImVec2(840, height)) {
      driver.setBody([=, this, &jobs, &palette, &rclone, &log] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(840, height));
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
        const JobsPageAction a = drawJobsPage(state, palette, JobsPageInput{jobs, {}, rclone, nullptr, log});
        // Keeps the last action that wasn't empty; otherwise the idle frames after a click would
        // overwrite it.
        if (!(a == JobsPageAction{})) action = a;
        // Read between Begin and End, where ImGui's scroll calls refer to this window.
        scroll = ImGui::GetScrollY();
        scroll_max = ImGui::GetScrollMaxY();
        ImGui::End();
      });
      driver.frames(3);
    }
  };
  // Tall enough that every card is in view and drawn.
  Page full(8000, jobs, palette, rclone, log);
  // Card 39 has a last run and card 32 has none, so the stretch between them holds cards of both
  // heights.
  const auto* reference = full.driver.find("Executar", "job-39");
  const auto* reference_above = full.driver.find("Executar", "job-32");
  ASSERT_TRUE(reference && reference_above);

  Page page(720, jobs, palette, rclone, log);
  EXPECT_FALSE(page.driver.has("Executar", "job-20"));  // out of view: not drawn
  // ImGui sends the wheel to the window under the mouse, so the pointer has to be over the page
  // before scrolling.
  page.driver.io().MousePos = ImVec2(400, 400);
  for (int i = 0; i < 60 && page.scroll < page.scroll_max; ++i) page.driver.scroll(-5);
  ASSERT_GT(page.scroll, 0);
  const auto* last = page.driver.find("Executar", "job-39");
  const auto* above = page.driver.find("Executar", "job-32");
  ASSERT_TRUE(last && above);
  // Cards 0 to 31 were stood in for; the cards after them keep the
  // spacing and place of the full drawing.
  EXPECT_EQ(last->min_y - above->min_y, reference->min_y - reference_above->min_y);
  // min_y is a screen position, so the scroll is added back to compare with the unscrolled page: a
  // button at 600 after scrolling 5000 belongs at 5600.
  EXPECT_NEAR(last->min_y + page.scroll, reference->min_y, 1.5f);
  ASSERT_TRUE(page.driver.click("Executar", "job-39"));
  EXPECT_EQ(page.action.run, "job-39");
}

}  // namespace
}  // namespace quelmira::ui
