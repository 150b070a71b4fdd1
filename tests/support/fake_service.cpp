/*
 * Runs a cpp-httplib server on a port of its own that answers each request from a table keyed by
 * method and exact path, and records every request it receives. A route can also misbehave on
 * demand: it can wait, stall before its head, cut its body at half, pause mid-body or stream
 * without end. A single mutex guards the routes, the recorded requests, the released_ flag and the
 * endless counters. release() sets the flag and wakes every waiter, so a stall lasts until release
 * or 30 s. The constructor binds, listens on a thread of its own and waits until it runs; the
 * destructor releases, stops and joins.
 */
#include "support/fake_service.hpp"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <pthread.h>
#include <set>
#include <stdexcept>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace zt::test {
namespace {

// A stall never outlasts this, so a forgotten release cannot hang a test run.
constexpr std::chrono::seconds kLongestStall{30};

bool iequals(const std::string& a, const std::string& b) {
  // Both strings must be equal in length and equal letter by letter, ignoring case.
  return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

// Header names are matched without regard to case; when a name repeats, its first value wins.
std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return std::nullopt;
}

// The names are sorted so that a test can compare them with a fixed list regardless of the order
// they arrived in.
std::vector<std::string> sent_header_names(const RecordedRequest& request) {
  // The server files the connection's addresses among the headers; the client sent none of them.
  static const std::set<std::string> kServerOwn = {"LOCAL_ADDR", "LOCAL_PORT", "REMOTE_ADDR", "REMOTE_PORT"};
  std::vector<std::string> names;
  for (const auto& [k, v] : request.headers)
    if (!kServerOwn.contains(k)) names.push_back(k);
  std::ranges::sort(names);
  return names;
}

FakeService::FakeService(std::string url_host, std::string bind_host)
    : server_(std::make_unique<httplib::Server>()), url_host_(std::move(url_host)) {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    // The request is recorded before the route lookup, so unrouted requests appear in requests()
    // too; the query is taken from the raw target after '?'.
    RecordedRequest rec{req.method, req.path, "", {}, req.body};
    if (auto q = req.target.find('?'); q != std::string::npos) rec.query = req.target.substr(q + 1);
    for (const auto& [k, v] : req.headers) rec.headers.emplace_back(k, v);
    std::optional<FakeRoute> route;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(rec);
      // The route is copied under the lock, so route() may change the table while this request is
      // still being answered.
      if (auto it = routes_.find({req.method, req.path}); it != routes_.end()) route = it->second;
    }
    if (!route) {
      res.status = 404;
      res.set_content(error_json("Not found."), "application/json");
      return;
    }
    // A delay or stall ends early on release; afterwards the ordinary answer is still sent.
    if (route->delay.count() > 0) wait_released(route->delay);
    if (route->stall) wait_released(kLongestStall);
    res.status = route->status;
    for (const auto& [k, v] : route->headers) res.set_header(k, v);
    if (route->stall_body) {
      auto body = std::make_shared<std::string>(route->body);
      // The head announces the full length but only the first half is written, then the connection
      // closes: a 10-byte body sends 5 bytes. A body of 0 or 1 byte sends none and waits at once.
      res.set_content_provider(body->size(), route->content_type,
                               [this, body](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset == 0 && body->size() > 1) {
                                   sink.write(body->data(), body->size() / 2);
                                   return true;
                                 }
                                 wait_released(kLongestStall);
                                 return false;  // the connection closes with the body cut short
                               });
      return;
    }
    if (route->pause_body) {
      auto body = std::make_shared<std::string>(route->body);
      // The first call sends the first half; the next one, at offset `half`, waits for release and
      // then sends the rest, so the complete body arrives late.
      res.set_content_provider(body->size(), route->content_type,
                               [this, body](size_t offset, size_t, httplib::DataSink& sink) {
                                 const size_t half = body->size() / 2;
                                 if (offset < half) return sink.write(body->data(), half);
                                 wait_released(kLongestStall);
                                 return sink.write(body->data() + offset, body->size() - offset);
                               });
      return;
    }
    if (route->endless) {
      auto piece = std::make_shared<std::string>(route->body.empty() ? std::string(64 << 10, 'x') : route->body);
      // Chunked with no length, the stream repeats 64 KiB of 'x' (or the route's body) until
      // release or a failed write. endless_sent_ counts the bytes sent and endless_ended_ counts
      // each ended stream.
      res.set_chunked_content_provider(route->content_type, [this, piece](size_t, httplib::DataSink& sink) {
        bool going = false;
        {
          std::lock_guard lock(mutex_);
          going = !released_;
        }
        if (going && sink.write(piece->data(), piece->size())) {
          std::lock_guard lock(mutex_);
          endless_sent_ += piece->size();
          return true;
        }
        std::lock_guard lock(mutex_);
        ++endless_ended_;
        return false;
      });
      return;
    }
    res.set_content(route->body, route->content_type);
  };
  // Every method goes through one catch-all handler, so the route table rather than httplib's
  // patterns decides what matches.
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Delete(".*", handler);
  server_->Patch(".*", handler);
  // The port is chosen by binding to any free one; a non-positive result means binding failed.
  port_ = server_->bind_to_any_port(bind_host);
  if (port_ <= 0) throw std::runtime_error("the fake service could not listen on " + bind_host);
  thread_ = std::thread([this] {
    // A client that goes away mid-body makes the next write raise SIGPIPE; the server's
    // threads (the pool inherits this mask) take EPIPE instead of ending the test process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    // This call blocks in the accept loop until stop() is called.
    server_->listen_after_bind();
  });
  // stop() is ignored until the accept loop runs, so wait for it before anyone may stop it.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeService::~FakeService() {
  // Releasing first lets handlers blocked in wait_released return, so the stop and join do not
  // wait out the 30 s stall.
  release();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeService::base_url() const { return "http://" + url_host_ + ":" + std::to_string(port_); }

void FakeService::route(const std::string& method, const std::string& path, FakeRoute route) {
  std::lock_guard lock(mutex_);
  // A route set again for the same method and path replaces the old one, for requests that arrive
  // after the change.
  routes_[{method, path}] = std::move(route);
}

std::string FakeService::error_json(const std::string& message) {
  // The error body has the shape {"error":{"message":...}}.
  return nlohmann::json{{"error", {{"message", message}}}}.dump();
}

void FakeService::json(const std::string& method, const std::string& path, int status, std::string body) {
  FakeRoute r;
  r.status = status;
  r.body = std::move(body);
  route(method, path, std::move(r));
}

std::vector<RecordedRequest> FakeService::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<RecordedRequest> FakeService::requests(const std::string& method, const std::string& path) const {
  std::vector<RecordedRequest> out;
  // Filtering works on the copy returned by requests(), so no lock is held while filtering.
  for (auto& r : requests())
    if (r.method == method && r.path == path) out.push_back(r);
  return out;
}

uint64_t FakeService::endless_sent() const {
  std::lock_guard lock(mutex_);
  return endless_sent_;
}

int FakeService::endless_ended() const {
  std::lock_guard lock(mutex_);
  return endless_ended_;
}

void FakeService::release() {
  std::lock_guard lock(mutex_);
  // Nothing here clears released_, so after a release every later stall returns at once and every
  // endless stream stops.
  released_ = true;
  cv_.notify_all();
}

void FakeService::wait_released(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The predicate makes the wait return at once when the service is already released and ignore
  // spurious wakeups; the lock is dropped while waiting.
  cv_.wait_for(lock, limit, [&] { return released_; });
}

}  // namespace zt::test
