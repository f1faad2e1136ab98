#pragma once
// HTTPS GET for the updater, on libcurl. Servers are verified only against
// the given PEM roots. Redirects are followed one hop at a time so the
// access token goes only to its own origin and never to another host.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quelmira {

struct HttpOptions {
  std::string ca_bundle_pem;         // trusted roots; the system store is never used
  std::optional<std::string> token;  // value of the PRIVATE-TOKEN header
  std::string token_origin_url;      // only URLs of this scheme, host and port get the token
};

// Receives the final response of a request.
class HttpBodySink {
 public:
  virtual ~HttpBodySink() = default;
  // The headers of the final, successful response are complete; the value
  // of its content-length header when it has one. Returning false aborts.
  virtual bool onResponse(std::optional<std::string_view> content_length) = 0;
  // One piece of the body, at most 65,536 bytes. Returning false aborts.
  virtual bool onData(const char* data, std::size_t size) = 0;
};

struct HttpFailure {
  enum class Stage {
    Request,  // no successful response: connection, TLS, HTTP error status, redirects
    Body,     // the response started but its body could not be read to the end
    Sink,     // the sink refused the response or a piece of the body
  };
  Stage stage = Stage::Request;
  std::string message;  // the client's error text (never holds the token)
};

// Fetches url, following up to 30 redirects. Nothing on success.
std::optional<HttpFailure> httpGet(const std::string& url, const HttpOptions& options, HttpBodySink& sink);

// Whole body as text; fails with the Request or Body stage message, or when
// the body grows past max_bytes.
struct HttpTextResult {
  std::optional<std::string> body;
  std::string error;
};
HttpTextResult httpGetText(const std::string& url, const HttpOptions& options, std::size_t max_bytes);

// Whether two absolute URLs share scheme, host and port (default ports
// filled in, letter case ignored). Unparsable URLs share nothing.
bool sameOrigin(const std::string& a, const std::string& b);

}  // namespace quelmira
