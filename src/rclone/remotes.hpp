#pragma once
// Operations on rclone's remotes: list, delete, test, quota, and creation of
// a Google Drive remote. rclone's own configuration file is only ever
// touched through rclone commands.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/model.hpp"
#include "rclone/process.hpp"
#include "rclone/events.hpp"

namespace quelmira {

// Connection state of a listed remote: not tested until a test answers.
struct RemoteStatus {
  enum class Kind { Untested, Testing, Connected, Failed };
  Kind kind = Kind::Untested;
  std::string message;  // Failed only: the plain sentence
  std::string detail;   // Failed only: rclone's own text

  static RemoteStatus untested() { return {}; }
  static RemoteStatus testing() { return {Kind::Testing, {}, {}}; }
  static RemoteStatus connected() { return {Kind::Connected, {}, {}}; }
  static RemoteStatus failed(std::string message, std::string detail = {}) {
    return {Kind::Failed, std::move(message), std::move(detail)};
  }
  friend bool operator==(const RemoteStatus&, const RemoteStatus&) = default;
};

// What a run must know of the remote it writes to, following the remotes
// that a wrapper (crypt, alias, chunker, compress, hasher, union, combine)
// stands on.
struct RemoteTraits {
  // A backend of a provider with published request-rate limits (Google
  // Drive and Photos, Dropbox, OneDrive, Box, ShareFile, pCloud, Yandex
  // Disk, Zoho WorkDrive, HiDrive): only such a run gets --tpslimit.
  bool rate_limited = false;
  // A crypt remote somewhere in the chain: verified with cryptcheck.
  bool crypt = false;
  // Every backend in the chain can move or copy a file on the server, as
  // --backup-dir needs (Google Photos, Sia, NetStorage and plain HTTP
  // cannot).
  bool moves_files = true;
  friend bool operator==(const RemoteTraits&, const RemoteTraits&) = default;
};
struct RemoteInfo {
  std::string name;  // without the colon
  RemoteKind kind;
  std::optional<std::string> total_text;  // formatSize texts, once a quota query succeeded
  std::optional<std::string> used_text;
  std::optional<std::string> free_text;
  RemoteStatus status;
  RemoteTraits traits;
  // The last quota query ended without figures (a backend such as memory or
  // alias has none to give, or the query failed).
  bool quota_unavailable = false;
  // ... because the query itself failed (the connection, not the backend).
  bool quota_query_failed = false;

  friend bool operator==(const RemoteInfo&, const RemoteInfo&) = default;
};

// What the start-up look-up found: the rclone program (none when it was not
// found) and its configured remotes.
struct RcloneProbe {
  std::optional<RcloneInfo> rclone;
  std::vector<RemoteInfo> remotes;
};
// Synchronous: `locateRclone`, then `listRemotes` when it was found.
RcloneProbe probeRclone();
// The same on a worker thread, posting its one result on `out`.
void startRcloneProbe(Sender<RcloneProbe> out, RepaintHandle repaint);

// Synchronous. `config dump`, sorted by name bytes; falls back to
// `listremotes` (all of kind Drive, output order); empty when both fail.
std::vector<RemoteInfo> listRemotes(const std::string& rclone_path);

// A fresh listing laid over what was known: each remote still configured
// keeps its last known state and quota; a new one is not tested.
std::vector<RemoteInfo> mergeListing(std::vector<RemoteInfo> listed, const std::vector<RemoteInfo>& known);

// A listing made on a worker; `serial` tells the latest asked from older
// ones.
struct RemoteListing {
  std::uint64_t serial = 0;
  std::vector<RemoteInfo> remotes;
};
void startRemoteListing(const std::string& rclone_path, std::uint64_t serial, Sender<RemoteListing> out,
                        RepaintHandle repaint);

// Readers of rclone's output, already decoded as UTF-8.
// `config dump`: one entry per remote, sorted by name bytes; nullopt when the
// text is not an object of objects.
std::optional<std::vector<RemoteInfo>> remotesFromDump(std::string_view dump);
// `listremotes`: one entry of kind Drive per non-blank line, in output order,
// trailing colons removed.
std::vector<RemoteInfo> remotesFromListing(std::string_view listing);
// `about --json`: the quota texts, or nullopt unless "total", "used" and
// "free" all hold non-negative integers.
std::optional<WorkerEvent::QuotaFetched> quotaFromAbout(const std::string& name, std::string_view about);

// Whether rclone backend `type` is one of the rate-limited ones above.
bool isRateLimitedType(std::string_view type);
// The traits of `remote_name` as `config dump` describes it; none (all
// false) for a remote the dump does not hold.
RemoteTraits remoteTraitsFromDump(std::string_view dump, std::string_view remote_name);
// Synchronous: `config dump`, then remoteTraitsFromDump.
RemoteTraits lookupRemoteTraits(const std::string& rclone_path, std::string_view remote_name);

// Synchronous. `config delete <name>`; true when rclone reported success.
bool deleteRemote(const std::string& rclone_path, const std::string& name);
// The same with what to tell the user, and on a worker (RemoteDeleted).
WorkerEvent::RemoteDeleted removeRemote(const std::string& rclone_path, const std::string& name);
void startRemoteDeletion(const std::string& rclone_path, const std::string& name, WorkerSender events,
                         RepaintHandle repaint);

// Worker launchers: each runs on a worker thread and posts its event on
// `events` followed by `repaint`. Connection tests and quota queries wait
// their turn: at most two of them run at a time, in the order asked.
void testRemote(const std::string& rclone_path, const std::string& name, WorkerSender events,
                RepaintHandle repaint);
// Posts QuotaUnavailable when the quota cannot be read.
void fetchQuota(const std::string& rclone_path, const std::string& name, WorkerSender events,
                RepaintHandle repaint);
void createDriveRemote(const std::string& rclone_path, const std::string& name,
                       const std::string& client_id, const std::string& client_secret,
                       WorkerSender events, RepaintHandle repaint);

// The address rclone asks the user to open while it waits for Google's
// answer ("... go to the following link: http://127.0.0.1:53682/auth?..."),
// found in its output so far; none before it is printed.
std::optional<std::string> authorizationAddress(std::string_view output);
// Whether an address may be handed to the desktop to open: http or https on
// 127.0.0.1 or localhost (rclone's own server), or https on
// accounts.google.com.
bool isOpenableAuthorizationAddress(std::string_view address);

// A running creation's entry in the process registry; cancelling it ends
// that rclone (the creation then fails with "Conexão cancelada. ...").
std::string remoteCreationKey(const std::string& name);
bool cancelRemoteCreation(const std::string& name);

// `text` with every occurrence of `secret` replaced by asterisks.
std::string concealSecret(std::string text, std::string_view secret);

// What a failed connection test says: the catalogue's `sentence`, after
// the remote's name unless the sentence already names it.
std::string remoteTestFailure(const std::string& name, const std::string& sentence);

// The worker bodies, run on the calling thread.
WorkerEvent::RemoteTested checkRemoteConnection(const std::string& rclone_path,
                                                const std::string& name);
std::optional<WorkerEvent::QuotaFetched> queryRemoteQuota(const std::string& rclone_path,
                                                          const std::string& name);
// Refuses a name `config dump` already holds (that remote is never
// touched); otherwise runs `config create`, telling `on_address` the
// authorization address once rclone prints it, and removes the section the
// attempt wrote when it does not end with success. rclone waits for the
// browser's answer for ever: after `time_limit` the attempt ends as timed
// out.
WorkerEvent::RemoteCreated authorizeDriveRemote(const std::string& rclone_path,
                                                const std::string& name,
                                                const std::string& client_id,
                                                const std::string& client_secret,
                                                const std::function<void(std::string)>& on_address = {},
                                                std::chrono::milliseconds time_limit = std::chrono::minutes(10));

}  // namespace quelmira
