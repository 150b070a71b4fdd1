// update_check against a loopback stand-in for the product's site.
#include <gtest/gtest.h>

#include "account/updates.hpp"
#include "app/app.hpp"
#include "support/fake_service.hpp"
#include "support/fakes.hpp"

namespace zt {
namespace {

using namespace std::chrono_literals;
using test::FakeRoute;
using test::FakeService;

const std::string kUnreachable = "Could not reach zentrope.app to check for updates.";
const std::string kUnreadable = "The update information from zentrope.app could not be read.";
const std::string kFeed = "/releases/latest.json";

class UpdateCheck : public ::testing::Test {
 protected:
  ~UpdateCheck() override { service.release(); }
  std::expected<ojson, std::string> check(std::string_view current = "5.0.6",
                                          std::chrono::milliseconds limit = kUpdateTimeout) {
    return check_for_update(current, UpdateCheckOptions{.site_root = service.base_url(), .timeout = limit});
  }
  FakeService service;
};

TEST_F(UpdateCheck, AnswersTheFeedAgainstTheAppVersion) {
  service.json("GET", kFeed, 200, R"({"version":" 5.0.10","url":"https://example.com/dl","notes":[1]})");
  auto info = check();
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(to_compact(*info), R"({"current":"5.0.6","latest":" 5.0.10","available":true,"url":"https://example.com/dl"})");

  // Without a url, or with null, the site root is the download page; "" is passed on.
  const std::vector<std::pair<std::string, std::string>> urls = {
      {R"({"version":"5.0.6"})", service.base_url()},
      {R"({"version":"5.0.6","url":null})", service.base_url()},
      {R"({"version":"5.0.6","url":""})", ""},
  };
  for (const auto& [body, url] : urls) {
    service.json("GET", kFeed, 200, body);
    auto answer = check();
    ASSERT_TRUE(answer) << body;
    EXPECT_EQ((*answer)["url"], url) << body;
    EXPECT_EQ((*answer)["available"], false) << body;
  }

  // The request carries nothing of the app's own: no key, no user agent, no header at all but
  // the two that HTTP itself brings.
  auto seen = service.requests("GET", kFeed);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(test::sent_header_names(seen[0]), (std::vector<std::string>{"Accept", "Host"}));
}

TEST_F(UpdateCheck, EveryFaultHasItsSentence) {
  const std::vector<std::pair<FakeRoute, std::string>> cases = {
      {{.status = 404, .body = "{}"}, kUnreachable},
      {{.status = 503, .body = R"({"version":"9.0.0"})"}, kUnreachable},
      {{.status = 400, .body = ""}, kUnreachable},
      {{.status = 200, .body = "<html>sorry</html>", .content_type = "text/html"}, kUnreadable},
      {{.status = 200, .body = R"({"version":"5.1.0","version":"5.2.0"})"}, kUnreadable},
      {{.status = 200, .body = R"({"version":5.1})"}, kUnreadable},
      {{.status = 200, .body = R"({"url":"https://example.com"})"}, kUnreadable},
      {{.status = 200, .body = R"({"version":"5.1.0","url":7})"}, kUnreadable},
      {{.status = 200, .body = R"({"version":"5.1.0"} x)"}, kUnreadable},
      {{.status = 200, .body = R"(["5.1.0"])"}, kUnreadable},
  };
  for (const auto& [route, sentence] : cases) {
    service.route("GET", kFeed, route);
    auto info = check();
    ASSERT_FALSE(info) << route.body;
    EXPECT_EQ(info.error(), sentence) << route.status << " " << route.body;
  }

  // Nobody listening.
  auto refused = check_for_update("5.0.6", UpdateCheckOptions{.site_root = "http://127.0.0.1:9", .timeout = 2000ms});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kUnreachable);
}

TEST_F(UpdateCheck, AnErrorStatusIsJudgedOnArrivalAndNoBodyIsReadWithoutEnd) {
  // An error page whose body stalls or never ends: the status alone decides, at once (the
  // stall outlasts the limit, so a client that waited for the body would call it unreadable).
  for (FakeRoute route : {FakeRoute{.status = 503, .body = R"({"version":"9.0.0"})", .stall_body = true},
                          FakeRoute{.status = 502, .body = "x", .stall_body = true},  // no byte after the head
                          FakeRoute{.status = 404, .endless = true}}) {
    service.route("GET", kFeed, route);
    auto info = check();
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error(), kUnreachable) << route.status;
  }
  // A feed that never ends is cut at its ceiling, far below what it would take of memory.
  service.route("GET", kFeed, FakeRoute{.endless = true});
  auto endless = check();
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error(), kUnreadable);
  // A feed near the ceiling still reads.
  std::string padded = R"({"version":"5.1.0","pad":")" + std::string(kFeedLimit - 40, ' ') + "\"}";
  ASSERT_LE(padded.size(), kFeedLimit);
  service.json("GET", kFeed, 200, padded);
  auto big = check();
  ASSERT_TRUE(big) << big.error();
  EXPECT_EQ((*big)["latest"], "5.1.0");
}

TEST_F(UpdateCheck, TheLimitCoversTheWholeAnswer) {
  // No head in time: unreachable.
  service.route("GET", kFeed, FakeRoute{.body = R"({"version":"6.0.0"})", .stall = true});
  auto silent = check("5.0.6", 300ms);
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error(), kUnreachable);

  // The head arrives, the body trickles and stops half-way: unreadable.
  service.route("GET", kFeed, FakeRoute{.body = R"({"version":"6.0.0","url":null})", .stall_body = true});
  auto cut = check("5.0.6", 300ms);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(), kUnreadable);
}

TEST(UpdateCheckCommand, UsesTheSiteRootAndTheAppVersion) {
  FakeService service;
  test::TestApp t;
  t.app->site_root = service.base_url();
  test::ScopedEnv elsewhere("ZENTROPE_API_URL", "http://127.0.0.1:9");  // never moves the feed
  service.json("GET", "/releases/latest.json", 200, R"({"version":"v5.1"})");
  auto info = t.call("update_check");
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(to_compact(*info), R"({"current":"5.0.6","latest":"v5.1","available":true,"url":")" + service.base_url() + "\"}");
}

}  // namespace
}  // namespace zt
