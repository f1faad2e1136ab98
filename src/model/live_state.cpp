/*
 * Publishes the progress of a run as a small JSON file and reads the files other processes
 * publish. The running process calls writeLiveState again and again and removeLiveState at the
 * end; another process calls runsElsewhere, which lists the folder, parses each live-state file
 * and keeps those whose process is alive and whose run lock is held. The files and the locks are
 * the only state shared, and they are tied together by the job id and the folder.
 */
#include "model/live_state.hpp"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "model/atomic_file.hpp"
#include "model/jobs_store.hpp"

namespace quelmira {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSuffix = ".live.json";

std::optional<LiveState> readLiveState(const fs::path& path) {
  // A file that cannot be opened gives nullopt, just like one that does not parse.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return liveStateFromJson(text);
}

// Signal 0 delivers nothing and only checks the target; EPERM means the process exists but belongs
// to someone else. Zero and negative numbers are ruled out first, as kill() takes them for process
// groups.
bool processAlive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace

// The id "x" is arbitrary: only the folder part is used, which keeps these files beside the locks.
fs::path liveStateFolder() { return JobRunLock::path("x").parent_path(); }

fs::path liveStatePath(std::string_view job_id) {
  return liveStateFolder() / (jobFileStem(job_id) + std::string(kSuffix));
}

// The size test refuses a bare ".live.json". No job's file starts with a dot, because jobFileStem
// escapes a leading one.
bool isLiveStateName(std::string_view name) {
  return name.size() > kSuffix.size() && name.ends_with(kSuffix) && name.front() != '.';
}

std::string liveStateToJson(const LiveState& s) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["job_id"] = s.job_id;
  out["job_name"] = s.job_name;
  out["pid"] = s.pid;
  out["started"] = s.started;
  out["bytes_done"] = s.bytes_done;
  out["bytes_total"] = s.bytes_total;
  out["bytes_per_second"] = s.bytes_per_second;
  out["transferred_text"] = s.transferred_text;
  out["speed_text"] = s.speed_text;
  out["eta_text"] = s.eta_text;
  out["current_file"] = s.current_file;
  out["fraction"] = s.fraction;
  out["stalled_seconds"] = s.stalled_seconds;
  out["restore"] = s.restore;
  return out.dump();
}

std::optional<LiveState> liveStateFromJson(std::string_view text) {
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  const auto id = doc.find("job_id");
  const auto pid = doc.find("pid");
  // Only the id and the PID are indispensable, since runsElsewhere checks a run by them. The other
  // fields keep their defaults when missing or of the wrong type.
  if (id == doc.end() || !id->is_string() || pid == doc.end() || !pid->is_number_integer()) return std::nullopt;
  LiveState s;
  s.job_id = id->get<std::string>();
  s.pid = pid->get<pid_t>();
  const auto text_at = [&](const char* key, std::string& into) {
    if (auto it = doc.find(key); it != doc.end() && it->is_string()) into = it->get<std::string>();
  };
  const auto count_at = [&](const char* key, std::uint64_t& into) {
    if (auto it = doc.find(key); it != doc.end() && it->is_number_unsigned()) into = it->get<std::uint64_t>();
  };
  text_at("job_name", s.job_name);
  text_at("started", s.started);
  text_at("transferred_text", s.transferred_text);
  text_at("speed_text", s.speed_text);
  text_at("eta_text", s.eta_text);
  text_at("current_file", s.current_file);
  count_at("bytes_done", s.bytes_done);
  count_at("bytes_total", s.bytes_total);
  count_at("bytes_per_second", s.bytes_per_second);
  count_at("stalled_seconds", s.stalled_seconds);
  if (auto it = doc.find("fraction"); it != doc.end() && it->is_number()) s.fraction = it->get<float>();
  if (auto it = doc.find("restore"); it != doc.end() && it->is_boolean()) s.restore = it->get<bool>();
  return s;
}

std::error_code writeLiveState(const LiveState& state) {
  std::error_code ignored;
  // A failure here is not reported on its own; the caller gets the result of the write that
  // follows.
  fs::create_directories(liveStateFolder(), ignored);
  // Rewritten every second during a run and gone after it: forcing it to
  // the disk each time would hold up the copy it reports on.
  return writeFileAtomically(liveStatePath(state.job_id), liveStateToJson(state),
                             AtomicWriteOptions{.mode = 0600, .durable = false});
}

void removeLiveState(std::string_view job_id, pid_t pid) {
  const fs::path path = liveStatePath(job_id);
  const auto state = readLiveState(path);
  // A file with another PID belongs to another run of the job and stays. One that cannot be parsed
  // names no owner and is removed.
  if (state && state->pid != pid) return;
  std::error_code ignored;
  fs::remove(path, ignored);
}

bool runLockHeld(std::string_view job_id) {
  // Opened without O_CREAT, so asking leaves no lock file behind; a job that has none counts as
  // not held.
  const int fd = ::open(JobRunLock::path(job_id).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  int result;
  do {
    result = ::flock(fd, LOCK_SH | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  // Worked out before close(), which may change errno. Only EWOULDBLOCK means that somebody holds
  // the lock; other errors count as not held.
  const bool held = result != 0 && errno == EWOULDBLOCK;
  ::close(fd);  // lets go of the shared lock, when it was taken
  return held;
}

std::vector<LiveState> runsElsewhere(pid_t self) {
  std::vector<LiveState> runs;
  std::error_code error;
  // With the error code given, a folder that does not exist yields an empty range, hence an empty
  // list.
  for (const fs::directory_entry& entry : fs::directory_iterator(liveStateFolder(), error)) {
    const std::string name = entry.path().filename().string();
    if (!isLiveStateName(name)) continue;
    const auto state = readLiveState(entry.path());
    // A file being replaced is read whole or not at all; one that does not
    // parse is left to its writer.
    if (!state || state->pid == self) continue;
    // A live PID alone proves little, as the system may have given a dead run's number to another
    // process; the lock, which dies with its holder, settles it.
    if (!processAlive(state->pid) || !runLockHeld(state->job_id)) {
      std::error_code ignored;
      fs::remove(entry.path(), ignored);
      continue;
    }
    runs.push_back(*state);
  }
  return runs;
}

}  // namespace quelmira
