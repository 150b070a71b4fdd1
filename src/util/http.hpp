#pragma once
// A small HTTP client over libcurl: time-outs as parameters, bearer auth, streamed bodies.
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
};

struct HttpResponse {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent
  std::string body;                                          // empty when streamed
  std::optional<std::string> header(std::string_view name) const;  // case-insensitive
};

enum class HttpFailure { Connect, Timeout, Other, Aborted };
struct HttpError {
  HttpFailure kind = HttpFailure::Other;
  std::string message;  // libcurl's text; never holds the bearer key
};

struct HttpTimeouts {
  std::chrono::milliseconds total{0};    // whole request; 0 = none
  std::chrono::milliseconds connect{0};  // 0 = libcurl's default
  std::chrono::milliseconds read{0};     // longest pause between bytes; 0 = none
};

// Called with each piece of the body; return false to abort (HttpFailure::Aborted).
using BodySink = std::function<bool(std::string_view chunk)>;

class HttpClient {
 public:
  explicit HttpClient(HttpTimeouts timeouts = {});
  std::expected<HttpResponse, HttpError> send(const HttpRequest& request) const;
  // Streams the body to `sink` instead of keeping it (status and headers still returned).
  std::expected<HttpResponse, HttpError> send(const HttpRequest& request, const BodySink& sink) const;
  const HttpTimeouts& timeouts() const { return timeouts_; }

 private:
  HttpTimeouts timeouts_;
};

// "scheme://host[:port]" → "host"; empty when the URL has none.
std::string url_host(std::string_view url);
std::string percent_encode(std::string_view text);  // RFC 3986 unreserved kept

}  // namespace zt
