/*
 * Runs one HTTP request through a libcurl multi handle, so the calling thread gets control back
 * between waits to check for a stop request, a stalled read and an endless redirect. perform
 * builds the easy handle from an HttpRequest, points the header and body callbacks at one Transfer
 * record, then loops on curl_multi_perform and curl_multi_poll. on_header resets the record at
 * each status line so only the final answer's headers remain, and on_body sends the body to the
 * sink, the kept error body or the kept body within their limits. After the loop, the flags the
 * callbacks set decide which answer or HttpFailure is returned.
 */
#include "util/http.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include <curl/curl.h>

namespace zt {
namespace {

using Clock = std::chrono::steady_clock;

// curl_global_init must run before any other libcurl call and is not thread-safe; call_once runs
// it once even when several threads start requests.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool iequals(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) {
    return std::tolower(x) == std::tolower(y);
  });
}

// Header lines arrive with their line break still on, so CR and LF are also stripped from the
// back.
std::string_view trim_header(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

bool has_line_break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Shared by on_header and on_body through their user pointer; it lives on perform's stack, and the
// callbacks run only inside perform's loop.
struct Transfer {
  CURL* easy = nullptr;
  const BodySink* sink = nullptr;
  const HttpRequest* request = nullptr;
  HttpResponse response;
  Clock::time_point last_byte = Clock::now();
  long answered = 0;        // status of the last answer whose header block was complete
  bool sink_stopped = false;
  bool headers_done = false;  // the request ends with the final answer's head (no body wanted)
  bool error_cut = false;     // the error body reached its limit; the answer counts as it is
  bool too_large = false;     // the body passed the request's body_limit
  // While a redirect's body is read: the download count when its head was complete.
  std::optional<curl_off_t> redirect_from;
};

// libcurl reads a redirect's body to its end (without handing it over) before it follows the
// redirect; a real one is a line of text, so one without end is cut instead of holding the
// request for ever.
constexpr curl_off_t kRedirectBodyLimit = 64 << 10;

// The body bytes libcurl reports for the transfer; n stays 0 when the query fails.
curl_off_t downloaded(CURL* easy) {
  curl_off_t n = 0;
  curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &n);
  return n;
}

// A 3xx without a Location header, such as a 304, is not followed and counts as the final answer.
bool is_followed_redirect(const Transfer& t, long code) {
  return code >= 300 && code < 400 && t.response.header("location").has_value();
}

// Called for each status line, header line and the blank line that ends each head; returning
// anything but len aborts the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * count;
  t->last_byte = Clock::now();
  std::string_view line(data, len);
  if (line.starts_with("HTTP/")) {
    // A new answer begins (after a redirect or an interim 1xx): only the last one counts.
    t->response.headers.clear();
    t->answered = 0;
    t->redirect_from.reset();
    return len;
  }
  // The blank line ends a head, and only then is the status settled: a 301 with Location records
  // its body's start so perform can cut it after 64 KiB, and a 404 with error_body_limit 0 ends
  // the request here.
  if (trim_header(line).empty()) {
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    if (is_followed_redirect(*t, code)) t->redirect_from = downloaded(t->easy);
    // Interim 1xx answers and followed redirects leave answered at 0.
    if (code >= 200 && !is_followed_redirect(*t, code)) {
      t->answered = code;
      if (t->request->status_only || (code >= 400 && t->request->error_body_limit == 0)) {
        t->headers_done = true;
        return 0;  // stops the transfer before any of the body is read
      }
    }
    return len;
  }
  // A line with no colon carries no name and is dropped.
  if (auto colon = line.find(':'); colon != std::string_view::npos) {
    t->response.headers.emplace_back(std::string(trim_header(line.substr(0, colon))),
                                     std::string(trim_header(line.substr(colon + 1))));
  }
  return len;
}

// Picks where a piece goes by the current status: a followed redirect's body is dropped, a 4xx/5xx
// body is kept up to error_body_limit, anything lower goes to the sink or the kept body.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * count;
  t->last_byte = Clock::now();
  long code = 0;
  curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
  if (is_followed_redirect(*t, code)) return len;
  std::string& body = t->response.body;
  if (code >= 400) {
    // Example: limit 65536 with 65000 kept and a 1000-byte piece gives room 536, so 536 bytes are
    // kept, error_cut is set and perform returns the answer, not an error.
    const size_t room = t->request->error_body_limit - std::min(body.size(), t->request->error_body_limit);
    if (len > room) {
      body.append(data, room);
      t->error_cut = true;
      return 0;  // anything but len makes libcurl stop the transfer
    }
  } else if (t->sink) {
    if (!(*t->sink)(std::string_view(data, len))) {
      t->sink_stopped = true;
      return 0;
    }
    return len;
  } else if (len > t->request->body_limit - std::min(body.size(), t->request->body_limit)) {
    t->too_large = true;
    return 0;
  }
  body.append(data, len);
  return len;
}

struct EasyDeleter { void operator()(CURL* c) const { curl_easy_cleanup(c); } };
struct MultiDeleter { void operator()(CURLM* m) const { curl_multi_cleanup(m); } };
struct ListDeleter { void operator()(curl_slist* l) const { curl_slist_free_all(l); } };

// Maps libcurl's result onto the few kinds callers tell apart; any other code is Other.
HttpFailure classify(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return HttpFailure::Timeout;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return HttpFailure::Connect;
    case CURLE_ABORTED_BY_CALLBACK: return HttpFailure::Aborted;
    default: return HttpFailure::Other;
  }
}

std::expected<HttpResponse, HttpError> perform(const HttpTimeouts& timeouts, const HttpRequest& request,
                                               const BodySink* sink) {
  global_init();
  auto fail = [](HttpFailure kind, std::string message, long status = 0) {
    return std::unexpected(HttpError{kind, std::move(message), status});
  };

  // A line break in a header would let a value smuggle further headers into the request.
  if (has_line_break(request.method) || (request.bearer && has_line_break(*request.bearer)))
    return fail(HttpFailure::Other, "The request holds a line break in its method or authorisation.");
  // A colon in a name would split it into another name and value on the wire.
  for (const auto& [name, value] : request.headers)
    if (has_line_break(name) || has_line_break(value) || name.find(':') != std::string::npos)
      return fail(HttpFailure::Other, "The request holds an invalid header.");

  // A multi handle rather than curl_easy_perform, so the loop below can poll should_stop and the
  // read time-out between waits.
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) return fail(HttpFailure::Other, "Could not start an HTTP request.");
  CURL* e = easy.get();

  Transfer t;
  t.easy = e;
  t.sink = sink;
  t.request = &request;
  char errbuf[CURL_ERROR_SIZE] = {};

  curl_slist* raw_list = nullptr;
  // On a failed append the list built so far is kept and that one header is left out.
  auto append = [&](const std::string& line) {
    if (curl_slist* next = curl_slist_append(raw_list, line.c_str())) raw_list = next;
  };
  // "Name;" is libcurl's way to send a header with an empty value; "Name:" would remove the header
  // instead.
  for (const auto& [name, value] : request.headers) append(value.empty() ? name + ";" : name + ": " + value);
  // libcurl keeps a custom Authorization header to the host, port and scheme of the first URL
  // unless CURLOPT_UNRESTRICTED_AUTH is set, which it never is here.
  if (request.bearer) append("Authorization: Bearer " + *request.bearer);
  // An empty Expect header keeps libcurl from sending Expect: 100-continue with larger bodies and
  // waiting for an interim answer.
  append("Expect:");
  std::unique_ptr<curl_slist, ListDeleter> header_list(raw_list);

  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
  // Stops libcurl from using signals for its DNS time-outs, which matters when requests run on
  // several threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, HttpClient::kMaxRedirects);
  curl_easy_setopt(e, CURLOPT_UNRESTRICTED_AUTH, 0L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  // A zero time-out sets nothing, leaving libcurl's default.
  if (timeouts.total.count() > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts.total.count()));
  if (timeouts.connect.count() > 0)
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));

  if (request.method == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (request.method == "POST") {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
  } else {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  // libcurl does not copy POSTFIELDS, so request.body must stay alive until perform returns, which
  // it does because the request is borrowed for the call.
  if (request.body) {
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body->data());
  } else if (request.method == "POST") {
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, "");
  }

  curl_multi_add_handle(multi.get(), e);
  t.last_byte = Clock::now();
  bool stalled = false, stopped = false, endless_redirect = false;
  CURLcode result = CURLE_OK;
  for (;;) {
    int running = 0;
    if (CURLMcode mc = curl_multi_perform(multi.get(), &running); mc != CURLM_OK) {
      curl_multi_remove_handle(multi.get(), e);
      return fail(HttpFailure::Other, curl_multi_strerror(mc));
    }
    if (running == 0) {
      int left = 0;
      // Only a DONE message carries the transfer's result; with none read, result stays CURLE_OK.
      while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
        if (msg->msg == CURLMSG_DONE) result = msg->data.result;
      break;
    }
    if (request.should_stop && request.should_stop()) {
      stopped = true;
      break;
    }
    // Example: a redirect's head completed with 0 bytes downloaded; once 65537 bytes of its body
    // have come, the request ends.
    if (t.redirect_from && downloaded(e) - *t.redirect_from > kRedirectBodyLimit) {
      endless_redirect = true;
      break;
    }
    int wait_ms = 100;
    if (timeouts.read.count() > 0) {
      auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t.last_byte);
      if (idle >= timeouts.read) {
        stalled = true;
        break;
      }
      // Waits no longer than the time left before the read time-out, plus 1 ms so the next pass
      // finds it passed: read 250 ms and idle 200 ms give 51 ms.
      wait_ms = static_cast<int>(std::min<long long>(wait_ms, (timeouts.read - idle).count() + 1));
    }
    curl_multi_poll(multi.get(), nullptr, 0, wait_ms, nullptr);
  }
  curl_multi_remove_handle(multi.get(), e);

  // The loop's own reasons are checked before the callbacks' flags, and both before result, since
  // a callback that returned 0 also leaves libcurl reporting a write error there.
  if (stopped) return fail(HttpFailure::Aborted, "The request was stopped.", t.answered);
  if (stalled) return fail(HttpFailure::Timeout, "No data arrived in time.", t.answered);
  if (endless_redirect) return fail(HttpFailure::Other, "A redirect's answer did not end.");
  if (t.sink_stopped) return fail(HttpFailure::Aborted, "The request was stopped.", t.answered);
  if (t.too_large) return fail(HttpFailure::TooLarge, "The answer is larger than expected.", t.answered);
  // A stop after the head or a cut error body still counts as an answer, with the status of the
  // final head rather than libcurl's result.
  if (t.headers_done || t.error_cut) {
    t.response.status = t.answered;
    return std::move(t.response);
  }
  if (result != CURLE_OK) {
    // The error buffer holds libcurl's detailed text when it was filled, otherwise the generic
    // text for the code.
    std::string message = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(result));
    return fail(classify(result), std::move(message), t.answered);
  }
  long code = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
  t.response.status = code;
  return std::move(t.response);
}

}  // namespace

// The first header of that name; headers hold only the last answer's.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return std::nullopt;
}

HttpClient::HttpClient(HttpTimeouts timeouts) : timeouts_(timeouts) {}

std::expected<HttpResponse, HttpError> HttpClient::send(const HttpRequest& request) const {
  return perform(timeouts_, request, nullptr);
}

std::expected<HttpResponse, HttpError> HttpClient::send(const HttpRequest& request, const BodySink& sink) const {
  return perform(timeouts_, request, &sink);
}

// Uses libcurl's URL parser, accepting any scheme; a URL it cannot parse or one without a host
// gives an empty string.
std::string url_host(std::string_view url) {
  global_init();
  CURLU* u = curl_url();
  if (!u) return {};
  std::string text(url);
  std::string host;
  if (curl_url_set(u, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char* part = nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK && part) {
      host = part;
      curl_free(part);
    }
  }
  curl_url_cleanup(u);
  // libcurl returns an IPv6 host in brackets, so "[::1]" becomes "::1".
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return host;
}

}  // namespace zt
