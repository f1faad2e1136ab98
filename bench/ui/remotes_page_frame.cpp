// CPU time of one frame of the Remotes page with 200 remotes (quota lines,
// both statuses, a feedback banner), drawn in the headless driver on the
// main window's central area. Goal: at most 4 ms per frame.
#include <benchmark/benchmark.h>

#include "ui/remotes_window.hpp"
#include "ui_driver.hpp"

namespace {
using namespace quelmira;

std::vector<RemoteInfo> manyRemotes(std::size_t n) {
  static const char* types[] = {"drive", "s3", "sftp", "dropbox", "b2"};
  std::vector<RemoteInfo> remotes;
  for (std::size_t i = 0; i < n; ++i) {
    RemoteInfo r;
    r.name = "remoto-" + std::to_string(i);
    r.kind = remoteKindFromType(types[i % 5]);
    if (i % 3 != 0) {
      r.used_text = std::to_string(i) + ".5 GB";
      r.total_text = "200.0 GB";
      r.free_text = "57.2 GB";
    }
    if (i % 7 == 0) r.status = RemoteStatus::failed("sem rede");
    remotes.push_back(std::move(r));
  }
  return remotes;
}

void BM_RemotesPage200(benchmark::State& state) {
  testing::UiDriver driver;
  driver.setRecording(false);
  const std::vector<RemoteInfo> remotes = manyRemotes(200);
  const std::optional<RcloneInfo> rclone = RcloneInfo{"rclone", "rclone v1.60.1", "/home/u/.config/rclone/rclone.conf"};
  ui::RemotesForm form;
  form.feedback_ok = true;
  form.feedback_text = "Conexão com 'remoto-1' estabelecida com sucesso!";
  driver.setBody([&] {
    ImGui::SetNextWindowPos(ImVec2(200, 64));
    ImGui::SetNextWindowSize(ImVec2(840, 656));
    ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
    benchmark::DoNotOptimize(ui::showRemotesWindow(form, remotes, rclone, ui::RemotesPlacement::Page));
    ImGui::End();
  });
  driver.frames(3);
  for (auto _ : state) driver.frames(1);
}

BENCHMARK(BM_RemotesPage200)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
