#pragma once
// The exact JSON forms of the jobs list and the settings record.
//
// Writing: two-space pretty JSON, keys in the records' order, absent
// optionals as null, "[]" for an empty array, UTF-8 as is, no trailing newline.
// Reading is strict: required keys, exact enumeration names, u32 ranges and
// no repeated keys; any error makes the whole document unreadable.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/model.hpp"

namespace quelmira {

std::string jobsToJson(const std::vector<BackupJob>& jobs);
std::string jobToJson(const BackupJob& job);
std::string settingsToJson(const AppSettings& settings);

// nullopt when the text is not a valid jobs array (the whole array is lost).
std::optional<std::vector<BackupJob>> jobsFromJson(std::string_view text);
std::optional<BackupJob> jobFromJson(std::string_view text);
// nullopt when the text is not a valid settings record.
std::optional<AppSettings> settingsFromJson(std::string_view text);

}  // namespace quelmira
