#pragma once
// A small HTTP client over libcurl: time-outs as parameters, bearer auth, streamed bodies.
// TLS peers are always verified; redirects (http and https only) are followed up to ten times,
// and the bearer key never goes to another host, port or scheme than the one asked for. A
// request carries no header of the app's own (no user agent), only those it is given.
// Every body kept in memory has a ceiling, so a service that sends without end cannot fill it.
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zt {

struct HttpRequest {
  static constexpr size_t kDefaultBodyLimit = 4 << 20;
  static constexpr size_t kDefaultErrorBodyLimit = 64 << 10;

  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  std::optional<std::string> bearer;  // sent as "Authorization: Bearer ..."; never to another host on a redirect
  // Polled while the request runs, whatever it waits for (at least every 100 ms); returning
  // true aborts it at once (HttpFailure::Aborted).
  std::function<bool()> should_stop;
  // Ends the request as soon as the final answer's status and headers are in: its body is
  // never read, so an answer whose body stalls still counts by its status.
  bool status_only = false;
  // The most bytes of an answer's body (status below 400) kept in HttpResponse::body; a body
  // that would pass it ends the request with HttpFailure::TooLarge. A streamed body is not kept.
  size_t body_limit = kDefaultBodyLimit;
  // The most bytes kept of a 4xx/5xx answer's body: the rest is never read, and the answer is
  // returned with what was kept. 0 ends the request as soon as such an answer's head is in, so
  // an error page that stalls or never ends still counts by its status at once.
  size_t error_body_limit = kDefaultErrorBodyLimit;
};

struct HttpResponse {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // of the last answer, names as sent
  // When streamed: empty for answers below 400, the kept start of the error body otherwise.
  std::string body;
  std::optional<std::string> header(std::string_view name) const;  // case-insensitive
};

enum class HttpFailure { Connect, Timeout, Other, Aborted, TooLarge };
struct HttpError {
  HttpFailure kind = HttpFailure::Other;
  std::string message;  // libcurl's text; never holds the bearer key
  // The status of the answer whose body could not be read to its end; 0 when no answer
  // arrived at all.
  long status = 0;
};

struct HttpTimeouts {
  std::chrono::milliseconds total{0};    // whole request; 0 = none
  std::chrono::milliseconds connect{0};  // 0 = libcurl's default
  std::chrono::milliseconds read{0};     // longest pause between bytes; 0 = none
};

// Called with each piece of the final answer's body when its status is below 400; return false
// to abort (HttpFailure::Aborted). The body of a 4xx/5xx answer is kept in HttpResponse::body
// instead, within the request's error_body_limit.
using BodySink = std::function<bool(std::string_view chunk)>;

class HttpClient {
 public:
  explicit HttpClient(HttpTimeouts timeouts = {});
  std::expected<HttpResponse, HttpError> send(const HttpRequest& request) const;
  // Streams the body to `sink` instead of keeping it (status and headers still returned).
  std::expected<HttpResponse, HttpError> send(const HttpRequest& request, const BodySink& sink) const;
  const HttpTimeouts& timeouts() const { return timeouts_; }

  static constexpr long kMaxRedirects = 10;

 private:
  HttpTimeouts timeouts_;
};

// "scheme://[user@]host[:port]/..." → "host" (IPv6 without brackets); empty when the URL has none.
std::string url_host(std::string_view url);

}  // namespace zt
