/*
 * Tests HttpClient against FakeService instances on local ports. Each service records every
 * request it gets, and its routes can stall, never end a body or redirect. A test builds an
 * HttpRequest, usually through get, sends it, and then checks both the answer or its HttpFailure
 * kind and what each service saw arrive. Tests whose routes stall call release() once their
 * requests have returned.
 */
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "support/fakes.hpp"

#include "support/fake_service.hpp"
#include "util/http.hpp"

namespace zt {
namespace {

using namespace std::chrono_literals;
using test::FakeRoute;
using test::FakeService;

// No method is set here; every route that answers these requests is registered for GET.
HttpRequest get(const std::string& url, std::optional<std::string> bearer = std::nullopt) {
  HttpRequest r;
  r.url = url;
  r.bearer = std::move(bearer);
  return r;
}

TEST(HttpClient, SendsMethodHeadersBodyAndBearerAndReadsTheAnswer) {
  FakeService service;
  service.route("POST", "/api/thing", FakeRoute{.status = 201, .body = "made", .content_type = "text/plain",
                                                .headers = {{"X-Cost", "42"}}});
  HttpRequest r;
  r.method = "POST";
  r.url = service.base_url() + "/api/thing";
  r.headers = {{"Content-Type", "application/json"}};
  r.body = R"({"a":1})";
  r.bearer = "secret";
  auto answer = HttpClient().send(r);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->status, 201);
  EXPECT_EQ(answer->body, "made");
  EXPECT_EQ(answer->header("x-cost"), "42");
  auto seen = service.requests("POST", "/api/thing");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body, R"({"a":1})");
  // The bearer goes out as an Authorization header with the Bearer prefix, and the response header
  // was found although its name was asked for in lower case.
  EXPECT_EQ(seen[0].header("authorization"), "Bearer secret");
  EXPECT_EQ(seen[0].header("content-type"), "application/json");

  HttpRequest del = get(service.base_url() + "/api/keys", "k");
  del.method = "DELETE";
  ASSERT_TRUE(HttpClient().send(del));
  EXPECT_EQ(service.requests("DELETE", "/api/keys").size(), 1u);
}

TEST(HttpClient, FollowsRedirectsButKeepsTheBearerToTheFirstHostAndPort) {
  FakeService first;
  FakeService other_port;                       // same host name, another port
  FakeService other_host("localhost");          // another host name
  // Every service answers /final, so a redirect that lands on the wrong one still returns 200;
  // only the per-service request counts tell the cases apart.
  for (auto* s : {&first, &other_port, &other_host}) s->json("GET", "/final", 200, "ok");
  auto redirect = [](std::string to) { return FakeRoute{.status = 302, .headers = {{"Location", std::move(to)}}}; };
  first.route("GET", "/same", redirect("/final"));
  first.route("GET", "/to-port", redirect(other_port.base_url() + "/final"));
  first.route("GET", "/to-host", redirect(other_host.base_url() + "/final"));

  for (const char* path : {"/same", "/to-port", "/to-host"}) {
    auto answer = HttpClient().send(get(first.base_url() + path, "secret"));
    ASSERT_TRUE(answer) << path << ": " << answer.error().message;
    EXPECT_EQ(answer->status, 200) << path;
    EXPECT_EQ(answer->body, "ok") << path;
  }
  // Each service got exactly one /final, and only the one on the original host and port was given
  // the bearer; a different port alone is enough to drop it.
  ASSERT_EQ(first.requests("GET", "/final").size(), 1u);
  EXPECT_EQ(first.requests("GET", "/final")[0].header("authorization"), "Bearer secret");
  ASSERT_EQ(other_port.requests("GET", "/final").size(), 1u);
  EXPECT_FALSE(other_port.requests("GET", "/final")[0].header("authorization"));
  ASSERT_EQ(other_host.requests("GET", "/final").size(), 1u);
  EXPECT_FALSE(other_host.requests("GET", "/final")[0].header("authorization"));
}

TEST(HttpClient, FollowsTenRedirectsAndNoMore) {
  FakeService service;
  // /hop/1 -> /hop/2 -> ... -> /hop/11 -> /final
  for (int i = 1; i <= 11; ++i)
    service.route("GET", "/hop/" + std::to_string(i),
                  FakeRoute{.status = 302, .headers = {{"Location", i == 11 ? "/final" : "/hop/" + std::to_string(i + 1)}}});
  service.json("GET", "/final", 200, "ok");
  // Starting at /hop/2 takes ten redirects, hop 2 through hop 11, before /final answers.
  auto ten = HttpClient().send(get(service.base_url() + "/hop/2"));
  ASSERT_TRUE(ten) << ten.error().message;
  EXPECT_EQ(ten->body, "ok");
  // From /hop/1 it takes eleven, one past the limit, and fails as Other; the unchanged /final
  // count shows the eleventh was never followed.
  auto eleven = HttpClient().send(get(service.base_url() + "/hop/1"));
  ASSERT_FALSE(eleven);
  EXPECT_EQ(eleven.error().kind, HttpFailure::Other);
  EXPECT_EQ(service.requests("GET", "/final").size(), 1u);

  // A redirect whose body never ends is given up rather than read for ever.
  service.route("GET", "/endless-redirect", FakeRoute{.status = 302, .headers = {{"Location", "/final"}}, .endless = true});
  auto endless = HttpClient().send(get(service.base_url() + "/endless-redirect"));
  ASSERT_FALSE(endless);
  // A status of 0 in the failure, with /final still counted once, shows the redirect was dropped
  // while its body was read and its Location was never followed.
  EXPECT_EQ(endless.error().status, 0);
  EXPECT_EQ(service.requests("GET", "/final").size(), 1u);

  service.route("GET", "/loop", FakeRoute{.status = 302, .headers = {{"Location", "/loop"}}});
  auto loop = HttpClient().send(get(service.base_url() + "/loop"));
  ASSERT_FALSE(loop);
  // A Location that points back at itself is followed until the limit: the route sees the first
  // request plus kMaxRedirects follows before the client gives up.
  EXPECT_EQ(service.requests("GET", "/loop").size(), static_cast<size_t>(HttpClient::kMaxRedirects + 1));
}

TEST(HttpClient, SendsOnlyTheHeadersItIsGiven) {
  FakeService service;
  service.json("GET", "/plain", 200, "{}");
  HttpRequest r = get(service.base_url() + "/plain");
  r.headers = {{"X-Mine", "1"}};
  ASSERT_TRUE(HttpClient().send(r));
  ASSERT_TRUE(HttpClient().send(get(service.base_url() + "/plain")));
  auto seen = service.requests("GET", "/plain");
  ASSERT_EQ(seen.size(), 2u);
  // Exactly these names go out: the client adds no other header of its own, and no Authorization
  // when there is no bearer.
  EXPECT_EQ(test::sent_header_names(seen[0]), (std::vector<std::string>{"Accept", "Host", "X-Mine"}));
  EXPECT_EQ(test::sent_header_names(seen[1]), (std::vector<std::string>{"Accept", "Host"}));
}

// Every body kept in memory has its ceiling, and an error page can be judged by its status
// alone: none of these answers ever ends by itself, so each request returning at all shows
// that the client stopped reading.
TEST(HttpClient, KeepsNoBodyPastItsLimitAndCanJudgeAnErrorByItsHead) {
  FakeService service;
  service.route("GET", "/endless", FakeRoute{.endless = true});
  service.route("GET", "/endless-error", FakeRoute{.status = 500, .endless = true});
  service.route("GET", "/stalled-error", FakeRoute{.status = 503, .body = "half of an error page", .stall_body = true});
  // Nothing of the body comes after the head.
  service.route("GET", "/silent-error", FakeRoute{.status = 502, .body = "x", .stall_body = true});

  HttpRequest endless = get(service.base_url() + "/endless");
  // A 1 MiB ceiling: the endless success body runs past it, so the failure is TooLarge and still
  // carries the 200 from the head.
  endless.body_limit = 1 << 20;
  auto big = HttpClient().send(endless);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().kind, HttpFailure::TooLarge);
  EXPECT_EQ(big.error().status, 200);

  // An error body is kept up to its own limit and the answer counts with that much.
  auto error = HttpClient().send(get(service.base_url() + "/endless-error"));
  // Unlike the success body above, an error body that reaches its limit ends the reading without
  // turning the answer into a failure.
  ASSERT_TRUE(error) << error.error().message;
  EXPECT_EQ(error->status, 500);
  EXPECT_EQ(error->body.size(), HttpRequest::kDefaultErrorBodyLimit);

  // With no room for an error body the status is the answer as soon as the head is in; a
  // client that waited for the stalled body would fail when the stall ends instead.
  for (const char* path : {"/endless-error", "/stalled-error", "/silent-error"}) {
    HttpRequest head_only = get(service.base_url() + path);
    // With error_body_limit at 0 the head decides alone; /silent-error's single byte of body never
    // arrives, so reading any body here would wait until release.
    head_only.error_body_limit = 0;
    auto judged = HttpClient().send(head_only);
    ASSERT_TRUE(judged) << path << ": " << judged.error().message;
    EXPECT_GE(judged->status, 500) << path;
    EXPECT_TRUE(judged->body.empty()) << path;
  }
  // A streamed error body is not handed to the sink either.
  HttpRequest streamed = get(service.base_url() + "/endless-error");
  streamed.error_body_limit = 0;
  bool sink_called = false;
  // The sink returns true (the value of the assignment), so a call would have let reading go on;
  // sink_called stays false only if the body never reached it.
  auto judged = HttpClient().send(streamed, [&](std::string_view) { return sink_called = true; });
  ASSERT_TRUE(judged);
  EXPECT_EQ(judged->status, 500);
  EXPECT_FALSE(sink_called);
  service.release();
}

TEST(HttpClient, ClassifiesTimeOutsAndUnreachableServices) {
  FakeService service;
  service.route("GET", "/slow", FakeRoute{.stall = true});
  service.route("GET", "/cut", FakeRoute{.body = R"({"plan":"pro","planName":"Pro"})", .stall_body = true});

  // Only the total budget is set, and the stalled route never sends a head, so the failure is a
  // Timeout with no status.
  auto total = HttpClient(HttpTimeouts{.total = 200ms}).send(get(service.base_url() + "/slow"));
  ASSERT_FALSE(total);
  EXPECT_EQ(total.error().kind, HttpFailure::Timeout);
  EXPECT_EQ(total.error().status, 0) << "no answer arrived";

  auto read = HttpClient(HttpTimeouts{.read = 200ms}).send(get(service.base_url() + "/slow"));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, HttpFailure::Timeout);

  // The status line arrived, the body broke off: the failure carries the status.
  auto body = HttpClient(HttpTimeouts{.total = 300ms}).send(get(service.base_url() + "/cut"));
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().kind, HttpFailure::Timeout);
  EXPECT_EQ(body.error().status, 200);
  service.release();

  // A service made and destroyed in its own scope leaves a port that was in use a moment ago and
  // now has no listener, so the connection is refused.
  int closed_port = 0;
  { FakeService gone; closed_port = gone.port(); }
  auto refused = HttpClient().send(get("http://127.0.0.1:" + std::to_string(closed_port) + "/"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, HttpFailure::Connect);

  // Text that is no URL and the ftp and file schemes are all refused, and none of them as a
  // Timeout.
  for (const char* bad : {"not a url", "ftp://127.0.0.1/x", "file:///etc/passwd"}) {
    auto answer = HttpClient().send(get(bad));
    ASSERT_FALSE(answer) << bad;
    EXPECT_NE(answer.error().kind, HttpFailure::Timeout) << bad;
  }
}

TEST(HttpClient, StreamsSuccessfulBodiesAndKeepsErrorBodies) {
  FakeService service;
  const std::string big(200000, 'x');
  service.route("GET", "/clip", FakeRoute{.body = big, .content_type = "audio/mpeg"});
  service.json("GET", "/missing", 404, R"({"error":{"message":"gone"}})");

  std::string got;
  // With a sink, a successful body goes to it piece by piece and the answer's own body stays
  // empty.
  auto ok = HttpClient().send(get(service.base_url() + "/clip"), [&](std::string_view chunk) {
    got.append(chunk);
    return true;
  });
  ASSERT_TRUE(ok);
  EXPECT_EQ(got, big);
  EXPECT_TRUE(ok->body.empty());

  bool sink_called = false;
  // An error status is not streamed: the sink is passed over and the body is kept in the answer
  // instead.
  auto missing = HttpClient().send(get(service.base_url() + "/missing"), [&](std::string_view) {
    sink_called = true;
    return true;
  });
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_FALSE(sink_called);
  EXPECT_EQ(missing->body, R"({"error":{"message":"gone"}})");

  // A sink that returns false stops the transfer, and this is reported as Aborted rather than as a
  // partial success.
  auto stopped = HttpClient().send(get(service.base_url() + "/clip"), [](std::string_view) { return false; });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, HttpFailure::Aborted);
}

TEST(HttpClient, StopsAWaitingRequestWhenAsked) {
  FakeService service;
  service.route("GET", "/slow", FakeRoute{.stall = true});
  service.route("GET", "/half", FakeRoute{.body = std::string(1000, 'x'), .stall_body = true});
  // Stopped while waiting for the head, and while the body stalls; both while the service
  // still stalls (it is released only afterwards).
  for (const char* path : {"/slow", "/half"}) {
    // Each round gets its own flag; should_stop runs on the client's thread while the stopper
    // thread writes the flag, hence atomic.
    std::atomic<bool> stop = false;
    HttpRequest r = get(service.base_url() + path);
    r.should_stop = [&] { return stop.load(); };
    // The stopper waits until the service has recorded the request, so the stop lands while the
    // client is already waiting, not before it connects.
    std::thread stopper([&] {
      while (service.requests("GET", path).empty()) std::this_thread::sleep_for(5ms);
      stop = true;
    });
    auto answer = HttpClient().send(r, [](std::string_view) { return true; });
    // Joined before the asserts, so a failing assertion never destroys a thread that is still
    // joinable.
    stopper.join();
    ASSERT_FALSE(answer) << path;
    EXPECT_EQ(answer.error().kind, HttpFailure::Aborted) << path;
  }
  service.release();
}

TEST(HttpClient, RefusesHeadersThatCouldSmuggleMoreHeaders) {
  FakeService service;
  service.json("GET", "/", 200, "{}");
  // A CR LF inside the bearer would end the Authorization header and start another.
  HttpRequest r = get(service.base_url() + "/", "key\r\nX-Evil: 1");
  EXPECT_FALSE(HttpClient().send(r));
  r = get(service.base_url() + "/");
  r.headers = {{"X-A", "1\nX-Evil: 1"}};
  EXPECT_FALSE(HttpClient().send(r));
  // The service recorded nothing, so both requests were refused before anything reached it.
  EXPECT_TRUE(service.requests().empty());
}

TEST(HttpClient, RefusesAPeerWhoseCertificateIsNotTrusted) {
  test::TempDir dir;
  const auto cert = dir / "cert.pem", key = dir / "key.pem";
  const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                           "-addext subjectAltName=IP:127.0.0.1 -keyout '" + key.string() + "' -out '" +
                           cert.string() + "' >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "openssl cannot make a certificate here";
  httplib::SSLServer server(cert.c_str(), key.c_str());
  ASSERT_TRUE(server.is_valid());
  bool served = false;
  server.Get("/", [&](const httplib::Request&, httplib::Response& res) {
    served = true;
    res.set_content("{}", "application/json");
  });
  // Binds to any free port, then listens on another thread; the loop below waits until the server
  // runs, so the client never meets a port that is not yet listening.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(1ms);

  auto answer = HttpClient(HttpTimeouts{.total = 5s}).send(get("https://127.0.0.1:" + std::to_string(port) + "/"));
  // Stopped and joined before the asserts, so an early return leaves no server thread running.
  server.stop();
  thread.join();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, HttpFailure::Other);
  EXPECT_FALSE(served);
}

TEST(HttpUrl, Host) {
  EXPECT_EQ(url_host("https://zentrope.app"), "zentrope.app");
  // url_host drops the user info, port, path, query and fragment, as well as the brackets around
  // an IPv6 literal; text that is no URL gives an empty host.
  EXPECT_EQ(url_host("http://user:pw@127.0.0.1:8080/x?y#z"), "127.0.0.1");
  EXPECT_EQ(url_host("http://[::1]:80/"), "::1");
  EXPECT_EQ(url_host("not a url"), "");
}

}  // namespace
}  // namespace zt
