// What the user reads when the network fails: one Portuguese sentence per
// kind of failure, the network client's English text kept apart for the
// log. (Connect time-outs and servers that stop sending are in
// release_check_test.cpp.)
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "updater/http_client.hpp"
#include "updater/updater_test_support.hpp"

namespace quelmira {
namespace {

using namespace std::chrono_literals;

// A loopback port nothing listens on.
int closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

TEST(HttpFailures, EachKindReadsAsOnePortugueseSentence) {
  testing::CleanEnv env;
  testing::TestServer server;
  server.serveCutShort("/cut");
  server.route("/loop", [&](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(server.url("/loop"));
  });
  HttpOptions trusting{testing::TestPki::get().ca_pem, std::nullopt, "", {}};
  trusting.timeouts.connect = 5s;
  HttpOptions distrusting = trusting;
  distrusting.ca_bundle_pem = testing::TestPki::get().other_ca_pem;
  struct Case {
    const char* label;
    std::string url;
    const HttpOptions& options;
    std::string message;
  };
  const Case cases[] = {
      {"host not found", "https://quelmira-nao-existe.invalid/releases", trusting,
       "o servidor não foi encontrado (confira o endereço e a conexão com a internet)"},
      {"connection refused", "https://127.0.0.1:" + std::to_string(closedPort()) + "/releases", trusting,
       "o servidor recusou a conexão ou não pôde ser alcançado"},
      {"certificate not trusted", server.url("/cut"), distrusting, "o certificado do servidor não é confiável"},
      {"transfer cut short", server.url("/cut"), trusting, "a transferência foi interrompida antes do fim"},
      {"too many redirects", server.url("/loop"), trusting, "o servidor redirecionou vezes demais (mais de 30)"},
  };
  for (const auto& c : cases) {
    const HttpTextResult result = httpGetText(c.url, c.options, 4 * 1024 * 1024);
    ASSERT_FALSE(result.body) << c.label;
    EXPECT_EQ(result.error, c.message) << c.label;
    // The client's own words are there for the log, and only there.
    EXPECT_FALSE(result.detail.empty()) << c.label;
    EXPECT_EQ(result.error.find(result.detail), std::string::npos) << c.label;
  }
}

}  // namespace
}  // namespace quelmira
