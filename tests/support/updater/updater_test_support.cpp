#include "updater/updater_test_support.hpp"

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

namespace quelmira::testing {

namespace fs = std::filesystem;

// The string reaches the shell as it is, so callers do their own quoting. Output is dropped, and
// only an exit status of 0 counts as success.
bool runCommand(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Both statics are made once, on the first call, and other threads wait until they are ready.
// `dir` comes first because the lambda writes into it, and it is destroyed after `pki`.
const TestPki& TestPki::get() {
  static TempDir dir;
  static const TestPki pki = [] {
    TestPki p;
    const std::string openssl = QUELMIRA_TEST_OPENSSL;
    auto at = [](const char* name) { return (dir.path() / name).string(); };
    // Clients compare an IP address with the subjectAltName entries, so a `TestServer` can use
    // either of these two hosts and no other.
    writeFile(dir / "server.ext",
              "subjectAltName=IP:127.0.0.1,IP:127.0.0.2\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    // One name gives two files: "ca" makes ca.key and ca.pem. The common names contain spaces,
    // hence the quotes in the command.
    auto make_ca = [&](const char* name, const char* common_name) {
      return runCommand(fmt::format(
          "{} req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout {}.key -out {}.pem "
          "-days 2 -subj '/CN={}' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign",
          openssl, at(name), at(name), common_name));
    };
    // The order matters, as the last command signs server.csr with the "ca" key made by the first.
    // The "other" CA signs nothing, so a client that trusts only that one must refuse the server.
    bool ok = make_ca("ca", "Quelmira Test CA") && make_ca("other", "Unrelated Test CA") &&
              runCommand(fmt::format("{} req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout {} "
                                     "-out {} -subj /CN=127.0.0.1",
                                     openssl, at("server.key"), at("server.csr"))) &&
              runCommand(fmt::format("{} x509 -req -in {} -CA {} -CAkey {} -CAcreateserial -out {} -days 2 "
                                     "-extfile {}",
                                     openssl, at("server.csr"), at("ca.pem"), at("ca.key"), at("server.pem"),
                                     at("server.ext")));
    if (!ok) throw std::runtime_error("could not create the test certificates");
    p.ca_cert = dir / "ca.pem";
    p.server_cert = dir / "server.pem";
    p.server_key = dir / "server.key";
    p.ca_pem = readFile(p.ca_cert);
    p.other_ca_pem = readFile(dir / "other.pem");
    return p;
  }();
  return pki;
}

TestServer::TestServer(const std::string& host)
    : host_(host),
      server_(TestPki::get().server_cert.c_str(), TestPki::get().server_key.c_str()) {
  // One handler takes every GET and looks the path up when the request arrives, so routes can be
  // added or replaced while the server runs.
  server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    Handler handler;
    {
      // The lock covers only the recording and the copy of the handler. Held during the call, it
      // would make a handler that waits block `requests()`, `route()` and other requests.
      std::lock_guard lock(mutex_);
      RecordedRequest recorded{request.path, std::nullopt};
      // The token stays nullopt without the header, which a test can tell from a header sent
      // empty.
      if (request.has_header("PRIVATE-TOKEN")) recorded.token = request.get_header_value("PRIVATE-TOKEN");
      // Recorded before the lookup, so requests answered with 404 show up in `requests()` too.
      requests_.push_back(recorded);
      auto it = routes_.find(request.path);
      if (it != routes_.end()) handler = it->second;
    }
    if (handler) handler(request, response);
    else response.status = 404;
  });
  // Binding before the thread starts means the system has already chosen the port when the
  // constructor returns, and `url()` can use it.
  port_ = server_.bind_to_any_port(host_);
  if (port_ <= 0) throw std::runtime_error("could not bind the test server to " + host_);
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // stop() only works once the accept loop runs; wait for it.
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// `stop()` makes the listening call return so that the thread can be joined. A handler still
// waiting holds this up, so release it before the server goes.
TestServer::~TestServer() {
  server_.stop();
  thread_.join();
}

std::string TestServer::url(const std::string& path) const { return fmt::format("https://{}:{}{}", host_, port_, path); }

// A second call for the same path replaces the first. The lock is needed because server threads
// read the map.
void TestServer::route(const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(handler);
}

// The handler owns the body and can serve it any number of times.
void TestServer::serve(const std::string& path, std::string body, const std::string& type) {
  route(path, [body = std::move(body), type](const httplib::Request&, httplib::Response& response) {
    response.set_content(body, type.c_str());
  });
}

// Returns a copy, as server threads may add requests while the test reads it.
std::vector<RecordedRequest> TestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Announces 1,048,576 bytes but sends 65,536. The second call comes with an offset of 65,536 and
// returns false, which ends the connection with one sixteenth of the body delivered.
void TestServer::serveCutShort(const std::string& path) {
  route(path, [](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(1024 * 1024, "application/octet-stream",
                                  [](size_t offset, size_t, httplib::DataSink& sink) {
                                    if (offset > 0) return false;
                                    static const std::string block(65536, 'x');
                                    return sink.write(block.data(), block.size());
                                  });
  });
}

// The API and the project pages share one server, so requests to either land in the same
// `requests()` list.
UpdaterConfig testConfig(const TestServer& server, const fs::path& executable, const fs::path& temp_dir,
                         const std::string& public_key) {
  UpdaterConfig config;
  config.api_base_url = server.url("/api/v4");
  config.project_id = "40";
  config.project_web_url = server.url("/quelmira/quelmira-backup-utility");
  config.ca_bundle_pem = TestPki::get().ca_pem;
  config.release_public_key = public_key;
  config.executable_path = executable;
  config.temp_dir = temp_dir;
  // Most test packages hold a stand-in file, not a program: the tests of
  // the start check turn it back on.
  config.check_start = false;
  return config;
}

PackageEntry file(std::string name, std::string content, unsigned mode) {
  return {std::move(name), std::move(content), PackageEntry::Kind::File, mode};
}
PackageEntry folder(std::string name) { return {std::move(name), {}, PackageEntry::Kind::Folder, 0755}; }
// For links `content` holds the target, which `writePackage()` stores as such and not as file
// data.
PackageEntry symlink(std::string name, std::string target) {
  return {std::move(name), std::move(target), PackageEntry::Kind::Symlink, 0777};
}
PackageEntry hardlink(std::string name, std::string target) {
  return {std::move(name), std::move(target), PackageEntry::Kind::Hardlink, 0644};
}
PackageEntry special(std::string name, PackageEntry::Kind kind) { return {std::move(name), {}, kind, 0666}; }

// Writes the entries in the order given, with names and modes unchanged, so a test decides exactly
// what the package holds, repeated names included.
void writePackage(const fs::path& path, PackageFormat format, const std::vector<PackageEntry>& entries) {
  archive* writer = archive_write_new();
  if (format == PackageFormat::Zip) {
    archive_write_set_format_zip(writer);
  } else {
    // Together these make a gzip-compressed tar.
    archive_write_set_format_pax_restricted(writer);
    archive_write_add_filter_gzip(writer);
  }
  if (archive_write_open_filename(writer, path.c_str()) != ARCHIVE_OK)
    throw std::runtime_error(archive_error_string(writer));
  for (const auto& item : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.name.c_str());
    archive_entry_set_perm(entry, item.mode);
    switch (item.kind) {
      case PackageEntry::Kind::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        // The size has to be known before the header is written, because a tar header states it
        // ahead of the data.
        archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
        break;
      case PackageEntry::Kind::Folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case PackageEntry::Kind::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, item.content.c_str());
        break;
      case PackageEntry::Kind::Hardlink:
        // libarchive has no file type for a hard link: it is a regular entry with a link target
        // set.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, item.content.c_str());
        break;
      case PackageEntry::Kind::Fifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
      case PackageEntry::Kind::CharDevice:
        archive_entry_set_filetype(entry, AE_IFCHR);
        // A character device needs a device number besides its type; a fifo doesn't.
        archive_entry_set_rdev(entry, makedev(1, 5));
        break;
    }
    archive_write_header(writer, entry);
    // Only files have data after the header. Links have already passed their `content` on as the
    // target.
    if (item.kind == PackageEntry::Kind::File) archive_write_data(writer, item.content.data(), item.content.size());
    archive_entry_free(entry);
  }
  // Closing writes the end of the archive, such as a zip's central directory, so the file is
  // complete only from here on.
  archive_write_close(writer);
  archive_write_free(writer);
}

// `-W` makes a key without a password, so neither this command nor `sign()` stops to ask for one.
MinisignKey::MinisignKey() {
  if (!runCommand(fmt::format("{} -G -W -p {} -s {}", QUELMIRA_TEST_MINISIGN, (dir_ / "key.pub").string(),
                              (dir_ / "key.sec").string())))
    throw std::runtime_error("could not create a minisign key pair");
}

std::string MinisignKey::publicKeyText() const { return readFile(dir_ / "key.pub"); }

// Each call writes the same out.minisig and returns its text, so earlier results stay usable.
// `trusted_comment` stands between single quotes in the command and must not contain one.
std::string MinisignKey::sign(const fs::path& file, const std::string& trusted_comment, bool legacy) const {
  fs::path signature = dir_ / "out.minisig";
  if (!runCommand(fmt::format("{} -S {} -s {} -m {} -x {} -t '{}'", QUELMIRA_TEST_MINISIGN, legacy ? "-l" : "",
                              (dir_ / "key.sec").string(), file.string(), signature.string(), trusted_comment)))
    throw std::runtime_error("could not sign " + file.string());
  return readFile(signature);
}

// Failure leaves `mounted_` unset and a text in `reason_`. The kernel rounds the size up to whole
// pages: with 4 KiB pages, 5000 bytes become 8192.
SmallTmpfs::SmallTmpfs(std::size_t bytes) {
  if (::geteuid() != 0) {
    reason_ = "mounting a small tmpfs needs root";
    return;
  }
  std::string options = fmt::format("size={},mode=0755", bytes);
  if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    reason_ = fmt::format("could not mount a tmpfs: {}", std::strerror(errno));
    return;
  }
  mounted_ = true;
}

SmallTmpfs::~SmallTmpfs() {
  // Detaching works even while a file in it is still open. It runs before `dir_` is destroyed, so
  // the folder is no longer a mount point by then.
  if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

// Gives up after 6000 waits of 10 ms, about 60 s, so a test that fails before setting the flag
// doesn't leave a server thread waiting for good.
void waitForRelease(const std::atomic<bool>& released) {
  for (int i = 0; i < 6000 && !released; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Nothing ever accepts a connection. The kernel still completes the TCP handshake for clients in
// the queue, so they connect, start TLS and get no reply, which is how timeouts are tested.
SilentListener::SilentListener() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, which lets the system pick a free one; `getsockname()` then reads it back
  // into the same struct.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 16) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("could not open a silent listener");
  port_ = ntohs(address.sin_port);
}

SilentListener::~SilentListener() { ::close(fd_); }

std::string SilentListener::url(const std::string& path) const {
  return fmt::format("https://127.0.0.1:{}{}", port_, path);
}

EventLog::EventLog() {
  auto [s, r] = makeChannel<UpdateEvent>();
  sender = std::move(s);
  receiver = std::move(r);
  // The callback holds its own copy of the pointer and not `this`, so it doesn't depend on where
  // the log lives.
  repaint = [counter = repaints] { ++*counter; };
}

std::vector<DownloadProgress> progressEvents(const std::vector<UpdateEvent>& events) {
  std::vector<DownloadProgress> out;
  for (const auto& event : events)
    if (auto progress = std::get_if<DownloadProgress>(&event)) out.push_back(*progress);
  return out;
}

// Polls for at most 1000 rounds of 10 ms, about 10 s. Only the last event collected is checked, so
// a list that is empty or ends in progress means that time ran out.
std::vector<UpdateEvent> eventsUntilResult(EventLog& log) {
  std::vector<UpdateEvent> events;
  for (int i = 0; i < 1000; ++i) {
    for (auto& event : log.drain()) events.push_back(std::move(event));
    if (!events.empty() && !std::holds_alternative<DownloadProgress>(events.back())) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return events;
}

}  // namespace quelmira::testing
