// BackupApp's automatic runs: the timers follow the jobs' saves and
// deletions; the cards' rows are read at start, after each change and
// when the main window regains focus (never on a periodic wake-up).
#include <imgui.h>

#include <algorithm>

#include "app/backup_app.hpp"
#include "updater/self_replace.hpp"

namespace quelmira {

void BackupApp::startAutomaticRuns() {
  automaticRuns = std::make_unique<AutomaticRuns>(runningExecutablePath(), host.repaintHandle());
  automaticRuns->check(jobs);
}

void BackupApp::takeAutomaticRunsReports() {
  if (!automaticRuns) return;
  // Focus regained: what systemd holds may have changed meanwhile.
  const bool focus_lost = ImGui::GetIO().AppFocusLost;
  if (focus_lost_ && !focus_lost) automaticRuns->check(jobs);
  focus_lost_ = focus_lost;
  std::vector<AutomaticRunsReport> reports;
  if (!automaticRuns->take(reports)) return;
  changed_ = true;
  for (const AutomaticRunsReport& report : reports) {
    for (const std::string& line : report.log_lines) activityLog.appendLogLine(line);
  }
}

void BackupApp::changeJobTimer(const std::optional<BackupJob>& before, const std::optional<BackupJob>& after) {
  if (!automaticRuns) return;
  TimerChange change = timerChangeFor(before, after, automaticRuns->executable());
  if (change.kind == TimerChange::Kind::None) return;
  automaticRuns->apply(std::move(change));
  automaticRuns->check(jobs);
}

void BackupApp::reactivateJobTimer(const std::string& job_id) {
  const auto it = std::find_if(jobs.begin(), jobs.end(), [&](const BackupJob& j) { return j.id == job_id; });
  if (!automaticRuns || it == jobs.end()) return;
  automaticRuns->reactivate(*it);
  automaticRuns->check(jobs);
}

ui::AutomaticRunsSupport BackupApp::automaticRunsSupport() const {
  if (!automaticRuns) return {false, "Verificando o gerenciador de serviços do systemd (usuário)..."};
  return automaticRuns->support();
}

}  // namespace quelmira
