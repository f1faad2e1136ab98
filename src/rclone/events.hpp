#pragma once
// The messages worker threads send to the GUI thread over the worker
// channel, and the progress snapshot of a backup run.

#include <string>
#include <variant>
#include <vector>

#include <cstdint>
#include <optional>

#include "model/channel.hpp"
#include "model/datetime.hpp"
#include "model/jobs_store.hpp"

namespace quelmira {

// Live state of one backup run, copied into every JobProgress event.
struct BackupProgress {
  std::string job_id;
  std::string job_name;
  std::string transferred_text = "Iniciando sincronização...";  // "12.5 MB / 1.2 GB"
  std::string speed_text = "0 B/s";                            // "1.0 MB/s"
  std::string eta_text = "--:--:--";                           // "00:00:50"
  std::string current_file = "Examinando arquivos...";
  // The log lines read since this run's previous snapshot, oldest first,
  // each "[HH:MM:SS] text" with the local time of reading. Every line of a
  // run is delivered exactly once, so the receiver appends each snapshot's
  // lines as they come and keeps the history (and its bound) itself.
  std::vector<std::string> log_lines;
  float fraction = 0.0F;  // 0.0 to 1.0
  // The figures behind the texts, as rclone's statistics last gave them.
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0;
  std::uint64_t bytes_per_second = 0;
  // How long neither bytes nor a new log record have moved (0 while they
  // do); the runner sends a snapshot at least once a minute while stalled.
  std::uint64_t stalled_seconds = 0;
  // Errors rclone has reported so far in this run.
  std::uint64_t errors = 0;

  friend bool operator==(const BackupProgress&, const BackupProgress&) = default;
};

struct WorkerEvent {
  struct JobStarted {
    std::string job_id;
    friend bool operator==(const JobStarted&, const JobStarted&) = default;
  };
  struct JobProgress {
    BackupProgress progress;
    friend bool operator==(const JobProgress&, const JobProgress&) = default;
  };
  // The run's one result record.
  struct JobFinished {
    std::string job_id;
    RunRecord record{};
    friend bool operator==(const JobFinished&, const JobFinished&) = default;
  };
  // `message`: a plain sentence; `detail`: rclone's own text of a failure.
  struct RemoteTested {
    std::string remote_name;
    bool success = false;
    std::string message;
    std::string detail;
    friend bool operator==(const RemoteTested&, const RemoteTested&) = default;
  };
  struct RemoteCreated {
    bool success = false;
    std::string message;
    std::string detail;
    friend bool operator==(const RemoteCreated&, const RemoteCreated&) = default;
  };
  // rclone waits for the user to open `address` in a browser.
  struct RemoteAuthorizationAddress {
    std::string remote_name;
    std::string address;
    friend bool operator==(const RemoteAuthorizationAddress&, const RemoteAuthorizationAddress&) = default;
  };
  struct RemoteDeleted {
    std::string remote_name;
    bool success = false;
    std::string message;
    std::string detail;
    friend bool operator==(const RemoteDeleted&, const RemoteDeleted&) = default;
  };
  struct QuotaFetched {
    std::string remote_name;
    std::string used_text;
    std::string total_text;
    std::string free_text;
    friend bool operator==(const QuotaFetched&, const QuotaFetched&) = default;
  };
  // A quota query that ended without figures (the backend cannot report
  // them, or the query failed).
  struct QuotaUnavailable {
    std::string remote_name;
    bool query_failed = false;  // the query failed, rather than the backend having no figures
    friend bool operator==(const QuotaUnavailable&, const QuotaUnavailable&) = default;
  };

  using Payload =
      std::variant<JobStarted, JobProgress, JobFinished, RemoteTested, RemoteCreated, RemoteAuthorizationAddress,
                   RemoteDeleted, QuotaFetched, QuotaUnavailable>;
  Payload payload;

  // The payload when it is of kind T, otherwise null.
  template <typename T>
  const T* get() const {
    return std::get_if<T>(&payload);
  }
  template <typename T>
  T* get() {
    return std::get_if<T>(&payload);
  }

  friend bool operator==(const WorkerEvent&, const WorkerEvent&) = default;
};

using WorkerSender = Sender<WorkerEvent>;
using WorkerReceiver = Receiver<WorkerEvent>;

}  // namespace quelmira
