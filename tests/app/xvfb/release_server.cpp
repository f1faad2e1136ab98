// Test helper: a loopback HTTPS release server that serves the files of a
// folder (the releases list, packages, signatures), a chunk at a time and
// slowly enough for a person or a script to watch the download.
// Usage: release_server <cert.pem> <key.pem> <folder> <port-file> [<request-log>]
// Writes the port it listens on to <port-file>, then serves until killed;
// with <request-log>, the path of every request it receives is added to
// that file, one a line, as it arrives.
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: release_server <cert.pem> <key.pem> <folder> <port-file> [<request-log>]\n");
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path root = fs::canonical(argv[3]);
  const std::string request_log = argc == 6 ? argv[5] : "";
  auto log_mutex = std::make_shared<std::mutex>();
  httplib::SSLServer server(argv[1], argv[2]);
  if (!server.is_valid()) return 1;
  server.Get(".*", [root, request_log, log_mutex](const httplib::Request& request, httplib::Response& response) {
    if (!request_log.empty()) {
      std::lock_guard<std::mutex> lock(*log_mutex);
      std::ofstream(request_log, std::ios::app) << request.path << std::endl;
    }
    const fs::path path = fs::weakly_canonical(root / request.path.substr(1));
    const std::string relative = fs::relative(path, root).string();
    if (relative.empty() || relative.starts_with("..") || !fs::is_regular_file(path)) {
      response.status = 404;
      return;
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    auto body = std::make_shared<std::string>(content.str());
    response.set_content_provider(body->size(), "application/octet-stream",
                                  [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                    std::this_thread::sleep_for(std::chrono::milliseconds(40));
                                    sink.write(body->data() + offset, std::min<std::size_t>(length, 256 * 1024));
                                    return true;
                                  });
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  std::ofstream(argv[4]) << port << "\n";
  server.listen_after_bind();
  return 0;
}
