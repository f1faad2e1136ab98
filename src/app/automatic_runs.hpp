#pragma once
// Jobs that run automatically: their user service and timer written to the
// user's unit folder and installed in the systemd user manager, and what
// the job cards show of them (the next run, or what is wrong). Every call
// to the manager runs on one worker, in the order asked; the GUI thread
// takes the reports in its frames.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/systemd_units.hpp"
#include "model/channel.hpp"
#include "model/model.hpp"
#include "ui/job_editor.hpp"
#include "ui/job_display.hpp"

namespace quelmira {

// $XDG_CONFIG_HOME/systemd/user, else ~/.config/systemd/user.
std::filesystem::path userUnitDir();

// The job has a timer here: the box is ticked and the schedule names times.
bool wantsTimer(const BackupJob& job);

// What one save or deletion asks of the manager for a job.
struct TimerChange {
  enum class Kind {
    None,
    Install,  // write both units, Reload, EnableUnitFiles, StartUnit
    Update,   // write both units, Reload, RestartUnit
    Remove,   // StopUnit, DisableUnitFiles, remove both units, Reload
  };
  Kind kind = Kind::None;
  std::string job_id;
  std::string job_name;
  SystemdUnits units;  // Remove: only the names count
};
// From the job as it was (none: new) to the job as it is (none: deleted),
// for units started as `executable`.
TimerChange timerChangeFor(const std::optional<BackupJob>& before, const std::optional<BackupJob>& after,
                           const std::filesystem::path& executable);

// What a worker reports to the window.
struct AutomaticRunsReport {
  // A check: whether the manager answers, and every automatic job's display.
  std::optional<ui::AutomaticRunsSupport> support;
  std::map<std::string, ui::AutomaticRunDisplay> displays;
  // A change: its job, and whether it failed.
  std::optional<std::string> job_id;
  std::vector<std::string> log_lines;                 // successes and failures, for the log
  std::vector<std::string> failures;                  // the failures, shown to the user
};

class AutomaticRuns {
 public:
  AutomaticRuns(std::filesystem::path executable, RepaintHandle repaint);
  ~AutomaticRuns();
  AutomaticRuns(const AutomaticRuns&) = delete;
  AutomaticRuns& operator=(const AutomaticRuns&) = delete;

  // Asks whether the manager answers and reads the timers of `jobs` that
  // run automatically (at start, after changes, when the window regains
  // focus).
  void check(const std::vector<BackupJob>& jobs);
  // Carries out a job's change (a check after it reads the timers again).
  // Ignored while the manager is known not to answer.
  void apply(TimerChange change);
  // Rewrites and re-enables the job's timer ("Reativar").
  void reactivate(const BackupJob& job);

  // GUI thread: applies the reports that arrived; true when any did.
  bool take(std::vector<AutomaticRunsReport>& taken);

  const ui::AutomaticRunsSupport& support() const { return support_; }
  // The cards' rows: what the last check read, a failed change of a job
  // shown in its place until a later change of that job succeeds.
  const std::map<std::string, ui::AutomaticRunDisplay>& displays() const { return shown_; }
  const std::filesystem::path& executable() const { return executable_; }

 private:
  struct Queue;
  void enqueue(std::function<AutomaticRunsReport()> task);

  std::filesystem::path executable_;
  RepaintHandle repaint_;
  std::shared_ptr<Queue> queue_;
  Receiver<AutomaticRunsReport> reports_;
  ui::AutomaticRunsSupport support_{false, "Verificando o gerenciador de serviços do systemd (usuário)..."};
  std::map<std::string, ui::AutomaticRunDisplay> displays_;
  std::map<std::string, std::string> failures_;  // by job id
  std::map<std::string, ui::AutomaticRunDisplay> shown_;
};

// The sentences beside the disabled box where no manager answers: why, and
// how to schedule the job without it (the command a timer would run).
inline constexpr const char* kNoSystemdManager =
    "O gerenciador de serviços do systemd (usuário) não responde neste computador, e a execução automática "
    "depende dele. Para agendar mesmo assim, faça o cron (ou outro agendador) executar "
    "\"quelmira-backup run --scheduled\" seguido do nome da rotina entre aspas, nos horários desejados.";

}  // namespace quelmira
