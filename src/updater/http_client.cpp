/*
 * Fetches https addresses with libcurl and hands the response to an HttpBodySink. httpGet follows
 * redirects itself, one transfer per hop, so that the scheme and the right to receive the token
 * are tested again for each address. Within a hop, onHeader sorts interim, redirect, error and
 * final responses into HopState, and onBody passes data on only once the final headers are in.
 * Both note in HopState why they stop a transfer, because libcurl would report just a write error.
 * httpGetText wraps httpGet with a sink that gathers a text of bounded size.
 */
#include "updater/http_client.hpp"

#include <charconv>
#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

#include "updater/text.hpp"

namespace quelmira {
namespace {

// Counts redirects, not requests: hops runs from 0 to 30, so up to 31 requests are sent.
constexpr long kMaxRedirects = 30;
constexpr long kBufferSize = 65536;
constexpr const char* kUserAgent = "Quelmira-Backup-Utility";

// curl_global_init has to come before other libcurl use and is not thread-safe in every build;
// call_once makes concurrent callers wait for the first.
void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// "30 s", or "500 ms" below whole seconds.
std::string durationText(std::chrono::milliseconds duration) {
  if (duration.count() % 1000 == 0) return fmt::format("{} s", duration.count() / 1000);
  return fmt::format("{} ms", duration.count());
}

// With flags 0 libcurl refuses an address without a scheme instead of guessing one. The empty
// result then fails the comparison with "https" in httpGet.
std::optional<std::string> schemeOf(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  char* text = nullptr;
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
      curl_url_get(handle.get(), CURLUPART_SCHEME, &text, 0) != CURLUE_OK || text == nullptr)
    return std::nullopt;
  std::string scheme = asciiLowercase(text);
  curl_free(text);
  return scheme;
}

std::optional<std::string> originOf(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
    char* text = nullptr;
    if (curl_url_get(handle.get(), which, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
    std::string out = asciiLowercase(text);
    curl_free(text);
    return out;
  };
  auto scheme = part(CURLUPART_SCHEME, 0);
  auto host = part(CURLUPART_HOST, 0);
  auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return *scheme + "://" + *host + ":" + *port;
}

// What the callbacks of one hop learn about its response.
struct HopState {
  HttpBodySink* sink = nullptr;
  long status = 0;
  bool has_location = false;
  std::optional<std::string> content_length;
  bool final_response = false;   // headers of the final response are complete
  bool redirect = false;         // this hop ends in a redirect to follow
  bool sink_refused = false;
  std::optional<std::string> own_error;  // error found by the callbacks themselves
};

std::string_view trimHeaderValue(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' || value.back() == '\t'))
    value.remove_suffix(1);
  return value;
}

// libcurl calls this once per complete header line, line end included, and the data is not
// null-terminated. Returning anything but the full size aborts the transfer.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto& hop = *static_cast<HopState*>(user);
  std::string_view line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new response (an interim 1xx may come first): start afresh.
    hop.status = 0;
    hop.has_location = false;
    hop.content_length.reset();
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
      // "HTTP/1.1 404 Not Found" and "HTTP/2 404" both give "404" here.
      std::string_view code = line.substr(space + 1, 3);
      std::from_chars(code.data(), code.data() + code.size(), hop.status);
    }
    return line.size();
  }
  if (line == "\r\n" || line == "\n") {
    // Interim responses, and trailers after the body, are not the response.
    if ((hop.status >= 100 && hop.status < 200) || hop.final_response) return line.size();
    // final_response stays unset for a redirect, so the sink hears nothing of this hop. A 3xx
    // without a Location header goes on to the sink as a final response.
    if (hop.status >= 300 && hop.status < 400 && hop.has_location) {
      hop.redirect = true;
      return line.size();
    }
    if (hop.status >= 400) {
      // Kept as text here, because the return value can only tell libcurl to stop, not why.
      hop.own_error = fmt::format("o servidor respondeu com o erro HTTP {}", hop.status);
      return 0;
    }
    hop.final_response = true;
    if (!hop.sink->onResponse(hop.content_length)) {
      hop.sink_refused = true;
      return 0;
    }
    return line.size();
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string name = asciiLowercase(line.substr(0, colon));
    if (name == "location") hop.has_location = true;
    // The line end is still part of the line, so the value " 1234\r\n" is cut down to "1234".
    if (name == "content-length") hop.content_length = std::string(trimHeaderValue(line.substr(colon + 1)));
  }
  return line.size();
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto& hop = *static_cast<HopState*>(user);
  size_t total = size * count;
  // Reporting discarded bytes as handled lets the transfer end normally, so that httpGet gets
  // CURLE_OK and goes on to the next address.
  if (hop.redirect || !hop.final_response) return total;  // body of a redirect: discarded
  if (!hop.sink->onData(data, total)) {
    hop.sink_refused = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return total;
}

// Gathers the body in memory. onResponse accepts every response, so a failure with Stage::Sink can
// only mean that the size bound was passed.
class TextSink : public HttpBodySink {
 public:
  explicit TextSink(std::size_t max_bytes) : max_bytes_(max_bytes) {}
  bool onResponse(std::optional<std::string_view>) override { return true; }
  bool onData(const char* data, std::size_t size) override {
    // With max_bytes 10 and 8 bytes held, 2 more fit and 3 are refused; a refused block is not
    // stored in part.
    if (body.size() + size > max_bytes_) return false;
    body.append(data, size);
    return true;
  }
  std::string body;

 private:
  std::size_t max_bytes_;
};

// The time-out that ended a transfer: connecting (the TLS handshake never
// completed) or a server that stopped sending.
std::string timeoutText(CURL* handle, const HttpTimeouts& timeouts) {
  curl_off_t connected = 0;
  curl_easy_getinfo(handle, CURLINFO_APPCONNECT_TIME_T, &connected);
  if (connected == 0)
    return fmt::format("tempo esgotado ao conectar ao servidor ({})", durationText(timeouts.connect));
  return fmt::format("o servidor parou de enviar dados (menos de {} bytes/s durante {})",
                     timeouts.min_bytes_per_second,
                     durationText(std::chrono::duration_cast<std::chrono::milliseconds>(timeouts.slow_period)));
}

// A non-zero result makes libcurl stop with CURLE_ABORTED_BY_CALLBACK. The flag is atomic, so
// another thread can set it while httpGet blocks.
int onTransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(user);
  return cancel != nullptr && cancel->load() ? 1 : 0;
}

}  // namespace

std::string curlFailureText(int code) {
  switch (static_cast<CURLcode>(code)) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "o servidor não foi encontrado (confira o endereço e a conexão com a internet)";
    case CURLE_COULDNT_CONNECT: return "o servidor recusou a conexão ou não pôde ser alcançado";
    case CURLE_OPERATION_TIMEDOUT: return "tempo esgotado na comunicação com o servidor";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return "o certificado do servidor não é confiável";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED:
      return "não foi possível estabelecer uma conexão segura com o servidor";
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:
      return "a transferência foi interrompida antes do fim";
    case CURLE_TOO_MANY_REDIRECTS: return "o servidor redirecionou vezes demais";
    case CURLE_ABORTED_BY_CALLBACK: return "cancelado";
    case CURLE_UNSUPPORTED_PROTOCOL: return "endereço recusado: apenas https é aceito";
    case CURLE_URL_MALFORMAT: return "o endereço é inválido";
    case CURLE_OUT_OF_MEMORY: return "memória insuficiente";
    case CURLE_WEIRD_SERVER_REPLY: return "o servidor deu uma resposta inválida";
    default: return fmt::format("falha de rede (código {} da libcurl)", code);
  }
}

// An address without an origin matches nothing, not even itself, so in doubt the token is not
// sent.
bool sameOrigin(const std::string& a, const std::string& b) {
  auto origin_a = originOf(a);
  auto origin_b = originOf(b);
  return origin_a && origin_b && *origin_a == *origin_b;
}

std::optional<HttpFailure> httpGet(const std::string& url, const HttpOptions& options, HttpBodySink& sink) {
  initCurlOnce();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return HttpFailure{HttpFailure::Stage::Request, "o cliente HTTP não pôde ser iniciado", {}};

  std::string header_line;
  if (options.token) header_line = "PRIVATE-TOKEN: " + *options.token;
  std::string current = url;
  for (long hops = 0;; ++hops) {
    if (hops > kMaxRedirects)
      return HttpFailure{HttpFailure::Stage::Request,
                         fmt::format("o servidor redirecionou vezes demais (mais de {})", kMaxRedirects),
                         fmt::format("Maximum ({}) redirects followed", kMaxRedirects)};

    CURL* handle = curl.get();
    // Drops the options of the last hop, including its token header and the pointers to its local
    // variables, but keeps open connections for reuse.
    curl_easy_reset(handle);
    char error_buffer[CURL_ERROR_SIZE] = {};
    HopState hop;
    hop.sink = &sink;

    curl_blob roots{const_cast<char*>(options.ca_bundle_pem.data()), options.ca_bundle_pem.size(), CURL_BLOB_COPY};
    // Tested on each hop, since a redirect can name another scheme; a refusal here comes before
    // any connection is made.
    if (schemeOf(current) != "https")
      return HttpFailure{HttpFailure::Stage::Request, "endereço recusado: apenas https é aceito", {}};
    curl_easy_setopt(handle, CURLOPT_URL, current.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.timeouts.connect.count()));
    // No total time is set: a large download may take as long as it needs while it stays above
    // this rate.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(options.timeouts.min_bytes_per_second));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.timeouts.slow_period.count()));
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kBufferSize);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
    // If libcurl followed redirects by itself, it would go to the next address without the tests
    // that this loop makes per hop.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    // A proxy's reply to CONNECT is not the server's response.
    curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // Clears the certificate paths built into libcurl, so that the roots come from the given
    // bundle.
    curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &roots);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &hop);
    if (options.cancel) {
      curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &onTransferInfo);
      curl_easy_setopt(handle, CURLOPT_XFERINFODATA, options.cancel);
    }

    // The token travels only to its own origin, hop by hop.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
    // Example: a redirect from the token's origin to another host goes out without the header, and
    // one back to the origin carries it again. A token with control characters is left out, as a
    // line break would end the header early. libcurl does not copy the list, so headers has to
    // live through curl_easy_perform.
    if (options.token && !hasControlCharacters(*options.token) && sameOrigin(current, options.token_origin_url)) {
      headers.reset(curl_slist_append(nullptr, header_line.c_str()));
      curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    }

    CURLcode code = curl_easy_perform(handle);
    // The callbacks' own reasons come first: a stop by either of them also sets a curl error code,
    // whose text would hide the real cause.
    if (hop.sink_refused) return HttpFailure{HttpFailure::Stage::Sink, {}, {}};
    if (hop.own_error) return HttpFailure{HttpFailure::Stage::Request, *hop.own_error, {}};
    if (code != CURLE_OK) {
      std::string detail = error_buffer[0] != '\0' ? std::string(error_buffer) : curl_easy_strerror(code);
      std::string message = code == CURLE_OPERATION_TIMEDOUT ? timeoutText(handle, options.timeouts)
                                                             : curlFailureText(code);
      // Body tells the caller that the sink has already been given the response.
      auto stage = hop.final_response ? HttpFailure::Stage::Body : HttpFailure::Stage::Request;
      HttpFailure failure{stage, std::move(message), std::move(detail)};
      failure.cancelled = code == CURLE_ABORTED_BY_CALLBACK && options.cancel && options.cancel->load();
      return failure;
    }
    if (hop.redirect) {
      char* next = nullptr;
      if (curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &next) != CURLE_OK || next == nullptr)
        return HttpFailure{HttpFailure::Stage::Request, "o servidor redirecionou para um endereço inutilizável", {}};
      // next belongs to the handle and is lost at the coming reset, so it is copied. libcurl has
      // already turned a relative Location into a full address.
      current = next;
      continue;
    }
    if (!hop.final_response) {
      // A response without a blank line after its headers; treat as final.
      hop.final_response = true;
      if (!sink.onResponse(hop.content_length)) return HttpFailure{HttpFailure::Stage::Sink, {}, {}};
    }
    return std::nullopt;
  }
}

// On failure no partial text is returned; what was gathered goes away with the sink.
HttpTextResult httpGetText(const std::string& url, const HttpOptions& options, std::size_t max_bytes) {
  TextSink sink(max_bytes);
  auto failure = httpGet(url, options, sink);
  if (!failure) return {std::move(sink.body), {}, {}};
  if (failure->stage == HttpFailure::Stage::Sink)
    return {std::nullopt, fmt::format("resposta maior que {}", byteLimitText(max_bytes)), {}};
  return {std::nullopt, failure->message, failure->detail};
}

}  // namespace quelmira
