#include "app/automatic_runs.hpp"

#include <time.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>

#include <fmt/format.h>

#include "model/atomic_file.hpp"
#include "model/datetime.hpp"
#include "model/storage.hpp"
#include "model/text_format.hpp"
#include "model/worker_threads.hpp"
#include "platform/systemd_user.hpp"
#include "app/activity_log.hpp"

namespace quelmira {

namespace fs = std::filesystem;

namespace {

std::string logLine(std::string_view tag, std::string_view text) {
  return fmt::format("[{}] [{}] {}", logTimestamp(), tag, text);
}

// A timer's next elapse as a local time: its calendar time, or its
// monotonic time carried over to the wall clock.
std::optional<DateTime> nextElapse(const platform::TimerUnitState& state) {
  using std::chrono::microseconds;
  // Both 0 and UINT64_MAX count as no calendar elapse; only then is the monotonic field tried.
  if (state.next_elapse_realtime_usec != 0 && state.next_elapse_realtime_usec != UINT64_MAX)
    return toLocal(UtcInstant(microseconds(state.next_elapse_realtime_usec)));
  if (state.next_elapse_monotonic_usec == 0 || state.next_elapse_monotonic_usec == UINT64_MAX) return std::nullopt;
  timespec now{};
  // The monotonic elapse has to be compared with the same clock; only the remaining distance can
  // be added to wall time.
  clock_gettime(CLOCK_MONOTONIC, &now);
  const std::uint64_t now_usec =
      static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
  // With an elapse at 5,000,000 and now at 2,000,000 this gives 3,000,000 µs, so three seconds
  // from now. An elapse already past gives 0 instead of wrapping around the unsigned subtraction.
  const std::uint64_t ahead = state.next_elapse_monotonic_usec > now_usec ? state.next_elapse_monotonic_usec - now_usec : 0;
  const auto wall = std::chrono::time_point_cast<Nanoseconds>(std::chrono::system_clock::now()) + microseconds(ahead);
  return toLocal(wall);
}

// What the card shows for an automatic job, from its unit files and the
// what the manager reports of its timer.
ui::AutomaticRunDisplay readDisplay(platform::SystemdUserBus& bus, const BackupJob& job, const fs::path& executable) {
  ui::AutomaticRunDisplay display;
  display.can_reactivate = true;
  auto expected = systemdUnitsFor(job, executable);
  if (auto* error = std::get_if<std::string>(&expected)) {
    display.problem = fmt::format("Sem agendamento para o systemd: {}.", *error);
    display.can_reactivate = false;
    return display;
  }
  const SystemdUnits& units = std::get<SystemdUnits>(expected);
  const fs::path dir = userUnitDir();
  const std::optional<std::string> service = readWholeFile(dir / units.service_name);
  const std::optional<std::string> timer = readWholeFile(dir / units.timer_name);
  if (!service || !timer) {
    display.problem = "Execução automática inativa: o serviço ou o timer desta rotina não existe mais.";
    return display;
  }
  if (*service != units.service) {
    display.problem = "Execução automática inativa: o serviço desta rotina inicia outro programa (ele foi movido?).";
    return display;
  }
  if (*timer != units.timer) {
    display.problem = "Execução automática desatualizada: o timer desta rotina não segue o agendamento atual.";
    return display;
  }
  auto read = bus.timerState(units.timer_name);
  if (auto* error = std::get_if<std::string>(&read)) {
    display.problem = fmt::format("Não foi possível consultar o timer desta rotina: {}", *error);
    return display;
  }
  const platform::TimerUnitState& state = std::get<platform::TimerUnitState>(read);
  if (state.load_state != "loaded") {
    display.problem = "Execução automática inativa: o systemd não carregou o timer desta rotina.";
  } else if (state.unit_file_state != "enabled") {
    display.problem = "Execução automática inativa: o timer desta rotina está desativado no systemd.";
  } else if (state.active_state == "failed") {
    display.problem = "Execução automática inativa: o timer desta rotina falhou no systemd.";
  } else if (state.active_state != "active") {
    display.problem = "Execução automática inativa: o timer desta rotina está parado no systemd.";
  } else {
    display.next_run = nextElapse(state);
    display.can_reactivate = false;
  }
  return display;
}

// The display of a job whose timer cannot be looked at here.
ui::AutomaticRunDisplay unavailableDisplay() {
  ui::AutomaticRunDisplay display;
  display.problem = "Execução automática indisponível: o gerenciador de serviços do systemd (usuário) não responde.";
  return display;
}

// Writes both units of `change`; the failure's sentence, if any.
std::optional<std::string> writeUnits(const TimerChange& change) {
  const fs::path dir = userUnitDir();
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) return saveFailedSentence(dir, error);
  // The service is written before the timer and the first failure ends the loop, so a failed
  // service write leaves the timer file untouched.
  for (const auto& [name, text] : {std::pair{change.units.service_name, change.units.service},
                                   std::pair{change.units.timer_name, change.units.timer}}) {
    if ((error = writeFileAtomically(dir / name, text))) return saveFailedSentence(dir / name, error);
  }
  return std::nullopt;
}

// Carries out `change`; the failure's detail, if any.
std::optional<std::string> carryOut(platform::SystemdUserBus& bus, const TimerChange& change) {
  const std::string& timer = change.units.timer_name;
  switch (change.kind) {
    case TimerChange::Kind::None: break;
    case TimerChange::Kind::Install:
      // Each step relies on the one before: the manager has to reread the folder before it can
      // start a unit just written. Enabling alone only arranges for later sessions, so the timer
      // is also started now.
      if (auto failed = writeUnits(change)) return failed;
      if (auto failed = bus.reload()) return failed;
      if (auto failed = bus.enableUnitFiles({timer})) return failed;
      return bus.startUnit(timer);
    case TimerChange::Kind::Update:
      if (auto failed = writeUnits(change)) return failed;
      if (auto failed = bus.reload()) return failed;
      // Starting a timer that is already active does nothing, hence a restart, which also brings
      // up a stopped one.
      return bus.restartUnit(timer);
    case TimerChange::Kind::Remove: {
      // A timer the manager never loaded has nothing to stop.
      (void)bus.stopUnit(timer);
      // Unlike the other kinds, a removal carries on after a failure to clear away as much as it
      // can; `failed` keeps the first one.
      std::optional<std::string> failed = bus.disableUnitFiles({timer});
      const fs::path dir = userUnitDir();
      for (const std::string& name : {change.units.service_name, timer}) {
        std::error_code error;
        // A file that is already gone is not an error for fs::remove, so removing twice is
        // harmless.
        fs::remove(dir / name, error);
        if (error && !failed) failed = fmt::format("não foi possível remover {}: {}", (dir / name).string(),
                                                   saveErrorReason(error));
      }
      // Reloading comes after the deletions so that the manager forgets both units.
      if (auto reloaded = bus.reload(); reloaded && !failed) failed = reloaded;
      return failed;
    }
  }
  return std::nullopt;
}

// Install takes the final return. None would as well, but apply never queues it.
std::string failureSentence(const TimerChange& change, std::string_view detail) {
  switch (change.kind) {
    case TimerChange::Kind::Remove:
      return fmt::format("Não foi possível desativar a execução automática de '{}': {}", change.job_name, detail);
    case TimerChange::Kind::Update:
      return fmt::format("Não foi possível atualizar a execução automática de '{}': {}", change.job_name, detail);
    default: break;
  }
  return fmt::format("Não foi possível ativar a execução automática de '{}': {}", change.job_name, detail);
}

std::string successSentence(const TimerChange& change) {
  switch (change.kind) {
    case TimerChange::Kind::Remove:
      return fmt::format("Execução automática de '{}' desativada ({} removido)", change.job_name,
                         change.units.timer_name);
    case TimerChange::Kind::Update:
      return fmt::format("Execução automática de '{}' atualizada ({})", change.job_name, change.units.timer_name);
    default: break;
  }
  return fmt::format("Execução automática de '{}' ativada ({})", change.job_name, change.units.timer_name);
}

}  // namespace

fs::path userUnitDir() {
  // Only an absolute path is accepted; an empty or relative value falls through to HOME. Without
  // HOME the result is relative to the working directory.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
    return fs::path(config) / "systemd" / "user";
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : ".") / ".config" / "systemd" / "user";
}

bool wantsTimer(const BackupJob& job) {
  return job.run_automatically && job.schedule.kind != BackupSchedule::Kind::Manual;
}

TimerChange timerChangeFor(const std::optional<BackupJob>& before, const std::optional<BackupJob>& after,
                           const fs::path& executable) {
  const bool had = before && wantsTimer(*before);
  const bool has = after && wantsTimer(*after);
  TimerChange change;
  if (!had && !has) return change;
  // On a removal `after` may be empty or no longer want a timer, so the names come from the job as
  // it was.
  const BackupJob& job = has ? *after : *before;
  change.job_id = job.id;
  change.job_name = job.name;
  auto units = systemdUnitsFor(job, executable);
  if (!std::holds_alternative<SystemdUnits>(units)) return change;
  change.units = std::get<SystemdUnits>(std::move(units));
  if (had && !has) {
    change.kind = TimerChange::Kind::Remove;
  } else if (!had) {
    change.kind = TimerChange::Kind::Install;
  } else {
    // Only edits that reach the unit text count: if both generated pairs are equal, the kind is
    // None and the running timer is left alone. If no units can be made for the old job, `old` is
    // null and the result is Update. Both sides use the same executable, so a moved program is not
    // noticed here but in readView.
    const auto old_units = systemdUnitsFor(*before, executable);
    const auto* old = std::get_if<SystemdUnits>(&old_units);
    const bool same = old && old->service == change.units.service && old->timer == change.units.timer;
    change.kind = same ? TimerChange::Kind::None : TimerChange::Kind::Update;
  }
  return change;
}

// Shared by the object and its worker, so a worker still busy when AutomaticRuns is destroyed
// keeps a valid queue. The mutex guards `tasks` and `running`; `sender` and `repaint` are set in
// the constructor, before a worker exists, and are then used by the worker without the lock.
struct AutomaticRuns::Queue {
  std::mutex mutex;
  std::deque<std::function<AutomaticRunsReport()>> tasks;
  bool running = false;
  Sender<AutomaticRunsReport> sender;
  RepaintHandle repaint;
};

AutomaticRuns::AutomaticRuns(fs::path executable, RepaintHandle repaint)
    : executable_(std::move(executable)), repaint_(std::move(repaint)), queue_(std::make_shared<Queue>()) {
  auto [sender, receiver] = makeChannel<AutomaticRunsReport>();
  queue_->sender = std::move(sender);
  queue_->repaint = repaint_;
  reports_ = std::move(receiver);
}

AutomaticRuns::~AutomaticRuns() {
  // Tasks not started yet are dropped; the one running ends on its own.
  std::lock_guard lock(queue_->mutex);
  queue_->tasks.clear();
}

void AutomaticRuns::enqueue(std::function<AutomaticRunsReport()> task) {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->tasks.push_back(std::move(task));
    // The worker tests for an empty queue and clears `running` under this same lock. A new task is
    // therefore either seen by the live worker or finds the flag false and starts another; it
    // cannot be stranded between the two.
    if (queue_->running) return;
    queue_->running = true;
  }
  startWorkerThread(
      [queue = queue_] {
        for (;;) {
          std::function<AutomaticRunsReport()> next;
          {
            std::lock_guard lock(queue->mutex);
            if (queue->tasks.empty()) {
              queue->running = false;
              return;
            }
            next = std::move(queue->tasks.front());
            queue->tasks.pop_front();
          }
          // Run outside the lock, so a slow manager does not block the GUI thread in enqueue.
          // Posting before the next task is fetched keeps the reports in the order asked.
          queue->sender.post(next(), queue->repaint);
        }
      },
      "systemd-timers");
}

void AutomaticRuns::check(const std::vector<BackupJob>& jobs) {
  std::vector<BackupJob> automatic;
  for (const BackupJob& job : jobs)
    if (wantsTimer(job)) automatic.push_back(job);
  enqueue([automatic = std::move(automatic), executable = executable_] {
    AutomaticRunsReport report;
    std::string reason;
    std::unique_ptr<platform::SystemdUserBus> bus = platform::SystemdUserBus::connect(reason);
    if (!bus) {
      report.support = ui::AutomaticRunsSupport{false, kNoSystemdManager};
      // Told in the log only when a job asks for it; otherwise the editor
      // says it beside the box.
      if (!automatic.empty())
        report.log_lines.push_back(logLine("AVISO", fmt::format("Execução automática indisponível: {}", reason)));
      for (const BackupJob& job : automatic) report.displays[job.id] = unavailableDisplay();
      return report;
    }
    report.support = ui::AutomaticRunsSupport{true, {}};
    for (const BackupJob& job : automatic) report.displays[job.id] = readDisplay(*bus, job, executable);
    return report;
  });
}

void AutomaticRuns::apply(TimerChange change) {
  // The reason text doubles as a marker. Before the first check has reported, support_ holds a
  // different reason, so changes asked for that early are still tried.
  if (change.kind == TimerChange::Kind::None || support_.reason == kNoSystemdManager) return;
  enqueue([change = std::move(change), executable = executable_] {
    AutomaticRunsReport report;
    // A job id with `support` left unset is how take tells a change from a check.
    report.job_id = change.job_id;
    std::string reason;
    std::unique_ptr<platform::SystemdUserBus> bus = platform::SystemdUserBus::connect(reason);
    std::optional<std::string> failed = bus ? carryOut(*bus, change) : std::optional<std::string>(reason);
    if (failed) {
      const std::string sentence = failureSentence(change, *failed);
      report.failures.push_back(sentence);
      report.log_lines.push_back(logLine("ERRO", sentence));
    } else {
      report.log_lines.push_back(logLine("INFO", successSentence(change)));
    }
    return report;
  });
}

void AutomaticRuns::reactivate(const BackupJob& job) {
  // An empty `before` forces Install, so the files are rewritten and the timer enabled even though
  // the job itself has not changed. Passing the same job on both sides would give None.
  TimerChange change = timerChangeFor(std::nullopt, job, executable_);
  apply(std::move(change));
}

bool AutomaticRuns::take(std::vector<AutomaticRunsReport>& taken) {
  bool any = false;
  while (std::optional<AutomaticRunsReport> report = reports_.tryReceive()) {
    any = true;
    if (report->support) {
      // A check: only a change of its answer is worth a log line, and its
      // displays are those of every automatic job.
      if (report->support->available == support_.available && report->support->reason == support_.reason)
        report->log_lines.clear();
      support_ = *report->support;
      displays_ = report->displays;
    }
    if (report->job_id) {
      if (report->failures.empty()) failures_.erase(*report->job_id);
      else failures_[*report->job_id] = report->failures.back();
    }
    taken.push_back(std::move(*report));
  }
  if (!any) return false;
  shown_ = displays_;
  for (const auto& [id, failure] : failures_) {
    ui::AutomaticRunDisplay& display = shown_[id];
    display.problem = failure;
    display.next_run.reset();
    display.can_reactivate = displays_.contains(id);
  }
  return true;
}

}  // namespace quelmira
