/*
 * Keeps a record on disk of each job's current run, so that what an interrupted run left half done
 * can be put right later. The record is a JSON description and a notes file that grows by one line
 * per note, both named after the job id in one folder. beginRunJournal has to come before
 * RunJournalNotes is opened, since it deletes old notes; endRunJournal removes both files.
 * journaledJobs and journalWriterGone tell which records were left behind, readRunJournal loads
 * one, repairCutFiles mends the destination through rclone, and interruptedRunRecord turns the
 * outcome into a run record.
 */
#include "rclone/run_journal.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "model/atomic_file.hpp"
#include "model/datetime.hpp"
#include "model/jobs_store.hpp"
#include "model/system_error.hpp"
#include "rclone/process.hpp"
#include "rclone/restore.hpp"
#include "rclone/run_result.hpp"
#include "rclone/verify.hpp"
#include "rclone/versions.hpp"

namespace quelmira {

namespace fs = std::filesystem;

namespace {

// The two suffixes have to stay different at the end: journaledJobs picks descriptions by this
// one, and a notes file must not match it.
constexpr std::string_view kJournalSuffix = ".journal.json";
constexpr std::string_view kNotesSuffix = ".journal.log";

// rclone's code for a folder that does not exist.
constexpr int kDirectoryNotFound = 3;

// Journals lie beside the job locks; "x" is a throwaway job id, whose file name parent_path()
// drops again.
fs::path journalFolder() { return JobRunLock::path("x").parent_path(); }

// Short on patience: a repair often follows a server that stopped
// answering, and it is tried again at the next start.
std::vector<std::string> withTimeouts(std::vector<std::string> args) {
  // The flags go after the command and its paths, which rclone accepts, so callers pass just the
  // command itself. With --retries=1 rclone makes a single attempt at the whole command.
  for (const char* flag : {"--contimeout=15s", "--timeout=30s", "--low-level-retries=2", "--retries=1"}) {
    args.emplace_back(flag);
  }
  return args;
}

std::string failureText(std::string_view what, const CommandResult& done) {
  return fmt::format("{}: {}", what, rcloneFailureReason(done));
}

}  // namespace

// The id sorts by time, since every time field has a fixed width with leading zeros. Process 812
// at 14:07:09 and 42 ms UTC gets an id ending in "T140709042Z-812".
std::string newRunId() {
  const auto now = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
  const CivilTime t = DateTime{std::chrono::time_point_cast<Nanoseconds>(now), 0}.civil();
  const auto millis = (now.time_since_epoch() % std::chrono::seconds(1)).count();
  return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}{:03}Z-{}", t.year, t.month, t.day, t.hour, t.minute, t.second,
                     millis, ::getpid());
}

// The path depends on the job id alone, not on the run, so a job has one journal at a time and a
// new run's description replaces the last one.
fs::path runJournalPath(std::string_view job_id) {
  return journalFolder() / (jobFileStem(job_id) + std::string(kJournalSuffix));
}

fs::path runJournalNotesPath(std::string_view job_id) {
  return journalFolder() / (jobFileStem(job_id) + std::string(kNotesSuffix));
}

std::string runJournalToJson(const RunJournal& j) {
  const nlohmann::ordered_json doc{{"kind", j.kind},
                                   {"run_id", j.run_id},
                                   {"job_id", j.job_id},
                                   {"job_name", j.job_name},
                                   {"pid", j.pid},
                                   {"started", j.started},
                                   {"source", j.source},
                                   {"single_file", j.single_file},
                                   {"target", j.target},
                                   {"backup_dir", j.backup_dir},
                                   {"keeps_versions", j.keeps_versions},
                                   {"versions_root", j.versions_root},
                                   {"staging_folder", j.staging_folder},
                                   {"recorded", j.recorded}};
  // The "replace" handler matters for paths that are not valid UTF-8: dump() would otherwise throw
  // on them, and no journal would be written.
  return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// Parsing does not throw here: broken text gives a discarded value, which is not an object. After
// that job_id is the one required key; any other may be missing and takes its default, so a
// journal with fewer keys still loads. A key present with the wrong type throws and makes the
// whole journal unreadable.
std::optional<RunJournal> runJournalFromJson(std::string_view text) {
  const auto doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  try {
    RunJournal j;
    j.kind = doc.value("kind", "backup");
    j.run_id = doc.value("run_id", "");
    j.job_id = doc.at("job_id").get<std::string>();
    j.job_name = doc.value("job_name", "");
    j.pid = doc.value("pid", 0);
    j.started = doc.value("started", "");
    j.source = doc.value("source", "");
    j.single_file = doc.value("single_file", false);
    j.target = doc.value("target", "");
    j.backup_dir = doc.value("backup_dir", "");
    j.keeps_versions = doc.value("keeps_versions", false);
    j.versions_root = doc.value("versions_root", "");
    j.staging_folder = doc.value("staging_folder", "");
    j.recorded = doc.value("recorded", false);
    return j;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

// Replaces the description and leaves the notes alone, so it can be called in the middle of a run,
// when a field changes, without losing what was noted. A failure to make the folder is not
// returned itself; the caller gets the result of the write.
std::error_code rewriteRunJournal(const RunJournal& journal) {
  std::error_code ignored;
  fs::create_directories(journalFolder(), ignored);
  // Not forced to the disk: at a run's start that would also commit
  // everything the previous run wrote (ext4 commits its whole journal),
  // holding the run up; the file system's own commit, every few seconds,
  // writes it out long before a run could have done much.
  return writeFileAtomically(runJournalPath(journal.job_id), runJournalToJson(journal),
                             AtomicWriteOptions{.mode = 0600, .durable = false});
}

std::error_code beginRunJournal(const RunJournal& journal) {
  std::error_code ignored;
  fs::create_directories(journalFolder(), ignored);
  // The notes first: a journal is never read with the notes of another run.
  fs::remove(runJournalNotesPath(journal.job_id), ignored);
  return rewriteRunJournal(journal);
}

// Once the description is gone journaledJobs no longer finds the job. A stop between the two
// removals leaves a description without notes, for which repairCutFiles finds no file to mend.
void endRunJournal(std::string_view job_id) {
  std::error_code ignored;
  // The description last: notes without one are never read.
  fs::remove(runJournalNotesPath(job_id), ignored);
  fs::remove(runJournalPath(job_id), ignored);
}

// The folder has to exist already, which beginRunJournal sees to. When open() fails fd_ stays
// negative and append() does nothing. O_CLOEXEC keeps the descriptor out of the rclone processes
// started meanwhile.
RunJournalNotes::RunJournalNotes(std::string_view job_id)
    : fd_(::open(runJournalNotesPath(job_id).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)) {}

// The -1 left behind marks the other object as owning nothing, so that its destructor does not
// close the descriptor this one now holds.
RunJournalNotes::RunJournalNotes(RunJournalNotes&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

RunJournalNotes& RunJournalNotes::operator=(RunJournalNotes&& other) noexcept {
  // Without this test a self-assignment would close the descriptor and then keep its dead number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

RunJournalNotes::~RunJournalNotes() {
  if (fd_ >= 0) ::close(fd_);
}

// The whole batch is built in memory first and then written, normally with one write(). Errors are
// not reported: notes that cannot be written are dropped and the caller carries on.
void RunJournalNotes::append(const std::vector<JournalNote>& notes) {
  if (fd_ < 0 || notes.empty()) return;
  // One line per note: its kind, a tab and the name as a JSON string (a
  // name may hold any character, a line break too).
  std::string text;
  for (const JournalNote& note : notes) {
    text += static_cast<char>(note.kind);
    text += '\t';
    text += nlohmann::json(note.name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    text += '\n';
  }
  std::string_view left = text;
  // write() may take just part of the buffer, so the loop goes on from the first byte not yet
  // written; a call broken off by a signal is tried again.
  while (!left.empty()) {
    const ssize_t n = ::write(fd_, left.data(), left.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    left.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Gives nothing when the description is missing or unreadable, whatever the notes hold. A missing
// notes file is no failure: the list is then empty. The notes keep the order of the file, which
// repairCutFiles relies on to tell the last note of each name.
std::optional<StoredJournal> readRunJournal(std::string_view job_id) {
  std::ifstream in(runJournalPath(job_id), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  auto journal = runJournalFromJson(text.str());
  if (!journal) return std::nullopt;
  StoredJournal stored{std::move(*journal), {}};
  std::ifstream notes(runJournalNotesPath(job_id), std::ios::binary);
  std::string line;
  while (std::getline(notes, line)) {
    // The shortest line worth parsing has the kind, the tab and something after it.
    if (line.size() < 3 || line[1] != '\t') continue;
    const char kind = line[0];
    // Checked before the cast below, so that no other letter becomes a JournalNote::Kind. The list
    // has to grow with the enum, or notes of a new kind are skipped on reading.
    if (kind != 'b' && kind != 'm' && kind != 'c' && kind != 'd') continue;
    const auto name = nlohmann::json::parse(std::string_view(line).substr(2), nullptr, false);
    if (!name.is_string()) continue;  // the last line, cut short
    stored.notes.push_back({static_cast<JournalNote::Kind>(kind), name.get<std::string>()});
  }
  return stored;
}

// The job ids come from inside the files, not from their names, and a description that does not
// parse is left out. When the folder cannot be opened the iterator starts at its end and the list
// is empty.
std::vector<std::string> journaledJobs() {
  std::vector<std::string> jobs;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(journalFolder(), error)) {
    const std::string name = entry.path().filename().string();
    // The suffix has 13 characters, so "b3.journal.json" with 15 passes, while a file named just
    // ".journal.json" has no stem and is skipped. Hidden files are passed over too.
    if (name.size() <= kJournalSuffix.size() || !name.ends_with(kJournalSuffix) || name.front() == '.') continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (auto journal = runJournalFromJson(text.str())) jobs.push_back(journal->job_id);
  }
  return jobs;
}

// Signal 0 delivers nothing and just asks whether the process exists. Only ESRCH means it does
// not: EPERM comes from a live process of another user. Numbers of 0 or less must not reach
// kill(), which takes them for process groups. This process's own number counts as gone, as a
// leftover journal may carry a number the system has given out again; so do not ask about a run
// still going on in this process.
bool journalWriterGone(const RunJournal& journal) {
  if (journal.pid <= 0 || journal.pid == ::getpid()) return true;
  return ::kill(journal.pid, 0) != 0 && errno == ESRCH;
}

namespace {

struct Listed {
  std::uint64_t size = 0;
  // Empty when the listing gave no time or one that does not parse; wholeCopy then says no.
  std::optional<UtcInstant> modified;
};

// The files of `names` under `root` (a remote folder), found by name
// alone: rclone looks only at them. Nothing when the listing failed (the
// error is added).
std::optional<std::map<std::string, Listed>> listNamed(const std::string& rclone, const std::string& root,
                                                       const std::vector<std::string>& names,
                                                       std::vector<std::string>& errors) {
  // An empty map and no value mean different things to the caller: the first says that none of the
  // names is there, the second that nobody knows.
  std::map<std::string, Listed> found;
  // An array and not a literal, because mkstemp() writes the real name over the X's; rclone is
  // then given that name.
  char list_path[] = "/tmp/quelmira-nomes-XXXXXX";
  const int fd = ::mkstemp(list_path);
  if (fd < 0) {
    errors.push_back(fmt::format("Não foi possível criar a lista de arquivos: {}", systemErrorText(errno)));
    return std::nullopt;
  }
  std::string text;
  for (const std::string& name : names) text += name + "\n";
  // A short write counts as a failure. With half a list rclone would not report the other names,
  // and they would look absent.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  CommandResult listed;
  if (written) {
    listed = runRclone(rclone, withTimeouts({"lsjson", "-R", "--files-only", "--no-mimetype",
                                              fmt::format("--files-from-raw={}", list_path), root}));
  }
  ::unlink(list_path);
  if (!written) {
    errors.push_back("Não foi possível escrever a lista de arquivos.");
    return std::nullopt;
  }
  if (!listed.status.success()) {
    // A folder that does not exist is an answer, not an error: none of the names is in it.
    if (listed.started() && listed.status.code == kDirectoryNotFound) return found;
    errors.push_back(failureText(fmt::format("Não foi possível listar {}", root), listed));
    return std::nullopt;
  }
  const auto entries = nlohmann::json::parse(listed.stdout_bytes, nullptr, false);
  if (!entries.is_array()) {
    errors.push_back(fmt::format("Não foi possível listar {}: resposta ilegível do rclone.", root));
    return std::nullopt;
  }
  for (const auto& e : entries) {
    const auto path = e.find("Path");
    const auto size = e.find("Size");
    if (path == e.end() || !path->is_string() || size == e.end() || !size->is_number_integer()) continue;
    Listed item;
    // A negative size becomes 0 instead of wrapping round to a huge unsigned number.
    item.size = static_cast<std::uint64_t>(std::max<std::int64_t>(size->get<std::int64_t>(), 0));
    if (const auto modified = e.find("ModTime"); modified != e.end() && modified->is_string()) {
      if (auto at = parseRfc3339(modified->get<std::string>())) item.modified = at->instant;
    }
    found.emplace(path->get<std::string>(), item);
  }
  return found;
}

// The source file a destination name stands for.
std::optional<Listed> sourceFile(const RunJournal& journal, const std::string& name) {
  // For a single-file job the source is the file itself, so the name is not added. Gives nothing
  // when the path is missing or is not a regular file; stat() follows links, so a link to a file
  // counts as that file.
  std::string path = journal.source;
  if (!journal.single_file) path += "/" + name;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  Listed file;
  file.size = static_cast<std::uint64_t>(info.st_size);
  file.modified = UtcInstant(std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec));
  return file;
}

// A copy is whole when it has the source's size and time: rclone sets the
// time only after the last byte, so a copy cut short keeps the time it was
// written at. (A backend that keeps no times fails the test: the copy is
// then treated as cut, which loses nothing, the next run sends it again.)
bool wholeCopy(const std::optional<Listed>& source, const Listed& copy) {
  // With equal sizes, times of 10.4 s and 10.0 s are 0.4 s apart and pass, so a store that drops
  // fractions of a second still matches; 10.0 s and 11.0 s are a full second apart and fail.
  if (!source || !source->modified || !copy.modified || source->size != copy.size) return false;
  // The earlier time is taken from the later one, so the difference is never negative and one
  // comparison is enough.
  const auto apart = *source->modified > *copy.modified ? *source->modified - *copy.modified
                                                        : *copy.modified - *source->modified;
  return apart < std::chrono::seconds(1);
}

// No slash goes after a colon: "nuvem:" and "a.txt" give "nuvem:a.txt", since "nuvem:/a.txt" can
// be another place on some remotes. "nuvem:fotos" gives "nuvem:fotos/a.txt".
std::string joinPath(const std::string& root, const std::string& name) {
  if (root.empty() || root.back() == ':' || root.back() == '/') return root + name;
  return root + "/" + name;
}

}  // namespace

// A restore just loses its staging folder. For a backup, each name not known to be finished is
// compared with its source, and unless the copy is whole the earlier version is moved back or,
// when there is none, the cut copy is deleted. Problems are gathered in `errors` and do not stop
// the work on the other names.
CutFileRepair repairCutFiles(const std::string& rclone, const StoredJournal& stored) {
  CutFileRepair repair;
  const RunJournal& journal = stored.journal;
  if (journal.kind == "restore") {
    const fs::path staging(journal.staging_folder);
    std::error_code error;
    // remove_all deletes a whole tree, so the path read from the journal has to be absolute, carry
    // the staging prefix in its last part and be a real folder; symlink_status does not follow a
    // link put in its place. A folder already gone fails the last test and is no error.
    if (staging.is_absolute() && staging.filename().string().starts_with(kRestoreStagingPrefix) &&
        fs::is_directory(fs::symlink_status(staging, error))) {
      fs::remove_all(staging, error);
      if (error) {
        repair.errors.push_back(fmt::format("Não foi possível remover a pasta temporária {}: {}", staging.string(),
                                            systemErrorText(error)));
      }
    }
    return repair;
  }
  // The names whose last note is not a finished copy, in the order first
  // noted; and whether anything went into the backup folder.
  std::map<std::string, bool> finished;  // by the last note of each name
  std::vector<std::string> order;
  // Each note overwrites the verdict of the one before. A name noted Moved and then Copied is
  // finished; one noted Copied and then Moved is not, and goes into `names`. `order` is needed
  // because the map sorts by name.
  for (const JournalNote& note : stored.notes) {
    auto [at, added] = finished.try_emplace(note.name, false);
    if (added) order.push_back(note.name);
    at->second = note.kind == JournalNote::Kind::Copied || note.kind == JournalNote::Kind::Deleted;
  }
  std::vector<std::string> names;
  for (const std::string& name : order) {
    if (!finished[name]) names.push_back(name);
  }

  if (!names.empty() && !journal.target.empty()) {
    const auto at_destination = listNamed(rclone, journal.target, names, repair.errors);
    std::optional<std::map<std::string, Listed>> kept;
    // The backup folder is asked about just the same names, and not at all when the destination
    // could not be listed.
    if (at_destination && !journal.backup_dir.empty()) kept = listNamed(rclone, journal.backup_dir, names, repair.errors);
    // Both answers are needed before anything is touched: with the backup listing unknown, a name
    // with an earlier version would look as if it had none, and its copy would be deleted below.
    if (at_destination && (kept || journal.backup_dir.empty())) {
      for (const std::string& name : names) {
        const auto copy = at_destination->find(name);
        // The run may have stopped after the last byte and before the note, so a copy that matches
        // its source stays although no note calls it finished.
        if (copy != at_destination->end() && wholeCopy(sourceFile(journal, name), copy->second)) continue;
        const bool previous = kept && kept->count(name) != 0;
        if (previous) {
          // The move replaces a cut copy at the destination, and also brings the earlier version
          // back when nothing is there under that name.
          const CommandResult back =
              runRclone(rclone, withTimeouts({"moveto", joinPath(journal.backup_dir, name), joinPath(journal.target, name)}));
          if (back.succeeded()) {
            repair.put_back.push_back(name);
          } else {
            repair.errors.push_back(failureText(fmt::format("Não foi possível devolver a cópia anterior de {}", name), back));
          }
        } else if (copy != at_destination->end()) {
          const CommandResult gone = runRclone(rclone, withTimeouts({"deletefile", joinPath(journal.target, name)}));
          if (gone.succeeded()) {
            repair.removed.push_back(name);
          } else {
            repair.errors.push_back(failureText(fmt::format("Não foi possível remover a cópia incompleta de {}", name), gone));
          }
        }
      }
    }
  }

  // A safety folder holds nothing needed any more: what was cut is back,
  // and the rest was replaced by whole copies or deleted on purpose.
  if (repair.errors.empty()) {
    CutFileRepair removed = removeSafetyFolder(rclone, stored);
    repair.errors = std::move(removed.errors);
  }
  return repair;
}

// Does nothing unless some note says a file was moved, as without one nothing went into the
// folder. Under keeps_versions the folder holds the versions the job keeps, so it stays.
CutFileRepair removeSafetyFolder(const std::string& rclone, const StoredJournal& stored) {
  CutFileRepair repair;
  const RunJournal& journal = stored.journal;
  const bool moved_any = std::any_of(stored.notes.begin(), stored.notes.end(),
                                     [](const JournalNote& n) { return n.kind == JournalNote::Kind::Moved; });
  if (!moved_any || journal.keeps_versions || journal.backup_dir.empty()) return repair;
  const CommandResult purged = runRclone(rclone, withTimeouts({"purge", journal.backup_dir}));
  // A folder that is already gone counts as removed, so a repeated call does not fail on it.
  if (!purged.succeeded() && !(purged.started() && purged.status.code == kDirectoryNotFound)) {
    repair.errors.push_back(failureText("Não foi possível remover a pasta de segurança da execução", purged));
  } else if (!journal.versions_root.empty()) {
    // The versions folder made for it, and the "quelmira-versoes" folder
    // above it, when nothing else is in them.
    const CommandResult emptied = runRclone(rclone, withTimeouts({"rmdir", journal.versions_root}));
    // "nuvem:a/quelmira-versoes/x" has the parent "nuvem:a/quelmira-versoes", which passes. The
    // separator is part of the test so that "nuvem:a/minhas-quelmira-versoes" does not. Without a
    // slash the parent is empty and is left alone.
    const auto slash = journal.versions_root.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string() : journal.versions_root.substr(0, slash);
    const bool ours = parent.ends_with(fmt::format("/{}", kVersionsFolder)) ||
                      parent.ends_with(fmt::format(":{}", kVersionsFolder));
    // rmdir removes empty folders only. If the inner one stayed, the parent cannot be empty either
    // and is not tried. Neither failure is reported, since a folder with other things in it is an
    // ordinary case.
    if (emptied.succeeded() && ours) {
      (void)runRclone(rclone, withTimeouts({"rmdir", parent}));
    }
  }
  return repair;
}

// Each sentence starts with a space because the text is added straight after another message; a
// repair that did nothing gives an empty text. Of several errors just the first is shown.
std::string repairText(const CutFileRepair& repair) {
  std::string text;
  if (!repair.removed.empty()) {
    text += fmt::format(" {} arquivo(s) incompleto(s) removido(s) do destino: {}.", repair.removed.size(),
                        namesList(repair.removed, repair.removed.size()));
  }
  if (!repair.put_back.empty()) {
    text += fmt::format(" {} arquivo(s) incompleto(s) trocado(s) de volta pela cópia anterior: {}.",
                        repair.put_back.size(), namesList(repair.put_back, repair.put_back.size()));
  }
  if (!repair.errors.empty()) {
    text += fmt::format(" O destino ainda não foi todo reparado ({}); isso será tentado de novo.", repair.errors.front());
  }
  return text;
}

// The journal does not say when the run stopped, so the end is the moment this record is made. A
// start time that does not parse falls back to that same moment, giving a run of no length rather
// than a false one.
RunRecord interruptedRunRecord(const StoredJournal& stored, const CutFileRepair& repair) {
  const RunJournal& journal = stored.journal;
  const bool restore = journal.kind == "restore";
  RunRecord record;
  record.kind = restore ? RunKind::Restore : RunKind::Backup;
  record.result = RunResult::Interrupted;
  const DateTime ended = nowLocal();
  record.started = parseRfc3339(journal.started).value_or(ended);
  record.ended = ended;
  record.message = restore ? fmt::format("Restauração de '{}' foi interrompida (o programa foi encerrado).",
                                         journal.job_name)
                           : fmt::format("Backup de '{}' foi interrompido (o programa foi encerrado).",
                                         journal.job_name);
  record.message += repairText(repair);
  // Copied after the repair text is added, so both fields tell the same story.
  record.first_error = record.message;
  if (restore) record.restore_target = journal.source;
  return record;
}

}  // namespace quelmira
