#pragma once
// Test fixtures of the updater: a throwaway certificate authority, loopback
// HTTPS servers that record what they receive, package archives and
// minisign key pairs.

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "model/channel.hpp"
#include "test_env.hpp"
#include "updater/update_types.hpp"
#include "updater/updater_config.hpp"

namespace quelmira::testing {

// An environment without release tokens, the mock switch or proxies, so a
// test sets only what it means to. Restored at the end.
struct CleanEnv : ScopedEnv {
  CleanEnv() {
    for (const char* name : {"QUELMIRA_UPDATE_TOKEN", "GITLAB_TOKEN", "QUELMIRA_MOCK_UPDATE", "http_proxy",
                             "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      unset(name);
  }
};

// Runs a command line made by the test itself; true on exit status 0.
bool runCommand(const std::string& command);

// A certificate authority made for this test process, and a server
// certificate it issued for 127.0.0.1 and 127.0.0.2. Made once.
struct TestPki {
  std::filesystem::path ca_cert;
  std::filesystem::path server_cert;
  std::filesystem::path server_key;
  std::string ca_pem;
  std::string other_ca_pem;  // an unrelated authority
  static const TestPki& get();
};

struct RecordedRequest {
  std::string path;
  std::optional<std::string> token;  // PRIVATE-TOKEN header, when sent
};

// An HTTPS server on a loopback address and a free port.
class TestServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  explicit TestServer(const std::string& host = "127.0.0.1");
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  std::string url(const std::string& path = "") const;
  void route(const std::string& path, Handler handler);
  void serve(const std::string& path, std::string body, const std::string& type = "application/octet-stream");
  std::vector<RecordedRequest> requests() const;
  // A route that promises 1 MiB, sends 64 KiB and closes the connection.
  void serveCutShort(const std::string& path);

 private:
  std::string host_;
  int port_ = 0;
  httplib::SSLServer server_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, Handler> routes_;
  std::vector<RecordedRequest> requests_;
};

// A config pointing at the test server and trusting the test authority,
// without the start check of the unpacked program (check_start).
UpdaterConfig testConfig(const TestServer& server, const std::filesystem::path& executable,
                         const std::filesystem::path& temp_dir, const std::string& public_key);

// Archive entries for test packages.
struct PackageEntry {
  enum class Kind { File, Folder, Symlink, Hardlink, Fifo, CharDevice };
  std::string name;
  std::string content;  // file content, or link target
  Kind kind = Kind::File;
  unsigned mode = 0644;
};
PackageEntry file(std::string name, std::string content, unsigned mode = 0755);
PackageEntry folder(std::string name);
PackageEntry symlink(std::string name, std::string target);
PackageEntry hardlink(std::string name, std::string target);
PackageEntry special(std::string name, PackageEntry::Kind kind);  // a FIFO, or a device like /dev/zero

enum class PackageFormat { TarGz, Zip };
void writePackage(const std::filesystem::path& path, PackageFormat format, const std::vector<PackageEntry>& entries);

// A minisign key pair in its own folder; signs files with the minisign tool.
class MinisignKey {
 public:
  MinisignKey();
  std::string publicKeyText() const;
  // The secret key file (no password), for tools that sign themselves.
  std::filesystem::path secretKeyPath() const { return dir_.path() / "key.sec"; }
  // The .minisig text for the file.
  // The .minisig text for the file; legacy signs the file itself rather
  // than its digest.
  std::string sign(const std::filesystem::path& file, const std::string& trusted_comment = "release",
                   bool legacy = false) const;

 private:
  TempDir dir_;
};

// A tmpfs of the given size mounted on a fresh folder for the life of the
// object: a disk that fills up. Needs root; otherwise reason() says why not.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(std::size_t bytes);
  ~SmallTmpfs();
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  bool mounted_ = false;
  std::string reason_;
};

// Lets server handlers that hold a request open (stalled or trickling
// servers) return: released when the object ends, before the server stops.
class HandlerRelease {
 public:
  ~HandlerRelease() { *released_ = true; }
  std::shared_ptr<std::atomic<bool>> flag() const { return released_; }

 private:
  std::shared_ptr<std::atomic<bool>> released_ = std::make_shared<std::atomic<bool>>(false);
};

// Waits up to a minute for the flag; for handlers that stall.
void waitForRelease(const std::atomic<bool>& released);

// A TCP port that takes connections into its backlog but never answers,
// so a client's TLS handshake never completes.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  std::string url(const std::string& path = "") const;

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Collects update events.
struct EventLog {
  Sender<UpdateEvent> sender;
  Receiver<UpdateEvent> receiver;
  std::shared_ptr<std::atomic<int>> repaints = std::make_shared<std::atomic<int>>(0);
  RepaintHandle repaint;
  EventLog();
  std::vector<UpdateEvent> drain() { return receiver.drain(); }
};

std::vector<DownloadProgress> progressEvents(const std::vector<UpdateEvent>& events);

// Collects events until one that is not progress arrives (at most ten
// seconds); everything received, in order.
std::vector<UpdateEvent> eventsUntilResult(EventLog& log);

}  // namespace quelmira::testing
