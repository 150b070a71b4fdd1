#pragma once
// A small HTTP client over libcurl: time-outs as parameters, bearer auth, streamed bodies.
// TLS peers are always verified; redirects (http and https only) are followed a few times,
// and the bearer key never goes to another host, port or scheme than the one asked for.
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
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  std::optional<std::string> bearer;  // sent as "Authorization: Bearer ..."; never to another host on a redirect
  // Polled while the request waits; returning true aborts it (HttpFailure::Aborted).
  std::function<bool()> should_stop;
  // Ends the request as soon as the final answer's status and headers are in: its body is
  // never read, so an answer whose body stalls still counts by its status.
  bool status_only = false;
};

struct HttpResponse {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // of the last answer, names as sent
  std::string body;  // when streamed: empty for 2xx answers, the error body otherwise
  std::optional<std::string> header(std::string_view name) const;  // case-insensitive
};

enum class HttpFailure { Connect, Timeout, Other, Aborted };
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

// Called with each piece of a 2xx answer's body; return false to abort (HttpFailure::Aborted).
// The body of any other answer is kept in HttpResponse::body instead.
using BodySink = std::function<bool(std::string_view chunk)>;

class HttpClient {
 public:
  explicit HttpClient(HttpTimeouts timeouts = {});
  std::expected<HttpResponse, HttpError> send(const HttpRequest& request) const;
  // Streams the body to `sink` instead of keeping it (status and headers still returned).
  std::expected<HttpResponse, HttpError> send(const HttpRequest& request, const BodySink& sink) const;
  const HttpTimeouts& timeouts() const { return timeouts_; }

  static constexpr long kMaxRedirects = 5;

 private:
  HttpTimeouts timeouts_;
};

// "scheme://[user@]host[:port]/..." → "host" (IPv6 without brackets); empty when the URL has none.
std::string url_host(std::string_view url);

}  // namespace zt
