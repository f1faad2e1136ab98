#include "rclone/remotes.hpp"

#include <algorithm>
#include <deque>
#include <functional>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "rclone/process.hpp"
#include "rclone/process_registry.hpp"

namespace quelmira {

bool isRateLimitedType(std::string_view type) {
  static constexpr std::string_view kTypes[] = {"drive", "gphotos",  "dropbox", "onedrive", "box",
                                                "sharefile", "pcloud", "yandex",  "zoho",     "hidrive"};
  return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

namespace {

// The remote names a wrapper's setting refers to: "name:path" gives name; a
// local path (no colon) or an on-the-fly ":type,...:" remote gives none.
void referencedRemotes(std::string_view value, std::vector<std::string>& out) {
  // union and combine list several, separated by blanks ("dir=remote:path"
  // for combine).
  std::size_t at = 0;
  while (at < value.size()) {
    const std::size_t end = std::min(value.find(' ', at), value.size());
    std::string_view item = value.substr(at, end - at);
    at = end + 1;
    if (const auto eq = item.find('='); eq != std::string_view::npos && item.find(':') > eq) item.remove_prefix(eq + 1);
    const auto colon = item.find(':');
    if (colon == std::string_view::npos || colon == 0) continue;
    out.emplace_back(item.substr(0, colon));
  }
}

RemoteTraits traitsIn(const nlohmann::json& parsed, std::string_view remote_name) {
  RemoteTraits traits;
  std::vector<std::string> pending{std::string(remote_name)};
  std::vector<std::string> seen;
  while (!pending.empty()) {
    const std::string name = std::move(pending.back());
    pending.pop_back();
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;  // a loop of wrappers
    seen.push_back(name);
    const auto it = parsed.find(name);
    if (it == parsed.end() || !it->is_object()) continue;
    const auto type_at = it->find("type");
    const std::string type = type_at != it->end() && type_at->is_string() ? type_at->get<std::string>() : "";
    if (isRateLimitedType(type)) traits.rate_limited = true;
    if (type == "crypt") traits.crypt = true;
    for (const char* key : {"remote", "upstreams"}) {
      if (auto v = it->find(key); v != it->end() && v->is_string()) referencedRemotes(v->get<std::string>(), pending);
    }
  }
  return traits;
}

}  // namespace

std::optional<std::vector<RemoteInfo>> remotesFromDump(std::string_view dump) {
  const auto parsed = nlohmann::json::parse(dump, nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  std::vector<RemoteInfo> remotes;
  for (const auto& [name, settings] : parsed.items()) {
    if (!settings.is_object()) return std::nullopt;
    // Only the type is read; the dump also holds tokens and secrets.
    std::string type = "unknown";
    if (auto it = settings.find("type"); it != settings.end() && it->is_string()) {
      type = it->get<std::string>();
    }
    RemoteInfo info;
    info.name = name;
    info.kind = remoteKindFromType(type);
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
  if (!parsed.is_object()) return {};
  return traitsIn(parsed, remote_name);
}

RemoteTraits lookupRemoteTraits(const std::string& rclone_path, std::string_view remote_name) {
  const CommandResult dump = runCommand(rclone_path, {"config", "dump"});
  if (!dump.succeeded()) return {};
  return remoteTraitsFromDump(decodeUtf8Lossy(dump.stdout_bytes), remote_name);
}

std::vector<RemoteInfo> listRemotes(const std::string& rclone_path) {
  const CommandResult dump = runCommand(rclone_path, {"config", "dump"});
  if (dump.succeeded()) {
    if (auto remotes = remotesFromDump(decodeUtf8Lossy(dump.stdout_bytes))) return *remotes;
  }
  const CommandResult listed = runCommand(rclone_path, {"listremotes"});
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
    info.kind = RemoteKind::drive();
    remotes.push_back(std::move(info));
  }
  return remotes;
}

bool deleteRemote(const std::string& rclone_path, const std::string& name) {
  return runCommand(rclone_path, {"config", "delete", name}).succeeded();
}

WorkerEvent::RemoteTested checkRemoteConnection(const std::string& rclone_path,
                                                const std::string& name) {
  const CommandResult result =
      runCommand(rclone_path, {"lsd", name + ":", "--contimeout=5s", "--timeout=10s"});
  if (!result.started()) {
    return {name, false, fmt::format("Erro ao executar rclone: {}", *result.start_error)};
  }
  if (result.status.success()) {
    return {name, true, fmt::format("Conexão com '{}' estabelecida com sucesso!", name)};
  }
  const std::string err = decodeUtf8Lossy(result.stderr_bytes);
  const std::string_view trimmed = trimBlank(err);
  if (trimmed.empty()) {
    return {name, false,
            fmt::format("Falha ao conectar no remoto '{}'. Verifique as credenciais.", name)};
  }
  const auto lines = splitLines(trimmed);
  std::string message(lines.at(0));
  if (lines.size() > 1) message = fmt::format("{} - {}", lines[0], lines[1]);
  return {name, false, std::move(message)};
}

std::optional<WorkerEvent::QuotaFetched> queryRemoteQuota(const std::string& rclone_path,
                                                          const std::string& name) {
  const CommandResult result = runCommand(rclone_path, {"about", name + ":", "--json", "--timeout=8s"});
  if (!result.succeeded()) return std::nullopt;
  return quotaFromAbout(name, decodeUtf8Lossy(result.stdout_bytes));
}

std::optional<WorkerEvent::QuotaFetched> quotaFromAbout(const std::string& name, std::string_view text) {
  const auto about = nlohmann::json::parse(text, nullptr, false);
  if (!about.is_object()) return std::nullopt;
  auto value = [&](const char* key) -> std::optional<std::uint64_t> {
    auto it = about.find(key);
    if (it == about.end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<std::uint64_t>();
  };
  const auto total = value("total");
  const auto used = value("used");
  const auto free = value("free");
  if (!total || !used || !free) return std::nullopt;
  return WorkerEvent::QuotaFetched{name, formatSize(*used), formatSize(*total), formatSize(*free)};
}

std::string remoteCreationKey(const std::string& name) { return "oauth:" + name; }

bool cancelRemoteCreation(const std::string& name) {
  return ProcessRegistry::global().cancelJob(remoteCreationKey(name));
}

std::string concealSecret(std::string text, std::string_view secret) {
  if (secret.empty()) return text;
  for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 1)) {
    text.replace(at, secret.size(), "********");
  }
  return text;
}

WorkerEvent::RemoteCreated authorizeDriveRemote(const std::string& rclone_path,
                                                const std::string& name,
                                                const std::string& client_id,
                                                const std::string& client_secret) {
  bool cancelled = false;
  const CommandResult result = runRegisteredCommand(
      rclone_path,
      {"config", "create", name, "drive", "client_id", client_id, "client_secret", client_secret, "scope",
       "drive", "config_is_local=true"},
      ProcessRegistry::global(), remoteCreationKey(name), cancelled);
  if (!result.started()) {
    return {false, fmt::format("Não foi possível iniciar o comando rclone: {}", *result.start_error)};
  }
  if (result.status.success()) {
    return {true, fmt::format("Remoto Google Drive '{}' autenticado e configurado com sucesso!", name)};
  }
  if (cancelled) return {false, "Falha na autorização OAuth."};
  // rclone's own lines may repeat its arguments; the secret never leaves.
  const std::string text = fmt::format("{}\n{}", decodeUtf8Lossy(result.stderr_bytes),
                                       decodeUtf8Lossy(result.stdout_bytes));
  for (std::string_view line : splitLines(text)) {
    if (!trimBlank(line).empty()) return {false, concealSecret(std::string(line), client_secret)};
  }
  return {false, "Falha na autorização OAuth."};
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
    static auto* queue = new ProbeQueue;
    return *queue;
  }
  void submit(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      if (running_ >= kMaxRunning) {
        waiting_.push_back(std::move(task));
        return;
      }
      ++running_;
    }
    spawnWorker([this, task = std::move(task)]() mutable { drainFrom(std::move(task)); });
  }

 private:
  void drainFrom(std::function<void()> task) {
    for (;;) {
      task();
      std::lock_guard lock(mutex_);
      if (waiting_.empty()) {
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
  probe.rclone = locateRclone();
  if (probe.rclone) probe.remotes = listRemotes(probe.rclone->path);
  return probe;
}

void startRcloneProbe(Sender<RcloneProbe> out, RepaintHandle repaint) {
  spawnWorker([out = std::move(out), repaint = std::move(repaint)] { out.post(probeRclone(), repaint); });
}

void testRemote(const std::string& rclone_path, const std::string& name, WorkerSender events,
                RepaintHandle repaint) {
  ProbeQueue::instance().submit([rclone_path, name, events = std::move(events), repaint = std::move(repaint)] {
    events.post(WorkerEvent{checkRemoteConnection(rclone_path, name)}, repaint);
  });
}

void fetchQuota(const std::string& rclone_path, const std::string& name, WorkerSender events,
                RepaintHandle repaint) {
  ProbeQueue::instance().submit([rclone_path, name, events = std::move(events), repaint = std::move(repaint)] {
    if (auto quota = queryRemoteQuota(rclone_path, name)) {
      events.post(WorkerEvent{std::move(*quota)}, repaint);
    } else {
      events.post(WorkerEvent{WorkerEvent::QuotaUnavailable{name}}, repaint);
    }
  });
}

void createDriveRemote(const std::string& rclone_path, const std::string& name,
                       const std::string& client_id, const std::string& client_secret,
                       WorkerSender events, RepaintHandle repaint) {
  spawnWorker([rclone_path, name, client_id, client_secret, events = std::move(events),
               repaint = std::move(repaint)] {
    events.post(WorkerEvent{authorizeDriveRemote(rclone_path, name, client_id, client_secret)},
                repaint);
  });
}

}  // namespace quelmira
