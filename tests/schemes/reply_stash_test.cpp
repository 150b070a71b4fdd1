// Large replies kept for the page's one read through the app scheme.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "desktop/desktop.hpp"
#include "schemes/reply_stash.hpp"

namespace zt {
namespace {

using namespace std::chrono_literals;

// Eight puts must give eight distinct names of 32 lowercase hex digits. A take hands the body back
// once and removes it. A second take of the same name, an empty name and a 31-digit prefix of a
// real name all find nothing, which leaves seven of the eight entries.
TEST(ReplyStash, ABodyIsReadOnceUnderAnUnguessableName) {
  ReplyStash stash;
  std::set<std::string> names;
  for (int i = 0; i < 8; ++i) {
    const std::string name = stash.put("body " + std::to_string(i));
    EXPECT_TRUE(std::regex_match(name, std::regex("[0-9a-f]{32}"))) << name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 8u);
  const std::string name = *names.begin();
  auto first = stash.take(name);
  ASSERT_TRUE(first);
  EXPECT_FALSE(stash.take(name));  // a second read finds nothing
  EXPECT_FALSE(stash.take(""));
  EXPECT_FALSE(stash.take(name.substr(0, 31)));
  EXPECT_EQ(stash.size(), 7u);
}

// The 1000 ms age limit is inclusive. The entry put at t0 is already gone when read at t0+1000ms,
// while b, put 100 ms later and read at t0+999ms, is 899 ms old and still served.
TEST(ReplyStash, OldAndSurplusEntriesAreDropped) {
  ReplyStash stash(ReplyStash::Limits{.max_age = 1000ms, .max_entries = 3});
  const auto t0 = ReplyStash::Clock::time_point{} + 1h;
  const std::string a = stash.put("a", t0);
  const std::string b = stash.put("b", t0 + 100ms);
  EXPECT_FALSE(stash.take(a, t0 + 1000ms));  // expired at its age
  EXPECT_EQ(stash.take(b, t0 + 999ms), "b");

  std::vector<std::string> names;
  // Four puts at the same instant into a stash capped at three entries drop the first one put.
  // Taking names[3] then leaves two entries for expire to clear.
  for (int i = 0; i < 4; ++i) names.push_back(stash.put(std::to_string(i), t0 + 2s));
  EXPECT_EQ(stash.size(), 3u);  // the oldest made room
  EXPECT_FALSE(stash.take(names[0], t0 + 2s));
  EXPECT_EQ(stash.take(names[3], t0 + 2s), "3");

  stash.expire(t0 + 10s);  // without any read, time alone empties it
  EXPECT_EQ(stash.size(), 0u);
}

// A non-GET request answers 405. A GET whose origin is "null" or the preview scheme answers 403.
// Neither consumes the body.
TEST(ReplyStash, OnlyAGetFromTheAppPageIsServed) {
  ReplyStash stash;
  const std::string path = std::string(kReplyPathPrefix) + stash.put(R"({"a":1})");
  EXPECT_EQ(serve_kept_reply(stash, "POST", path, std::nullopt).status, 405);
  EXPECT_EQ(serve_kept_reply(stash, "GET", path, std::string_view("null")).status, 403);
  EXPECT_EQ(serve_kept_reply(stash, "GET", path, std::string_view("ztpreview://localhost")).status, 403);
  EXPECT_EQ(stash.size(), 1u);  // a refused read leaves the body for the page

  // Only the app's own origin gets the body, as uncached JSON with no cross-origin header. That
  // read consumes it, so the same path then answers 404.
  SchemeResponse ok = serve_kept_reply(stash, "GET", path, std::string_view(kAppOrigin));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, R"({"a":1})");
  EXPECT_EQ(ok.header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(ok.header("Cache-Control"), "no-store");
  EXPECT_FALSE(ok.header("Access-Control-Allow-Origin"));
  EXPECT_EQ(serve_kept_reply(stash, "GET", path, std::nullopt).status, 404);
  // A path that names no kept reply also answers 404.
  EXPECT_EQ(serve_kept_reply(stash, "GET", "/__zt/other", std::nullopt).status, 404);
}

}  // namespace
}  // namespace zt
