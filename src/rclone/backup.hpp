#pragma once
// Running one backup job with rclone copy or sync on a worker thread:
// its progress snapshots and result sent as rclone's log arrives (see
// output_parser.hpp, run_result.hpp), and the run's journal
// (run_journal.hpp) kept, from which a run cut short is put right.

#include <chrono>
#include <optional>
#include <string_view>

#include "rclone/backup_command.hpp"

namespace quelmira {

// rclone alone does not bound a run against a server that accepts
// connections and then never answers: every file in turn waits out its own
// time-outs and low-level retries, and --retries starts the whole run again.
// So the runner stops rclone itself once the run has made no progress for
// this long while rclone reports such a server (a network error) or waits
// on uploads whose bytes stand still (see BackupOutputParser::serverSilent):
// twice a reconnection's worth (connect time-out plus idle time-out), which
// lets rclone get over a dropped connection. With the defaults,
// 2 × (30 s + 1 min) = 3 minutes after the last progress. Unreadable values
// count as the defaults.
std::chrono::milliseconds serverSilenceLimit(std::string_view connect_timeout, std::string_view idle_timeout);
// An rclone duration of whole numbers with units ms, s, m, h ("1m30s");
// absent when it is not one.
std::optional<std::chrono::milliseconds> parseDuration(std::string_view text);

// The worker body: sends JobStarted, checks the source (a sync is refused
// by refuseSyncSource) and rclone, puts right what an earlier run of the
// job left cut short (its journal), writes this run's journal, then
// JobProgress snapshots while rclone's log arrives (one per batch of
// lines, carrying those lines and the state after the last of them;
// nothing for blank or skipped lines), and exactly one JobFinished. After
// an end that was not clean the files the run touched are put right
// (repairCutFiles), after a clean one its safety folder goes; the journal
// is removed once nothing is left to do. Start it with spawnWorker; it
// registers its rclone process in ProcessRegistry::global() so that
// cancelJob can stop it (a stop first waits, briefly, for rclone's next
// statistics, so that the journal names the file it had just begun).
void runBackup(BackupRequest request);

}  // namespace quelmira
