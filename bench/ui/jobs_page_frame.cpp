// CPU time of one frame of the jobs page with 1,000 jobs and a full
// activity log, drawn in the headless driver (no GPU work).
#include <benchmark/benchmark.h>

#include <deque>

#include "ui/jobs_page.hpp"
#include "ui/main_window.hpp"
#include "ui_driver.hpp"

namespace {
using namespace quelmira;

// Mixes the row variants by index: multiples of 3 are Sync, even ones have a finished run. Job 0
// is both, job 1 is a Copy never run, job 3 a Sync never run.
std::vector<BackupJob> manyJobs(std::size_t n) {
  std::vector<BackupJob> jobs;
  for (std::size_t i = 0; i < n; ++i) {
    BackupJob j;
    j.id = "job-" + std::to_string(i);
    j.name = "Rotina de backup número " + std::to_string(i);
    j.source_path = "~/Documentos/Pasta " + std::to_string(i);
    j.remote_name = "gdrive";
    j.remote_path = "Backups/Área " + std::to_string(i);
    j.mode = i % 3 == 0 ? BackupMode::Sync : BackupMode::Copy;
    if (i % 2 == 0) {
      j.last_run = nowLocal();
      j.last_status = JobStatus::success();
      j.last_transferred = "120 MB (14 arquivos)";
    }
    jobs.push_back(std::move(j));
  }
  return jobs;
}

void runPage(benchmark::State& state, const char* search, bool live_run, float scroll_fraction) {
  testing::UiDriver driver;
  driver.setRecording(false);
  const std::vector<BackupJob> jobs = manyJobs(1000);
  std::deque<std::string> log;
  for (int i = 0; i < 100; ++i)
    log.push_back("[10:00:00] Transferred: " + std::to_string(i) + " MiB / 4 GiB, 1%, 1.0 MiB/s, ETA 1h");
  const std::vector<ui::RemoteDisplay> remotes = {{"gdrive", "142.8 GB", "200.0 GB", "57.2 GB"}};
  const std::optional<ui::RcloneSummary> rclone = ui::RcloneSummary{"rclone v1.68.2", false};
  // The id is one that manyJobs makes, so the live run belongs to a job in the list.
  const ui::LiveDisplay live{"job-500", "Rotina 500", "1.0 GB / 4.0 GB", "12.0 MB/s", "00:04:10", "a.bin", 0.25f};
  ui::JobsPageState page;
  page.search_text = search;
  const ThemePalette palette = darkPalette();
  const ImGuiViewport* vp = nullptr;
  bool scrolled = false;
  // The body captures locals by reference and runs inside driver.frames(), so all of them have to
  // stay alive until the last frame.
  driver.setBody([&] {
    vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(200, 64));
    ImGui::SetNextWindowSize(ImVec2(840, 656));
    ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
    // ImGui knows the scroll range only from content laid out in an earlier frame, so it is 0 at
    // first and the jump waits. It is done once, and the warm-up frames below leave room for it
    // before timing starts.
    if (!scrolled && scroll_fraction > 0 && ImGui::GetScrollMaxY() > 0) {
      ImGui::SetScrollY(ImGui::GetScrollMaxY() * scroll_fraction);
      scrolled = true;
    }
    const ui::JobsPageInput input{jobs, remotes, rclone, live_run ? &live : nullptr, log};
    benchmark::DoNotOptimize(ui::drawJobsPage(page, palette, input));
    ImGui::End();
  });
  driver.frames(5);  // measured layout settles
  for (auto _ : state) driver.frames(1);
  (void)vp;
}

void BM_JobsPage1000(benchmark::State& state) { runPage(state, "", true, 0.0f); }
void BM_JobsPage1000Scrolled(benchmark::State& state) { runPage(state, "", true, 0.5f); }
// The text differs in case from the 'Área 9' found in the remote paths of 111 jobs: 9, 90 to 99
// and 900 to 999. No live run is passed here.
void BM_JobsPage1000Search(benchmark::State& state) { runPage(state, "ÁREA 9", false, 0.0f); }

BENCHMARK(BM_JobsPage1000)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JobsPage1000Scrolled)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JobsPage1000Search)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
