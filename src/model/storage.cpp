/*
 * Works out the configuration and cache folders from the environment, loads and saves the two
 * configuration files there, and supplies sample jobs when no stored list can be loaded. Paths are
 * worked out anew on each call, so a changed environment variable takes effect at once. Reading
 * passes the file's bytes to the JSON codec; saving runs the other way and ends in
 * writeConfigFile. loadStartupJobs joins these steps, and their order matters: load, copy aside,
 * then save.
 */
#include "model/storage.hpp"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "model/atomic_file.hpp"
#include "model/json_codec.hpp"
#include "model/system_error.hpp"
#include "model/utf8.hpp"

namespace quelmira {

namespace fs = std::filesystem;

namespace {

constexpr const char* kJobsFile = "jobs.json";
constexpr const char* kSettingsFile = "settings.json";

// An environment variable whose value is valid UTF-8; anything else counts
// as unset.
std::optional<std::string> textVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !isValidUtf8(value)) return std::nullopt;
  // Copied at once, because a later change to the environment may invalidate the pointer getenv
  // gave.
  return std::string(value);
}

}  // namespace

fs::path configDir() {
  fs::path base;
  if (auto xdg = textVariable("XDG_CONFIG_HOME")) {
    base = *xdg;
  } else if (auto home = textVariable("HOME")) {
    base = fs::path(*home) / ".config";
  } else if (auto appdata = textVariable("APPDATA")) {
    base = *appdata;
  } else {
    base = ".";
  }
  fs::path dir = base / "quelmira-backup";
  std::error_code ignored;
  // The error_code form does not throw, so this function can serve loads too. A save meets the
  // same failure again in writeConfigFile, which reports it.
  fs::create_directories(dir, ignored);
  return dir;
}

std::optional<std::vector<BackupJob>> loadJobs() {
  const auto text = readWholeFile(jobsFilePath());
  if (!text) return std::nullopt;
  return jobsFromJson(*text);
}

AppSettings loadSettings() {
  const auto text = readWholeFile(settingsFilePath());
  if (!text) return AppSettings{};
  // Reading is all or nothing: one bad key gives the defaults for every setting, and the caller
  // cannot tell that from a missing file.
  return settingsFromJson(*text).value_or(AppSettings{});
}

fs::path cacheDir() {
  if (auto xdg = textVariable("XDG_CACHE_HOME")) return fs::path(*xdg) / "quelmira-backup";
  if (auto home = textVariable("HOME")) return fs::path(*home) / ".cache" / "quelmira-backup";
  // Without either variable the cache goes inside the configuration folder, which this call
  // creates if it can.
  return configDir() / "cache";
}

fs::path versionsMemoryPath(std::string_view job_id) {
  return cacheDir() / "versions" / (jobFileStem(job_id) + ".json");
}

fs::path jobsFilePath() { return configDir() / kJobsFile; }
fs::path settingsFilePath() { return configDir() / kSettingsFile; }

namespace {

// The configuration folder is made when missing; a folder that cannot be
// made says more than the write into it would ("no such file").
std::error_code writeConfigFile(const fs::path& file, std::string_view bytes, AtomicWriteOptions options = {}) {
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  if (error) return error;
  return writeFileAtomically(file, bytes, options);
}

}  // namespace

std::error_code saveJobs(const std::vector<BackupJob>& jobs) {
  return writeConfigFile(jobsFilePath(), jobsToJson(jobs));
}

std::error_code saveSettings(const AppSettings& settings) {
  // The settings may hold the release-server token: owner only.
  return writeConfigFile(settingsFilePath(), settingsToJson(settings), AtomicWriteOptions{.mode = 0600});
}

std::string saveErrorReason(std::error_code error) { return systemErrorText(error); }

std::string saveFailedSentence(const fs::path& file, std::error_code error) {
  return fmt::format("Não foi possível salvar {}: {}", file.string(), saveErrorReason(error));
}

// The ids "job-1" and "job-2" and a filled last_transferred are what isUntouchedSample looks for,
// so change both functions together. These jobs do not go through newJob: what is not set here
// keeps the record's own default, such as keep_versions_days 0 even for the Sync job.
std::vector<BackupJob> sampleJobs(std::optional<std::string_view> remote_name,
                                  const DateTime& now) {
  const std::string remote(remote_name.value_or("gdrive"));
  const auto before = [&](int seconds) {
    return toLocal(now.instant - std::chrono::seconds{seconds});
  };

  BackupJob documents;
  documents.id = "job-1";
  documents.name = "Documentos e Contratos";
  documents.source_path = "~/Documentos";
  documents.remote_name = remote;
  documents.remote_path = "Backups/Documentos";
  documents.mode = BackupMode::Copy;
  documents.schedule = BackupSchedule::manual();
  documents.last_run = before(7200);
  documents.last_status = JobStatus::success();
  documents.last_transferred = "120 MB (14 arquivos)";

  BackupJob projects;
  projects.id = "job-2";
  projects.name = "Projetos de Software";
  projects.source_path = "~/Projetos";
  projects.remote_name = remote;
  projects.remote_path = "Backups/Codigo";
  projects.mode = BackupMode::Sync;
  projects.schedule = BackupSchedule::daily(22, 0);
  projects.last_run = before(86400);
  projects.last_status = JobStatus::success();
  projects.last_transferred = "840 MB (320 arquivos)";

  return {documents, projects};
}

// Ids from newJob end in a millisecond count, so they do not meet these two. The history test is
// for the key: an entry with an empty list of runs already counts as history.
bool isUntouchedSample(const BackupJob& job, const std::map<std::string, std::vector<RunRecord>>& history) {
  return (job.id == "job-1" || job.id == "job-2") && job.last_transferred.has_value() && !history.contains(job.id);
}

std::optional<fs::path> copyAsideJobsFile() {
  const fs::path dir = configDir();
  const auto content = readWholeFile(dir / kJobsFile);
  if (!content) return std::nullopt;

  const CivilTime t = nowLocal().civil();
  const std::string stamp =
      fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", t.year, t.month, t.day, t.hour, t.minute, t.second);
  // The first try has no number, later ones add -1 to -999. Only a taken name moves on to the
  // next; any other open error ends the attempt.
  for (int n = 0; n < 1000; ++n) {
    const std::string name = n == 0 ? fmt::format("jobs.unreadable-{}.json", stamp)
                                    : fmt::format("jobs.unreadable-{}-{}.json", stamp, n);
    const fs::path copy = dir / name;
    // O_EXCL: an earlier copy is never overwritten.
    const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::nullopt;
    }
    std::string_view rest = *content;
    bool ok = true;
    while (ok && !rest.empty()) {
      // write may take fewer bytes than asked, so `rest` shrinks by what was taken and the loop
      // goes on. An interrupted call is repeated with the same `rest`; a result of 0 counts as
      // failure, or the loop might never end.
      const ssize_t written = ::write(fd, rest.data(), rest.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) ok = false;
      else rest.remove_prefix(static_cast<std::size_t>(written));
    }
    // `&& ok` stands last so that fsync and close run even after a failed write, which keeps the
    // descriptor from leaking. The flush matters because start-up replaces the original once this
    // function reports success.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    // A partial copy is removed, so a returned path stands for the complete content.
    if (!ok) {
      ::unlink(copy.c_str());
      return std::nullopt;
    }
    return copy;
  }
  return std::nullopt;
}

StartupJobs loadStartupJobs(std::optional<std::string_view> first_remote_name) {
  // A valid but empty list is a result too: a user who deleted every job does not get the samples
  // back.
  if (auto jobs = loadJobs()) return {std::move(*jobs), std::nullopt, {}};

  StartupJobs out{sampleJobs(first_remote_name, nowLocal()), std::nullopt, {}};
  std::error_code error;
  // loadJobs gives nullopt for a missing and for an invalid file alike; this tells them apart.
  // symlink_status looks at the entry itself, so a link whose target is gone still counts as
  // existing and is not replaced by the samples.
  const bool exists = fs::symlink_status(jobsFilePath(), error).type() != fs::file_type::not_found;
  if (exists && !error) {
    out.unreadable = UnreadableJobsFile{copyAsideJobsFile()};
    // Never replace a file whose content could not be kept aside.
    if (!out.unreadable->copy) return out;
  }
  // The samples are returned whether or not this save works; save_error stays empty on success.
  out.save_error = saveJobs(out.jobs);
  return out;
}

}  // namespace quelmira
