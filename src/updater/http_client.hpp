#pragma once
// HTTPS GET for the updater, on libcurl. Servers are verified only against
// the given PEM roots, and only https addresses are requested (a plain http
// address, also as a redirect, fails before anything is sent). Redirects
// are followed one hop at a time so the access token goes only to its own
// origin and never to another host. Every hop has a connect time-out and a
// low-speed limit, so a stalled or trickling server cannot hold a request
// for ever.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quelmira {

// When a request gives up. A request fails when connecting (TLS included)
// takes longer than `connect`, or when fewer than `min_bytes_per_second`
// arrive during `slow_period` (while waiting for the response too).
struct HttpTimeouts {
  std::chrono::milliseconds connect{30000};
  std::uint32_t min_bytes_per_second = 1024;
  std::chrono::seconds slow_period{30};
};

struct HttpOptions {
  std::string ca_bundle_pem;         // trusted roots; the system store is never used
  std::optional<std::string> token;  // value of the PRIVATE-TOKEN header; never sent with control characters
  std::string token_origin_url;      // only URLs of this scheme, host and port get the token
  HttpTimeouts timeouts;
  // When set and it turns true, the transfer stops within about a second
  // (also while no data arrives) and fails with the message "cancelado".
  const std::atomic<bool>* cancel = nullptr;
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

// Failure messages are Portuguese sentences for the user (host not found,
// connection refused, certificate not trusted, transfer cut short, too many
// redirects, server stopped sending, ...); the client's own English text is
// kept in `detail`, for the activity log only.
struct HttpFailure {
  enum class Stage {
    Request,  // no successful response: connection, TLS, HTTP error status, redirects
    Body,     // the response started but its body could not be read to the end
    Sink,     // the sink refused the response or a piece of the body
  };
  Stage stage = Stage::Request;
  std::string message;  // Portuguese sentence (never holds the token)
  std::string detail;   // the client's own error text, when it gave one
  bool cancelled = false;
};

// The Portuguese sentence for a libcurl result code (CURLcode).
std::string curlFailureText(int code);

// Fetches url, following up to 30 redirects. Nothing on success.
std::optional<HttpFailure> httpGet(const std::string& url, const HttpOptions& options, HttpBodySink& sink);

// Whole body as text; fails with the Request or Body stage message, or when
// the body grows past max_bytes.
struct HttpTextResult {
  std::optional<std::string> body;
  std::string error;
  std::string detail;  // the client's own text, for the log
};
HttpTextResult httpGetText(const std::string& url, const HttpOptions& options, std::size_t max_bytes);

// Whether two absolute URLs share scheme, host and port (default ports
// filled in, letter case ignored). Unparsable URLs share nothing.
bool sameOrigin(const std::string& a, const std::string& b);

}  // namespace quelmira
