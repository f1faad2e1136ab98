/*
 * Runs rclone commands, parses what they print and turns the outcome into remote lists, traits and
 * events with Portuguese sentences for the user. The synchronous bodies start rclone, look at
 * whether it started, then at its exit status, and only then hand the decoded output to parsers
 * that work on text alone. The launchers near the end wrap those bodies in worker threads and post
 * the results. Connection tests and quota queries share one queue, while listing, deletion and
 * creation each get a worker of their own. Creation also registers its process under a key made
 * from the remote's name, through which both a cancel and its own timer end it.
 */
#include "rclone/remotes.hpp"
#include "rclone/rclone_cache.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "rclone/error_catalogue.hpp"
#include "rclone/process.hpp"
#include "rclone/process_registry.hpp"
#include "rclone/text_lines.hpp"
#include "model/text_format.hpp"

namespace quelmira {

bool isRateLimitedType(std::string_view type) {
  static constexpr std::string_view kTypes[] = {"drive", "gphotos",  "dropbox", "onedrive", "box",
                                                "sharefile", "pcloud", "yandex",  "zoho",     "hidrive"};
  // The match is exact and case-sensitive, so a type that is not in the list counts as not rate
  // limited.
  return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

namespace {

// The remote names a wrapper's setting refers to: "name:path" gives name; a
// local path (no colon) or an on-the-fly ":type,...:" remote gives none.
void referencedRemotes(std::string_view value, std::vector<std::string>& out) {
  // union and combine list several, separated by blanks ("dir=remote:path"
  // for combine).
  std::size_t at = 0;
  // A search that finds no blank gives npos, which min cuts to the size; the next start then lies
  // past the end and stops the loop. Two blanks in a row give an empty item, which has no colon
  // and is skipped.
  while (at < value.size()) {
    const std::size_t end = std::min(value.find(' ', at), value.size());
    std::string_view item = value.substr(at, end - at);
    at = end + 1;
    // Only an equals sign before the first colon marks a combine entry: "docs=gd:work" becomes
    // "gd:work" and yields "gd", while "gd:a=b" stays whole because its colon comes first.
    if (const auto eq = item.find('='); eq != std::string_view::npos && item.find(':') > eq) item.remove_prefix(eq + 1);
    const auto colon = item.find(':');
    if (colon == std::string_view::npos || colon == 0) continue;
    out.emplace_back(item.substr(0, colon));
  }
}

// Walks the chain of wrappers with a work list: each name taken off it adds its own type's traits
// and pushes the remotes it refers to. A flag is only ever moved away from its default, so the
// order of the visits does not matter. For a crypt remote "sec" whose setting is "gd:enc", with
// "gd" of type drive, the walk visits "sec", then "gd", and ends with both crypt and rate_limited
// set.
RemoteTraits traitsIn(const nlohmann::json& parsed, std::string_view remote_name) {
  RemoteTraits traits;
  std::vector<std::string> pending{std::string(remote_name)};
  std::vector<std::string> seen;
  while (!pending.empty()) {
    // The name is moved out before pop_back destroys its element; a reference into the vector
    // would dangle once more names are pushed.
    const std::string name = std::move(pending.back());
    pending.pop_back();
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;  // a loop of wrappers
    seen.push_back(name);
    const auto it = parsed.find(name);
    // A wrapper may name a remote that the configuration does not hold; it adds nothing and the
    // walk goes on.
    if (it == parsed.end() || !it->is_object()) continue;
    const auto type_at = it->find("type");
    const std::string type = type_at != it->end() && type_at->is_string() ? type_at->get<std::string>() : "";
    if (isRateLimitedType(type)) traits.rate_limited = true;
    if (type == "crypt") traits.crypt = true;
    if (type == "googlephotos" || type == "sia" || type == "netstorage" || type == "http") traits.moves_files = false;
    // Wrappers over one remote name it under "remote", those over several under "upstreams"; both
    // go through the same splitting.
    for (const char* key : {"remote", "upstreams"}) {
      if (auto v = it->find(key); v != it->end() && v->is_string()) referencedRemotes(v->get<std::string>(), pending);
    }
  }
  return traits;
}

}  // namespace

std::optional<std::vector<RemoteInfo>> remotesFromDump(std::string_view dump) {
  // With exceptions turned off, broken text gives a discarded value, which is not an object and so
  // fails the next test.
  const auto parsed = nlohmann::json::parse(dump, nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  std::vector<RemoteInfo> remotes;
  for (const auto& [name, settings] : parsed.items()) {
    // One entry that is not an object rejects the whole dump, so that listRemotes falls back to
    // the plain listing instead of showing part of the remotes. An empty object is valid and gives
    // an empty list.
    if (!settings.is_object()) return std::nullopt;
    // Only the type is read; the dump also holds tokens and secrets.
    std::string type = "unknown";
    if (auto it = settings.find("type"); it != settings.end() && it->is_string()) {
      type = it->get<std::string>();
    }
    RemoteInfo info;
    info.name = name;
    info.kind = remoteKindFromType(type);
    // Needs the whole dump and not just this entry, since a wrapper's traits come from the remotes
    // beneath it.
    info.traits = traitsIn(parsed, name);
    remotes.push_back(std::move(info));
  }
  std::stable_sort(remotes.begin(), remotes.end(), [](const RemoteInfo& a, const RemoteInfo& b) {
    return a.name < b.name;  // byte order
  });
  return remotes;
}

RemoteTraits remoteTraitsFromDump(std::string_view dump, std::string_view remote_name) {
  const auto parsed = nlohmann::json::parse(dump, nullptr, false);
  // Unreadable text gives the default traits: not rate limited, not crypt, and moves_files still
  // true.
  if (!parsed.is_object()) return {};
  return traitsIn(parsed, remote_name);
}

RemoteTraits lookupRemoteTraits(const std::string& rclone_path, std::string_view remote_name) {
  const CommandResult dump = runRclone(rclone_path, {"config", "dump"});
  // A failed dump is not reported; the caller gets the same default traits as for an unknown
  // remote.
  if (!dump.succeeded()) return {};
  return remoteTraitsFromDump(decodeUtf8Lossy(dump.stdout_bytes), remote_name);
}

std::vector<RemoteInfo> listRemotes(const std::string& rclone_path) {
  const CommandResult dump = runRclone(rclone_path, {"config", "dump"});
  if (dump.succeeded()) {
    // An empty but readable configuration also returns here, as an optional holding an empty
    // vector; only a nullopt goes on to the second command.
    if (auto remotes = remotesFromDump(decodeUtf8Lossy(dump.stdout_bytes))) return *remotes;
  }
  const CommandResult listed = runRclone(rclone_path, {"listremotes"});
  if (!listed.succeeded()) return {};
  return remotesFromListing(decodeUtf8Lossy(listed.stdout_bytes));
}

std::vector<RemoteInfo> remotesFromListing(std::string_view listing) {
  std::vector<RemoteInfo> remotes;
  for (std::string_view line : splitLines(listing)) {
    line = trimBlank(line);
    while (!line.empty() && line.back() == ':') line.remove_suffix(1);
    if (line.empty()) continue;
    RemoteInfo info;
    info.name = std::string(line);
    // The listing prints names without types, so the kind is assumed and the traits keep their
    // defaults.
    info.kind = RemoteKind::drive();
    remotes.push_back(std::move(info));
  }
  return remotes;
}

std::vector<RemoteInfo> mergeListing(std::vector<RemoteInfo> listed, const std::vector<RemoteInfo>& known) {
  // The fresh listing decides which remotes exist, their order, kind and traits; only the state
  // learned by tests and quota queries is carried over. A new field of that sort in RemoteInfo has
  // to be copied here too, or each refresh resets it.
  for (RemoteInfo& r : listed) {
    const auto it = std::find_if(known.begin(), known.end(), [&](const RemoteInfo& k) { return k.name == r.name; });
    if (it == known.end()) continue;
    r.status = it->status;
    r.total_text = it->total_text;
    r.used_text = it->used_text;
    r.free_text = it->free_text;
    r.quota_unavailable = it->quota_unavailable;
    r.quota_query_failed = it->quota_query_failed;
  }
  return listed;
}

bool deleteRemote(const std::string& rclone_path, const std::string& name) {
  return removeRemote(rclone_path, name).success;
}

namespace {

// rclone's error lines, without their log date: the first two non-blank
// ones joined, the secret `conceal` hidden.
std::string rcloneText(const CommandResult& result, std::string_view conceal = {}) {
  // These are views into `text`, so `text` must outlive them; the result is built as a string of
  // its own before both go away.
  std::vector<std::string_view> lines;
  // Standard error comes first, so its lines take the two places before anything from standard
  // output does.
  const std::string text = decodeUtf8Lossy(result.stderr_bytes) + "\n" + decodeUtf8Lossy(result.stdout_bytes);
  for (std::string_view line : splitLines(text)) {
    line = trimBlank(withoutLogDate(trimBlank(line)));
    // The loop runs on after two lines but keeps no more: "a", blank, "b", "c" gives "a - b".
    if (!line.empty() && lines.size() < 2) lines.push_back(line);
  }
  std::string joined = lines.empty() ? std::string() : std::string(lines[0]);
  if (lines.size() > 1) joined = fmt::format("{} - {}", lines[0], lines[1]);
  return concealSecret(std::move(joined), conceal);
}

}  // namespace

WorkerEvent::RemoteDeleted removeRemote(const std::string& rclone_path, const std::string& name) {
  const CommandResult result = runRclone(rclone_path, {"config", "delete", name});
  // start_error is read only on this branch, where the process did not start; a process that ran
  // and failed is told apart below by its status.
  if (!result.started()) {
    return {name, false, fmt::format("O remoto '{}' não foi excluído: o rclone não pôde ser executado.", name),
            *result.start_error};
  }
  if (!result.status.success()) {
    return {name, false, fmt::format("O rclone não conseguiu excluir o remoto '{}'; ele continua no rclone.conf.", name),
            rcloneText(result)};
  }
  return {name, true, fmt::format("Remoto '{}' excluído do rclone.conf.", name), {}};
}

std::string remoteTestFailure(const std::string& name, const std::string& sentence) {
  // The quotes are part of the search, so a remote named "a" is not taken as mentioned just
  // because the sentence contains that letter.
  if (sentence.find(fmt::format("'{}'", name)) != std::string::npos) return sentence;
  return fmt::format("Falha ao conectar com '{}': {}", name, sentence);
}

WorkerEvent::RemoteTested checkRemoteConnection(const std::string& rclone_path,
                                                const std::string& name) {
  // The colon after the name makes rclone list the remote's root rather than a local directory.
  // The two limits bound connecting to 5 s and an idle connection to 10 s.
  const CommandResult result =
      runRclone(rclone_path, {"lsd", name + ":", "--contimeout=5s", "--timeout=10s"});
  if (!result.started()) {
    return {name, false, fmt::format("Erro ao executar rclone: {}", *result.start_error), {}};
  }
  if (result.status.success()) {
    return {name, true, fmt::format("Conexão com '{}' estabelecida com sucesso!", name), {}};
  }
  const std::string err = decodeUtf8Lossy(result.stderr_bytes);
  // A view into `err`, which therefore has to stay a named variable until the sentence is made.
  const std::string_view trimmed = trimBlank(err);
  if (trimmed.empty()) {
    return {name, false, fmt::format("Falha ao conectar no remoto '{}'. Verifique as credenciais.", name), {}};
  }
  // The catalogue's sentence, after the remote's name (a banner about one
  // remote among several must say which); rclone's own lines stay beside it.
  return {name, false, remoteTestFailure(name, explainRcloneError(trimmed, name)), rcloneText(result)};
}

namespace {

// QuotaFetched, or QuotaUnavailable telling a failed query from a backend
// without figures.
WorkerEvent quotaEvent(const std::string& rclone_path, const std::string& name) {
  const CommandResult result = runRclone(rclone_path, {"about", name + ":", "--json", "--timeout=8s"});
  if (!result.succeeded()) {
    // A backend without the figures says so; anything else is a failed
    // connection, not the backend's doing.
    const bool unsupported = decodeUtf8Lossy(result.stderr_bytes).find("doesn't support about") != std::string::npos;
    // The flag says that the query itself failed: true for a connection error, false when the
    // backend has no figures to give.
    return {WorkerEvent::QuotaUnavailable{name, !unsupported}};
  }
  // A successful command can still lack one of the three figures; that counts as a backend without
  // figures, not as a failed query.
  if (auto quota = quotaFromAbout(name, decodeUtf8Lossy(result.stdout_bytes))) return {std::move(*quota)};
  return {WorkerEvent::QuotaUnavailable{name, false}};
}

}  // namespace

std::optional<WorkerEvent::QuotaFetched> queryRemoteQuota(const std::string& rclone_path,
                                                          const std::string& name) {
  WorkerEvent event = quotaEvent(rclone_path, name);
  // Both kinds of QuotaUnavailable become nullopt here; a caller that must tell them apart needs
  // the event.
  if (auto* quota = event.get<WorkerEvent::QuotaFetched>()) return std::move(*quota);
  return std::nullopt;
}

std::optional<WorkerEvent::QuotaFetched> quotaFromAbout(const std::string& name, std::string_view text) {
  const auto about = nlohmann::json::parse(text, nullptr, false);
  if (!about.is_object()) return std::nullopt;
  auto value = [&](const char* key) -> std::optional<std::uint64_t> {
    auto it = about.find(key);
    // The parser stores non-negative integers as unsigned, so this refuses negative numbers,
    // fractions and strings as well as null.
    if (it == about.end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<std::uint64_t>();
  };
  const auto total = value("total");
  const auto used = value("used");
  const auto free = value("free");
  // All three are required: a reply with "total" and "used" but no "free" gives nullopt, and the
  // missing figure is not computed from the others.
  if (!total || !used || !free) return std::nullopt;
  // The fields go in as used, total, free, which is not the order in which they were read above.
  return WorkerEvent::QuotaFetched{name, formatSize(*used), formatSize(*total), formatSize(*free)};
}

// Registration in authorizeDriveRemote and cancelRemoteCreation must build the same key, so both
// go through here.
std::string remoteCreationKey(const std::string& name) { return "oauth:" + name; }

bool cancelRemoteCreation(const std::string& name) {
  return ProcessRegistry::global().cancelJob(remoteCreationKey(name));
}

std::string concealSecret(std::string text, std::string_view secret) {
  // An empty search text matches at every position, so without this return the loop would insert
  // asterisks all through the text.
  if (secret.empty()) return text;
  for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 1)) {
    text.replace(at, secret.size(), "********");
  }
  return text;
}

std::optional<std::string> authorizationAddress(std::string_view output) {
  for (std::string_view line : splitLines(output)) {
    // rclone also names its redirect address ("Make sure your Redirect URL
    // is set to ..."); the one to open is on the "link" line, with /auth.
    const auto at = line.find("http");
    if (at == std::string_view::npos) continue;
    std::string_view address = line.substr(at);
    // Cuts at the first blank, quote or angle bracket, so that text after the address on the same
    // line is not taken with it; without one, the rest of the line is kept.
    address = address.substr(0, address.find_first_of(" \t\"'<>"));
    if (line.find("link") != std::string_view::npos || address.find("/auth") != std::string_view::npos) {
      // An address that is refused does not end the search; later lines are still tried.
      if (isOpenableAuthorizationAddress(address)) return std::string(address);
    }
  }
  return std::nullopt;
}

bool isOpenableAuthorizationAddress(std::string_view address) {
  std::string_view rest;
  bool https = false;
  if (address.starts_with("https://")) {
    rest = address.substr(8);
    https = true;
  } else if (address.starts_with("http://")) {
    rest = address.substr(7);
  } else {
    return false;
  }
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // This has to come before the cut at the colon: from "localhost:80@other" that cut would read
  // "localhost", while a browser would go to "other".
  if (authority.find_first_of("@ ") != std::string_view::npos) return false;  // no user part
  const std::string_view host = authority.substr(0, authority.find(':'));
  if (host == "127.0.0.1" || host == "localhost") return true;
  // The whole host is compared, so a longer name that merely begins or ends with this one is
  // refused, and so is plain http.
  return https && host == "accounts.google.com";
}

WorkerEvent::RemoteCreated authorizeDriveRemote(const std::string& rclone_path,
                                                const std::string& name,
                                                const std::string& client_id,
                                                const std::string& client_secret,
                                                const std::function<void(std::string)>& on_address,
                                                std::chrono::milliseconds time_limit) {
  // Only a name rclone.conf does not hold yet: an attempt that fails takes
  // its section away again, and must never take someone's remote with it.
  const CommandResult dump = runRclone(rclone_path, {"config", "dump"});
  if (!dump.started()) {
    return {false, fmt::format("Não foi possível iniciar o comando rclone: {}", *dump.start_error), {}};
  }
  // A dump that failed and one that cannot be read both give nullopt. Creation then stops, because
  // without the list nothing shows that the name is free and the clean-up further down deletes by
  // name.
  const auto listed = dump.status.success() ? remotesFromDump(decodeUtf8Lossy(dump.stdout_bytes)) : std::nullopt;
  if (!listed) {
    return {false, "Não foi possível ler o rclone.conf para conferir o nome do remoto; nada foi criado.",
            rcloneText(dump)};
  }
  if (std::any_of(listed->begin(), listed->end(), [&](const RemoteInfo& r) { return r.name == name; })) {
    return {false,
            fmt::format("Já existe um remoto chamado '{}' no rclone.conf. Escolha outro nome; o remoto existente "
                        "não foi alterado.",
                        name),
            {}};
  }
  bool cancelled = false;
  bool address_told = false;
  const OutputWatch watch = [&](std::string_view out, std::string_view err) {
    // The watch can be called again as more output arrives; the flag makes sure that on_address
    // hears of the address once.
    if (address_told || !on_address) return;
    auto address = authorizationAddress(err);
    if (!address) address = authorizationAddress(out);
    if (!address) return;
    address_told = true;
    on_address(std::move(*address));
  };
  // Ends the wait when the time is up.
  std::mutex mutex;
  std::condition_variable ended;
  bool finished = false;
  bool timed_out = false;
  // The timer sleeps until the run ends or the limit passes. Waiting on a predicate covers both a
  // spurious wake-up and a run that ended before the wait began.
  std::thread timer([&] {
    std::unique_lock lock(mutex);
    if (ended.wait_for(lock, time_limit, [&] { return finished; })) return;
    timed_out = true;
    // Unlocked before the cancel, so that the main thread is not held at the mutex while the
    // registry does its work.
    lock.unlock();
    cancelRemoteCreation(name);
  });
  const CommandResult result = runRegisteredCommand(
      rclone_path,
      {"config", "create", name, "drive", "client_id", client_id, "client_secret", client_secret, "scope",
       "drive", "config_is_local=true"},
      ProcessRegistry::global(), remoteCreationKey(name), cancelled, nullptr, watch);
  {
    // Setting the flag under the mutex keeps the timer from checking it and falling asleep between
    // the change and the notification.
    std::lock_guard lock(mutex);
    finished = true;
  }
  ended.notify_all();
  // Must come before any return: destroying a joinable thread ends the program. It also makes
  // reading timed_out without the lock correct from here on.
  timer.join();
  if (!result.started()) {
    return {false, fmt::format("Não foi possível iniciar o comando rclone: {}", *result.start_error), {}};
  }
  // Success is tested before timed_out, so a run that finished just as the limit passed still
  // counts as created and keeps its section.
  if (result.status.success()) {
    return {true, fmt::format("Remoto Google Drive '{}' autenticado e configurado com sucesso!", name), {}};
  }
  // rclone writes the section before it waits for the browser: a half-made
  // remote (no token) must not stay behind.
  runRclone(rclone_path, {"config", "delete", name});
  // Tested before `cancelled`, because the timer stops rclone through the same cancel as the user
  // does; the other order could report a time-out as a cancellation.
  if (timed_out) return {false, causeSentence(ErrorCause::AuthorizationTimedOut, name), {}};
  if (cancelled) return {false, "Conexão cancelada. Nada foi gravado no rclone.conf.", {}};
  // rclone's own lines may repeat its arguments; the secret never leaves.
  const std::string all = concealSecret(
      fmt::format("{}\n{}", decodeUtf8Lossy(result.stderr_bytes), decodeUtf8Lossy(result.stdout_bytes)), client_secret);
  std::string detail;
  for (std::string_view line : splitLines(all)) {
    line = trimBlank(withoutLogDate(trimBlank(line)));
    // Notices are passed over so that the detail shows the first line that can explain the
    // failure.
    if (line.empty() || line.starts_with("NOTICE:")) continue;
    detail = std::string(line);
    break;
  }
  // Classifies the whole concealed output, not just the line chosen as detail, since the telling
  // words may stand on another line.
  const ErrorCause cause = classifyAuthorizationError(all);
  if (cause == ErrorCause::Other) return {false, "Falha na autorização OAuth.", std::move(detail)};
  return {false, causeSentence(cause, name), std::move(detail)};
}

namespace {

// Remote probes start rclone processes that reach the network; a handful of
// remotes must not start a dozen of them at once, least of all while the
// window comes up. Kept for the life of the process (workers may still hold
// it while the program exits).
class ProbeQueue {
 public:
  static constexpr int kMaxRunning = 2;
  static ProbeQueue& instance() {
    // Allocated once and not deleted, so no destructor runs at exit while a worker may still use
    // the mutex.
    static auto* queue = new ProbeQueue;
    return *queue;
  }
  void submit(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      // With two tasks running, a third is queued and no thread is started for it; whichever
      // worker finishes first takes it over.
      if (running_ >= kMaxRunning) {
        waiting_.push_back(std::move(task));
        return;
      }
      // The place is counted under the lock, before the thread exists, so that two submits at once
      // cannot both take the last one.
      ++running_;
    }
    spawnWorker([this, task = std::move(task)]() mutable { drainFrom(std::move(task)); });
  }

 private:
  // A worker keeps its place while it moves from one task to the next, so running_ falls only when
  // it finds the queue empty. The lock is taken after the task has run and released at the end of
  // each round, so no task runs under it.
  void drainFrom(std::function<void()> task) {
    for (;;) {
      task();
      std::lock_guard lock(mutex_);
      if (waiting_.empty()) {
        // The empty check and the decrement share one lock with submit: a new task is either seen
        // here or finds the place already free, and cannot be left waiting with no worker to take
        // it.
        --running_;
        return;
      }
      task = std::move(waiting_.front());
      waiting_.pop_front();
    }
  }
  std::mutex mutex_;
  std::deque<std::function<void()>> waiting_;
  int running_ = 0;
};

}  // namespace

RcloneProbe probeRclone() {
  RcloneProbe probe;
  probe.rclone = cachedLocateRclone();
  // When rclone is not found the list stays empty, which looks the same as no remotes; the
  // `rclone` field tells the two apart.
  if (probe.rclone) probe.remotes = listRemotes(probe.rclone->path);
  return probe;
}

void startRcloneProbe(Sender<RcloneProbe> out, RepaintHandle repaint) {
  spawnWorker([out = std::move(out), repaint = std::move(repaint)] { out.post(probeRclone(), repaint); });
}

void testRemote(const std::string& rclone_path, const std::string& name, WorkerSender events,
                RepaintHandle repaint) {
  // The strings are captured by copy, since the task may wait in the queue long after the caller's
  // references are gone.
  ProbeQueue::instance().submit([rclone_path, name, events = std::move(events), repaint = std::move(repaint)] {
    events.post(WorkerEvent{checkRemoteConnection(rclone_path, name)}, repaint);
  });
}

void fetchQuota(const std::string& rclone_path, const std::string& name, WorkerSender events,
                RepaintHandle repaint) {
  ProbeQueue::instance().submit([rclone_path, name, events = std::move(events), repaint = std::move(repaint)] {
    events.post(quotaEvent(rclone_path, name), repaint);
  });
}

void createDriveRemote(const std::string& rclone_path, const std::string& name,
                       const std::string& client_id, const std::string& client_secret,
                       WorkerSender events, RepaintHandle repaint) {
  // Stays out of the probe queue: a creation can wait minutes for the browser and would hold one
  // of the two places all that time.
  spawnWorker([rclone_path, name, client_id, client_secret, events = std::move(events),
               repaint = std::move(repaint)] {
    // Captures by reference, which holds because authorizeDriveRemote runs to its end inside this
    // worker's function. The address event is posted while rclone still waits, ahead of the final
    // RemoteCreated.
    const auto tell = [&](std::string address) {
      events.post(WorkerEvent{WorkerEvent::RemoteAuthorizationAddress{name, std::move(address)}}, repaint);
    };
    events.post(WorkerEvent{authorizeDriveRemote(rclone_path, name, client_id, client_secret, tell)}, repaint);
  });
}

void startRemoteListing(const std::string& rclone_path, std::uint64_t serial, Sender<RemoteListing> out,
                        RepaintHandle repaint) {
  spawnWorker([rclone_path, serial, out = std::move(out), repaint = std::move(repaint)] {
    // The serial is passed through untouched, so the receiver can drop a listing that was
    // overtaken by a later request.
    out.post(RemoteListing{serial, listRemotes(rclone_path)}, repaint);
  });
}

void startRemoteDeletion(const std::string& rclone_path, const std::string& name, WorkerSender events,
                         RepaintHandle repaint) {
  spawnWorker([rclone_path, name, events = std::move(events), repaint = std::move(repaint)] {
    events.post(WorkerEvent{removeRemote(rclone_path, name)}, repaint);
  });
}

}  // namespace quelmira
