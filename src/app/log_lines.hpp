#pragma once
// The activity log lines the application writes itself. Each begins with
// the bracketed local time.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "model/jobs_store.hpp"
#include "model/model.hpp"

namespace quelmira::logline {

std::string presetDisplayName(PerformancePreset preset);

std::string started();  // "... inicializado com sucesso."
std::string engineReady();
std::string presetActive(const AppSettings& settings);
std::string runStarted(std::string_view job_id);
// The end of a run: its headline ("[CONCLUÍDO]", "[CONCLUÍDO COM ERROS]",
// "[FALHA]" or "[INTERROMPIDO]" and the message), then an "[ERRO]" line per
// named problem ("path: reason — rclone: detail") and one "[AVISO]" line
// naming the skipped paths, when there are some.
std::vector<std::string> runFinished(std::string_view job_id, const RunRecord& run);
// The same for a restore: "[RESTAURANDO]" at its start; at its end
// "[RESTAURADO]" for a success, the run's tags otherwise (the message says
// it was a restore), then the same problem lines.
std::string restoreStarted(std::string_view job_id);
std::vector<std::string> restoreFinished(std::string_view job_id, const RunRecord& run);
// A restore asked for while the job runs or restores.
std::string restoreRefused(std::string_view job_id);
// A second start of a job whose run (in this window or another process)
// holds its run lock.
std::string alreadyRunning(std::string_view job_id);
std::string cancelRequested(std::string_view job_id);
std::string cancelAll(std::size_t count);
std::string folderChooserUnavailable(std::string_view reason);
// jobs.json could not be read at start-up; `copy` is where its bytes were
// kept, empty when no copy could be made.
std::string unreadableJobsFile(std::string_view copy);
// jobs.json could not be read when a result or a change was to go into it,
// and was left as it is; `copy` as above.
std::string jobsFileKept(std::string_view copy);
std::string notificationsUnavailable(std::string_view reason);

std::string updateFound(std::string_view version);
std::string updateInstalled();
std::string updateFailed(std::string_view message);
std::string updateCancelled();
std::string updateCheckFailed(std::string_view message);
std::string versionIgnored(std::string_view version);
// A copy the system manages (why, in Portuguese) is not updated by the program.
std::string updateManagedBySystem(std::string_view reason);

}  // namespace quelmira::logline
