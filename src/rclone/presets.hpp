#pragma once
// Performance presets, their recognition, the fixed choice lists of the
// editors, and the two flag previews.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/model.hpp"
#include "rclone/remotes.hpp"

namespace quelmira {

// Writes the preset's seven values into the settings (Custom changes only
// the marker) and sets the marker.
void applyPreset(AppSettings& settings, PerformancePreset preset);
// Sets the marker from the values: SmallFiles, LargeFiles or Custom.
void detectPreset(AppSettings& settings);

// Same for a job's four values.
void applyJobPreset(JobPerformanceConfig& performance, PerformancePreset preset);
void detectJobPreset(JobPerformanceConfig& performance);

struct TpslimitOption {
  std::uint32_t value;
  std::string_view label;
};
struct TextOption {
  std::string_view value;
  std::string_view label;
};
struct ScheduleOption {
  BackupSchedule value;
  std::string_view label;
};

inline constexpr std::array<TpslimitOption, 5> tpslimitOptions{{
    {0, "Desativado (Ilimitado)"},
    {2, "2 req/s (Máxima Segurança)"},
    {4, "4 req/s (Equilibrado Drive)"},
    {8, "8 req/s (Rápido)"},
    {10, "10 req/s (Agressivo)"},
}};

inline constexpr std::array<TextOption, 6> chunkSizeOptions{{
    {"8M", "8M"}, {"16M", "16M"}, {"32M", "32M"}, {"64M", "64M"}, {"128M", "128M"}, {"256M", "256M"},
}};

inline constexpr std::array<TextOption, 5> bufferSizeOptions{{
    {"0", "0 (Sem buffer em RAM)"}, {"8M", "8M"}, {"16M", "16M"}, {"32M", "32M"}, {"64M", "64M"},
}};

// The job editor's bandwidth choices, stored with the job by label;
// bandwidthLimitValue gives what runs pass to rclone.
inline constexpr std::array<TextOption, 5> bandwidthOptions{{
    {"Ilimitado", "Ilimitado"},
    {"100 MB/s", "100 MB/s"},
    {"50 MB/s", "50 MB/s"},
    {"10 MB/s", "10 MB/s"},
    {"2 MB/s", "2 MB/s"},
}};

inline constexpr std::array<ScheduleOption, 4> scheduleOptions{{
    {{BackupSchedule::Kind::Manual, 0, 0, 0}, "Manual (Sob Demanda)"},
    {{BackupSchedule::Kind::Hourly, 1, 0, 0}, "A cada 1 hora"},
    {{BackupSchedule::Kind::Hourly, 6, 0, 0}, "A cada 6 horas"},
    {{BackupSchedule::Kind::Daily, 0, 0, 0}, "Diário (00:00)"},
}};

// rclone's --bwlimit value for a bandwidth label ("10 MB/s" gives "10M",
// rclone's megabytes per second); nothing for "Ilimitado" or a label that
// is not one of bandwidthOptions.
std::optional<std::string> bandwidthLimitValue(std::string_view label);

// "--transfers=4 --checkers=8 --fast-list ..." from the global values, as
// the settings window shows it.
std::string globalFlagsSummary(const AppSettings& settings);

// The job editor's preview: "rclone" and exactly the arguments a run of
// `job` with `settings` to a remote with `traits` passes (backupArguments,
// the source's "~" expanded), each quoted for a shell only when it needs it.
// A blank source, remote or remote path shows a sample.
std::string jobCommandPreview(const BackupJob& job, const AppSettings& settings, const RemoteTraits& traits);

// `word` as a POSIX shell reads it back: bare when it holds only letters,
// digits and _ @ % + = : , . / -, otherwise in single quotes.
std::string shellWord(std::string_view word);

}  // namespace quelmira
