#pragma once
// Where the configuration lives and how its two files are read and written.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "model/jobs_store.hpp"
#include "model/model.hpp"

namespace quelmira {

// The configuration folder: $XDG_CONFIG_HOME (even when empty), else
// $HOME/.config, else $APPDATA, else "."; joined with "quelmira-backup".
// Created when missing (failures are ignored here). Never cached.
std::filesystem::path configDir();
// $XDG_CACHE_HOME/quelmira-backup (~/.cache/quelmira-backup): what can be
// lost at the cost of work done again. Not made here.
std::filesystem::path cacheDir();
// What the upkeep of a job's kept versions remembers between runs.
std::filesystem::path versionsMemoryPath(std::string_view job_id);

// nullopt when jobs.json is missing or unreadable.
std::optional<std::vector<BackupJob>> loadJobs();
// Defaults when settings.json is missing or unreadable. Never writes.
AppSettings loadSettings();

// Replace the whole file atomically. settings.json is owner-only (0600).
// An error says why the file on disk was left as it was.
std::error_code saveJobs(const std::vector<BackupJob>& jobs);
std::error_code saveSettings(const AppSettings& settings);
std::filesystem::path jobsFilePath();
std::filesystem::path settingsFilePath();

// Why a file could not be written, in words the user reads
// (systemErrorText: "sistema de arquivos somente leitura", "permissão
// negada", ...).
std::string saveErrorReason(std::error_code error);
// "Não foi possível salvar <file>: <reason>".
std::string saveFailedSentence(const std::filesystem::path& file, std::error_code error);

// The two jobs a first start shows, pointing at `remote_name`
// ("gdrive" when there is no remote), with last runs relative to `now`.
std::vector<BackupJob> sampleJobs(std::optional<std::string_view> remote_name,
                                  const DateTime& now);

// A sample job that is still the sample: it never ran here (no runs in
// `history`, each job's runs by id) and was never saved from the editor
// (which drops the sample's made-up last run and transferred amount).
bool isUntouchedSample(const BackupJob& job, const std::map<std::string, std::vector<RunRecord>>& history);

// Copies an existing jobs.json aside under a new name that never replaces an
// earlier copy. Returns the copy's path, or nullopt when there was nothing
// to copy or the copy failed.
std::optional<std::filesystem::path> copyAsideJobsFile();

// What start-up did with a jobs.json that existed but could not be read:
// the copy kept of its bytes before the samples replaced it, or none when
// no copy could be made and the file was left as it is.
struct UnreadableJobsFile {
  std::optional<std::filesystem::path> copy;
  friend bool operator==(const UnreadableJobsFile&, const UnreadableJobsFile&) = default;
};

struct StartupJobs {
  std::vector<BackupJob> jobs;
  std::optional<UnreadableJobsFile> unreadable;  // set only for an existing, unreadable file
  // The samples were to be saved and could not be: why.
  std::error_code save_error;
};

// Start-up: the stored jobs, or else the sample jobs, saved at once. An
// unreadable jobs.json is copied aside first; if that copy cannot be made,
// the file is left as it is and the samples are not saved over it.
StartupJobs loadStartupJobs(std::optional<std::string_view> first_remote_name);
inline std::vector<BackupJob> loadJobsOrSamples(std::optional<std::string_view> first_remote_name) {
  return loadStartupJobs(first_remote_name).jobs;
}

}  // namespace quelmira
