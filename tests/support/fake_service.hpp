#pragma once
// A real HTTP server on the loopback interface standing in for the product's web service.
// Tests program each route (status, body, headers, a delay, or an answer that stalls) and
// read back every request it received.
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib { class Server; }

namespace zt::test {

struct FakeRoute {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  // Waits this long before answering at all.
  std::chrono::milliseconds delay{0};
  // Never answers (until the service is released or destroyed).
  bool stall = false;
  // Sends the status, the headers and the first half of the body, then stalls.
  bool stall_body = false;
  // Sends the status, the headers and the first half of the body, waits for release(), then
  // sends the rest.
  bool pause_body = false;
  // Sends the status and the headers, then the body (64 KiB of "x" when empty) over and over,
  // chunked, until the client goes away or the service is released.
  bool endless = false;
};

struct RecordedRequest {
  std::string method;
  std::string path;
  std::string query;  // raw, without "?"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::optional<std::string> header(const std::string& name) const;  // case-insensitive
};

// The names of every header the client sent, sorted.
std::vector<std::string> sent_header_names(const RecordedRequest& request);

class FakeService {
 public:
  // Listens on `bind_host` at a free port. `url_host` is the host name put in base_url().
  explicit FakeService(std::string url_host = "127.0.0.1", std::string bind_host = "127.0.0.1");
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  int port() const { return port_; }
  std::string base_url() const;  // "http://host:port", no trailing "/"

  // Programs the answer to `method` `path` (exact). Unprogrammed paths answer 404.
  void route(const std::string& method, const std::string& path, FakeRoute route);
  // The service's error body: {"error":{"message":...}}.
  static std::string error_json(const std::string& message);
  // Shorthand for a JSON answer.
  void json(const std::string& method, const std::string& path, int status, std::string body);

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests(const std::string& method, const std::string& path) const;
  // Bytes of body sent so far by endless routes; the endless answers that ended, the client
  // having gone away or the service released.
  uint64_t endless_sent() const;
  int endless_ended() const;
  // Ends every stall now and lets later stalled routes answer at once.
  void release();

 private:
  void wait_released(std::chrono::milliseconds limit);
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::string url_host_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool released_ = false;
  std::map<std::pair<std::string, std::string>, FakeRoute> routes_;
  std::vector<RecordedRequest> requests_;
  uint64_t endless_sent_ = 0;
  int endless_ended_ = 0;
};

}  // namespace zt::test
