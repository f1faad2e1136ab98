#pragma once
// Network remotes for tests: `rclone serve sftp` or `rclone serve webdav`
// on a free loopback port with a user and password, serving a temporary
// folder, and an rclone config file with a remote for it.
//
//   SftpServer server;
//   ScopedEnv env;
//   env.set("RCLONE_CONFIG", server.configPath().string());
//   // "sftp_test:" is server.servedDir(); server.remote("a/b") is
//   // "sftp_test:a/b"
//   server.addRemote("secret", "crypt", {{"remote", server.remote("enc")}, {"password", "pw"}});
//
// Passwords given to addRemote are obscured by rclone itself (`rclone config
// create`); RcloneConfig does the same for a config without a server.
// pause() freezes the server (SIGSTOP) so that clients meet a
// peer that accepts nothing; resume() lets it go on; stop() ends it. The
// destructor kills and reaps the server and removes every file.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "test_env.hpp"

namespace quelmira::testing {

// A loopback TCP port that was free a moment ago: bound as port 0, read,
// closed. Another process may take it before it is used; callers retry.
inline int freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

// True once something accepts connections on 127.0.0.1:`port`.
inline bool loopbackPortAccepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool accepted = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return accepted;
}

// The program `name` stands for on PATH (as execvp would find it), or
// `name` itself when it holds a "/" or is not found.
inline std::string programOnPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/bin:/usr/bin";
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = dirs.find(':', start);
    std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string::npos) return name;
    start = colon + 1;
  }
}

// Starts `program args...` with standard input from /dev/null and both
// output streams into `log` (appended). The child gets SIGKILL when the
// thread that started it ends, so a crashed test leaves no server behind.
// -1 when it could not be started.
inline pid_t spawnLogged(const std::string& program, const std::vector<std::string>& args,
                         const std::filesystem::path& log) {
  const std::string path = programOnPath(program);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const pid_t parent = ::getpid();
  const pid_t pid = (in >= 0 && out >= 0) ? ::fork() : -1;
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  if (in >= 0) ::close(in);
  if (out >= 0) ::close(out);
  return pid;
}

// Runs `program args...` to its end (output into `log`); true on exit 0.
inline bool runLogged(const std::string& program, const std::vector<std::string>& args,
                      const std::filesystem::path& log) {
  const pid_t pid = spawnLogged(program, args, log);
  if (pid < 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// An rclone.conf protected by the password "segredo", holding one remote,
// "[local]\ntype = local": written by rclone 1.60 itself (`rclone config`,
// "s) Set configuration password"). rclone reads it only when given the
// password (RCLONE_CONFIG_PASS or a prompt).
inline constexpr const char* kLockedRcloneConfig =
    "# Encrypted rclone configuration File\n\n"
    "RCLONE_ENCRYPT_V0:\n"
    "TSMz4VkqiYfI7n6yW/NWgx1i0fjpuq8CJqybfwQ6AFEJKMEFd5mEY7s7C9UtTGEM4GR9XAUVpUB0EafZXE8=";

// An rclone config file the test writes remotes into with `rclone config
// create`, which obscures the values named "pass" and "password" itself.
class RcloneConfig {
 public:
  explicit RcloneConfig(std::filesystem::path path) : path_(std::move(path)) {}

  const std::filesystem::path& path() const { return path_; }

  // Adds (or replaces) the remote `name` of `type`; false when rclone refused.
  bool addRemote(const std::string& name, const std::string& type,
                 const std::vector<std::pair<std::string, std::string>>& options = {}) const {
    std::vector<std::string> args{"config", "create", "--config", path_.string(), name, type};
    for (const auto& [key, value] : options) args.push_back(key + "=" + value);
    return runLogged("rclone", args, path_.string() + ".log");
  }

 private:
  std::filesystem::path path_;
};

class RcloneServer {
 public:
  enum class Protocol { Sftp, Webdav };

  static constexpr const char* kUser = "quelmira";
  static constexpr const char* kPassword = "senha-de-teste";

  // Serves a new empty folder and writes a config with the remote
  // `remote_name` for it. Throws std::runtime_error (with the server's
  // output) when no server could be started.
  explicit RcloneServer(Protocol protocol, std::string remote_name)
      : protocol_(protocol), remote_name_(std::move(remote_name)) {
    std::filesystem::create_directories(servedDir());
    for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) start();
    if (pid_ < 0) throw std::runtime_error("rclone serve não iniciou: " + readFile(logPath()));
    std::vector<std::pair<std::string, std::string>> options;
    if (protocol_ == Protocol::Sftp) {
      options = {{"host", "127.0.0.1"}, {"port", std::to_string(port_)}};
    } else {
      options = {{"url", "http://127.0.0.1:" + std::to_string(port_) + "/"}, {"vendor", "other"}};
    }
    options.emplace_back("user", kUser);
    options.emplace_back("pass", kPassword);
    if (!addRemote(remote_name_, protocol_ == Protocol::Sftp ? "sftp" : "webdav", options)) {
      throw std::runtime_error("rclone config create falhou: " + readFile(configPath().string() + ".log"));
    }
  }
  ~RcloneServer() { stop(); }
  RcloneServer(const RcloneServer&) = delete;
  RcloneServer& operator=(const RcloneServer&) = delete;

  const std::string& remoteName() const { return remote_name_; }
  // "name:" followed by `path`.
  std::string remote(const std::string& path = {}) const { return remote_name_ + ":" + path; }
  std::filesystem::path servedDir() const { return dir_.path() / "served"; }
  std::filesystem::path configPath() const { return dir_.path() / "rclone.conf"; }
  std::filesystem::path logPath() const { return dir_.path() / "server.log"; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }

  // Adds a remote to the same config file (a crypt remote over this one, a
  // local remote); see RcloneConfig::addRemote.
  bool addRemote(const std::string& name, const std::string& type,
                 const std::vector<std::pair<std::string, std::string>>& options = {}) const {
    return RcloneConfig(configPath()).addRemote(name, type, options);
  }

  void pause() {
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
  }
  void resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
  }
  // Kills and reaps the server; the port stops accepting connections.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int ignored = 0;
    while (::waitpid(pid_, &ignored, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

 private:
  // Host keys made by the first sftp server of any test are kept for the
  // next ones: a new RSA key costs most of a second.
  static std::filesystem::path sharedKeyDir() {
    return std::filesystem::temp_directory_path() / ("quelmira-test-sftp-keys-" + std::to_string(::getuid()));
  }

  void start() {
    const int port = freeLoopbackPort();
    if (port <= 0) return;
    const std::string key = (sharedKeyDir() / "id_ed25519").string();
    const bool shared_key = ::access(key.c_str(), R_OK) == 0;
    std::vector<std::string> args{"serve", protocol_ == Protocol::Sftp ? "sftp" : "webdav", servedDir().string(),
                                  "--addr", "127.0.0.1:" + std::to_string(port), "--user", kUser, "--pass", kPassword,
                                  "--config", configPath().string(), "--cache-dir", (dir_.path() / "cache").string(),
                                  // Tests change served files behind the server's back: it
                                  // lists the folder again for every request.
                                  "--dir-cache-time", "0s"};
    if (protocol_ == Protocol::Sftp && shared_key) {
      args.push_back("--key");
      args.push_back(key);
    }
    const pid_t pid = spawnLogged("rclone", args, logPath());
    if (pid < 0) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) return;  // ended: the port was taken meanwhile
      if (loopbackPortAccepts(port)) {
        pid_ = pid;
        port_ = port;
        if (protocol_ == Protocol::Sftp && !shared_key) shareKeys();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    int ignored = 0;
    ::waitpid(pid, &ignored, 0);
  }

  // Moves a copy of this server's keys into place in one rename, so that
  // another test never reads half a key; a lost race changes nothing.
  void shareKeys() const {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path copy = fs::path(sharedKeyDir().string() + "." + std::to_string(::getpid()));
    fs::copy(dir_.path() / "cache" / "serve-sftp", copy, fs::copy_options::recursive, error);
    if (!error) fs::rename(copy, sharedKeyDir(), error);
    if (error) fs::remove_all(copy, error);
  }

  Protocol protocol_;
  std::string remote_name_;
  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

class SftpServer : public RcloneServer {
 public:
  explicit SftpServer(std::string remote_name = "sftp_test") : RcloneServer(Protocol::Sftp, std::move(remote_name)) {}
};

class WebdavServer : public RcloneServer {
 public:
  explicit WebdavServer(std::string remote_name = "webdav_test")
      : RcloneServer(Protocol::Webdav, std::move(remote_name)) {}
};

}  // namespace quelmira::testing
