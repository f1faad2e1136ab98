#pragma once
// Performance presets, their recognition, and the fixed choice lists of
// the editors.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/model.hpp"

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

}  // namespace quelmira
