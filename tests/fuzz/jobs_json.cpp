// jobs.json, which users and other programs edit: reading never misbehaves;
// a job's last run reads as the instant its text denotes, and a date too far
// out to hold makes the file unreadable; whatever reads writes back to a
// text that reads as the same records and the same instants, also in time
// zones whose offsets had seconds, and writing that again gives the same
// text.

#include <chrono>
#include <cstdlib>
#include <ctime>

#include <nlohmann/json.hpp>

#include "fuzz_check.hpp"
#include "model/json_codec.hpp"

namespace {

using namespace std::chrono;

// The UTC second a date-time text that the reader accepted denotes, worked
// out from its digits in whole seconds.
std::int64_t denotedSecond(std::string_view text) {
  const auto number = [&](std::size_t at, std::size_t length) {
    return std::atoi(std::string(text.substr(at, length)).c_str());
  };
  const auto day = sys_days{year{number(0, 4)} / number(5, 2) / number(8, 2)};
  std::int64_t second = day.time_since_epoch().count() * std::int64_t{86400} + number(11, 2) * 3600 +
                        number(14, 2) * 60 + number(17, 2);
  if (text.back() != 'Z' && text.back() != 'z') {
    const std::string_view offset = text.substr(text.size() - 6);
    const int magnitude = number(text.size() - 5, 2) * 3600 + number(text.size() - 2, 2) * 60;
    second -= offset[0] == '-' ? -magnitude : magnitude;
  }
  return second;
}

// The instants a job can hold: the years 1678 to 2261 in UTC.
constexpr std::int64_t kFirstSecond = -9214560000;  // 1678-01-01T00:00:00Z
constexpr std::int64_t kEndSecond = 9214646400;     // 2262-01-01T00:00:00Z

void checkInstants(std::string_view text, const std::vector<quelmira::BackupJob>& jobs) {
  const auto document = nlohmann::json::parse(text);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const auto& element = document.at(i);
    const auto it = element.find("last_run");
    if (it == element.end() || !it->is_string()) {
      FUZZ_CHECK(!jobs[i].last_run);
      continue;
    }
    const std::int64_t second = denotedSecond(it->get<std::string>());
    FUZZ_CHECK(second >= kFirstSecond && second < kEndSecond);
    FUZZ_CHECK(jobs[i].last_run && floor<seconds>(jobs[i].last_run->instant).time_since_epoch().count() == second);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quelmira;
  // Sao Paulo kept -03:06:28 until 1914; Kolkata had +05:53:20 and +05:21:10;
  // the last one has seconds at every date.
  static constexpr const char* kZones[] = {"UTC0", "America/Sao_Paulo", "Asia/Kolkata", "<-030628>3:06:28"};
  const std::string_view text = fuzz::asText(data, size);
  for (const char* zone : kZones) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    const auto jobs = jobsFromJson(text);
    if (!jobs) {
      FUZZ_CHECK(zone == kZones[0]);  // the time zone never decides what reads
      return 0;
    }
    if (zone == kZones[0]) checkInstants(text, *jobs);
    const std::string written = jobsToJson(*jobs);
    const auto reread = jobsFromJson(written);
    FUZZ_CHECK(reread.has_value());
    FUZZ_CHECK(*reread == *jobs);
    FUZZ_CHECK(jobsToJson(*reread) == written);
  }
  return 0;
}
