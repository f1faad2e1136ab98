// BackupApp's job deletion: a job deleted from its card goes at once, and
// the jobs page offers "Desfazer" for a while, first on the row that keeps
// the card's place until the pointer leaves it. The notice needs no
// periodic wake: one worker sleeps until the undo time is over and asks
// for one repaint, in which the notice goes. The job's run history file is
// never deleted, so a job put back keeps its history.
#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>

#include "app/backup_app.hpp"
#include "model/atomic_file.hpp"
#include "model/storage.hpp"
#include "model/worker_threads.hpp"

namespace quelmira {
namespace {

std::optional<std::string> readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::filesystem::path jobsFile() { return configDir() / "jobs.json"; }

// One repaint at a given time, from a worker that sleeps until then. The
// owner's handle going away (a new deletion, an undo, the end of the
// program) wakes the worker, which then ends without repainting.
struct TimedRepaint {
  std::mutex mutex;
  std::condition_variable wake;
  bool cancelled = false;
};

std::shared_ptr<void> repaintAt(std::chrono::steady_clock::time_point when, RepaintHandle repaint) {
  auto state = std::make_shared<TimedRepaint>();
  startWorkerThread(
      [state, when, repaint = std::move(repaint)] {
        std::unique_lock lock(state->mutex);
        if (state->wake.wait_until(lock, when, [&] { return state->cancelled; })) return;
        lock.unlock();
        if (repaint) repaint();
      },
      "undo-timer");
  return std::shared_ptr<void>(nullptr, [state](void*) {
    {
      std::lock_guard lock(state->mutex);
      state->cancelled = true;
    }
    state->wake.notify_all();
  });
}

// Puts `job` back into `list` after the job `previous_id` (first when none
// or when that one is gone), unless the list holds it already.
void insertAfter(std::vector<BackupJob>& list, const BackupJob& job, const std::optional<std::string>& previous_id) {
  if (std::any_of(list.begin(), list.end(), [&](const BackupJob& j) { return j.id == job.id; })) return;
  auto at = list.begin();
  if (previous_id) {
    const auto previous =
        std::find_if(list.begin(), list.end(), [&](const BackupJob& j) { return j.id == *previous_id; });
    if (previous != list.end()) at = std::next(previous);
  }
  list.insert(at, job);
}

}  // namespace

void BackupApp::deleteJob(const std::string& job_id, float card_height) {
  const auto it = std::find_if(jobs.begin(), jobs.end(), [&](const BackupJob& j) { return j.id == job_id; });
  if (it == jobs.end()) return;
  std::optional<std::string> next_id;
  if (std::next(it) != jobs.end()) next_id = std::next(it)->id;
  // A deletion still shown becomes final.
  deletion_.repaint.reset();
  Deletion::DeletedJob deleted;
  deleted.job = *it;
  deleted.job.last_status = deleted.job.last_status.stored();
  if (it != jobs.begin()) deleted.previous_id = std::prev(it)->id;
  jobs.erase(it);
  deleted.bytes_before = readBytes(jobsFile());
  changeStoredJobs([&](std::vector<BackupJob>& stored) {
    deleted.stored_before = stored;
    removeJob(stored, job_id);
  });
  deleted.bytes_after = readBytes(jobsFile());
  deleted.until = std::chrono::steady_clock::now() + deletionUndoTime;
  deletion_.notice = ui::DeletedJobNotice{deleted.job.name};
  // The card keeps its place, as a row, as do the rows of earlier
  // deletions still shown (only the latest can be undone); a row that stood
  // before this card now stands before the card after it.
  for (ui::DeletedPlace& place : deletion_.places) {
    place.undoable = false;
    if (place.next_id == job_id) place.next_id = next_id;
  }
  if (card_height > 0) deletion_.places.push_back({deleted.job.name, next_id, card_height, true});
  deletion_.repaint = repaintAt(deleted.until, host.repaintHandle());
  // Its timer goes with it (and comes back with "Desfazer").
  changeJobTimer(deleted.job, std::nullopt);
  deletion_.job = std::move(deleted);
}

void BackupApp::undoJobDeletion() {
  if (!deletion_.job) return;
  const Deletion::DeletedJob deleted = std::move(*deletion_.job);
  deletion_.job.reset();
  deletion_.notice.reset();
  deletion_.repaint.reset();
  // The card takes its row's place back; rows that stood before the card
  // after it now stand before it again.
  const auto row = std::find_if(deletion_.places.begin(), deletion_.places.end(),
                                [](const ui::DeletedPlace& place) { return place.undoable; });
  if (row != deletion_.places.end()) {
    for (auto earlier = deletion_.places.begin(); earlier != row; ++earlier) {
      if (earlier->next_id == row->next_id) earlier->next_id = deleted.job.id;
    }
    deletion_.places.erase(row);
  }
  // Nothing changed jobs.json since the delete: the list read then goes
  // back, and the file gets its very bytes back.
  bool exact = false;
  changeStoredJobs([&](std::vector<BackupJob>& stored) {
    exact = deleted.bytes_before && deleted.bytes_after && readBytes(jobsFile()) == deleted.bytes_after;
    if (exact) {
      stored = deleted.stored_before;
    } else {
      insertAfter(stored, deleted.job, deleted.previous_id);
    }
  });
  // The list is the same; only its spelling may differ (a file written by
  // another version, or by hand).
  if (exact && readBytes(jobsFile()) != deleted.bytes_before) writeFileAtomically(jobsFile(), *deleted.bytes_before);
  // The window's own list, should the file not be writable.
  insertAfter(jobs, deleted.job, deleted.previous_id);
  if (std::vector<RunRecord> runs = loadRunHistory(deleted.job.id); !runs.empty())
    runHistory[deleted.job.id] = std::move(runs);
  changeJobTimer(std::nullopt, deleted.job);
}

void BackupApp::expireJobDeletion() {
  if (!deletion_.job || std::chrono::steady_clock::now() < deletion_.job->until) return;
  deletion_.job.reset();
  deletion_.notice.reset();
  deletion_.repaint.reset();
  deletion_.places.clear();
  changed_ = true;
}

}  // namespace quelmira
