// A page that comes back to running work: what it is shown first, the messages after it, the
// answer at the end, and the bounds on what is kept for it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "agent/turn.hpp"
#include "core/job_feed.hpp"
#include "render/render.hpp"
#include "support/fakes.hpp"
#include "util/text.hpp"

namespace zt {
namespace {

using test::RecordingPort;

// Numbers the messages: the snapshot is the count sent so far.
class CountingSummary final : public FeedSummary {
 public:
  void take(const ojson&) override { ++count_; }
  ojson snapshot() const override { return ojson{{"type", "snapshot"}, {"count", count_}}; }

 private:
  int count_ = 0;
};

ojson numbered(int i) { return ojson{{"type", "n"}, {"i", i}}; }

// Follows `key` on a thread of its own, as a task command would.
struct Follower {
  std::shared_ptr<RecordingPort> port = std::make_shared<RecordingPort>();
  std::jthread thread;
  Follower(JobFeeds& feeds, const std::string& key) {
    thread = std::jthread([&feeds, key, port = port] { port->reply(feeds.follow(key, port->channel(1))); });
  }
  // Until it was shown the work's state (or answered).
  void wait_attached() const {
    for (int i = 0; i < 5000 && port->messages().empty() && !port->replied(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
};

TEST(JobFeed, EveryFollowerGetsTheStateThenEachLaterMessageOnceThenTheAnswer) {
  // Followers join while the work sends as fast as it can: none may miss a message or see one
  // twice between what it was shown first and what came after.
  JobFeeds feeds;
  auto starter = std::make_shared<RecordingPort>();
  FeedScope scope(feeds, "render:p", starter->channel(1), std::make_unique<CountingSummary>());
  std::atomic<bool> stop{false};
  int sent = 0;
  std::jthread sender([&] {
    while (!stop) {
      scope.send(numbered(sent++));
      std::this_thread::yield();
    }
  });
  std::vector<std::unique_ptr<Follower>> followers;
  for (int k = 0; k < 8; ++k) {
    followers.push_back(std::make_unique<Follower>(feeds, "render:p"));
    followers.back()->wait_attached();
  }
  stop = true;
  sender.join();
  ASSERT_TRUE(scope.close(ojson(nullptr)));
  for (auto& f : followers) {
    auto reply = f->port->wait();
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, ojson(true));
    const auto log = f->port->log();
    ASSERT_FALSE(log.empty());
    ASSERT_EQ(log.front()["type"], "snapshot");
    int next = log.front()["count"].get<int>();
    for (size_t k = 1; k + 1 < log.size(); ++k) ASSERT_EQ(log[k]["i"].get<int>(), next++) << k;
    EXPECT_EQ(next, sent);
    EXPECT_EQ(log.back(), (ojson{{"reply", true}}));  // the answer comes after every message
  }
  EXPECT_EQ(starter->messages().size(), size_t(sent));
  EXPECT_TRUE(feeds.keys().empty());
}

TEST(JobFeed, AnswersAsTheWorkEndsAndFalseWhenNothingRuns) {
  JobFeeds feeds;
  auto none = std::make_shared<RecordingPort>();
  EXPECT_EQ(feeds.follow("agent:p", none->channel(1)), ojson(false));
  EXPECT_TRUE(none->messages().empty());

  // The work's error sentence reaches the follower as its call's.
  auto starter = std::make_shared<RecordingPort>();
  {
    FeedScope scope(feeds, "agent:p", starter->channel(1), std::make_unique<CountingSummary>());
    EXPECT_EQ(feeds.keys(), std::vector<std::string>{"agent:p"});
    Follower f(feeds, "agent:p");
    f.wait_attached();
    scope.close(std::unexpected(std::string("Could not write chat.json: disk full")));
    auto reply = f.port->wait();
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "Could not write chat.json: disk full");
  }
  // A body left by an exception still answers its followers.
  {
    std::unique_ptr<Follower> f;
    try {
      FeedScope scope(feeds, "agent:q", starter->channel(1), std::make_unique<CountingSummary>());
      f = std::make_unique<Follower>(feeds, "agent:q");
      f->wait_attached();
      throw std::runtime_error("broken");
    } catch (const std::runtime_error&) {
    }
    auto reply = f->port->wait();
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), kWorkEndedSentence);
  }
  EXPECT_TRUE(feeds.keys().empty());
}

TEST(JobFeed, AFollowerWhosePageWentAwayIsLetGoWhileTheWorkGoesOn) {
  JobFeeds feeds;
  auto starter = std::make_shared<RecordingPort>();
  FeedScope scope(feeds, "render:p", starter->channel(1), std::make_unique<CountingSummary>());
  Follower gone(feeds, "render:p");
  Follower stays(feeds, "render:p");
  gone.wait_attached();
  stays.wait_attached();
  // The page went away: its call ends as the shell says so, with no message of the work to
  // find it out by, and not with the work.
  gone.port->fail_sends();
  feeds.release_closed();
  EXPECT_EQ(gone.port->wait(), ojson(true));
  EXPECT_EQ(gone.port->failed_sends(), 0);
  EXPECT_FALSE(stays.port->replied());
  // One that no one told ends at the first message it could not take.
  Follower untold(feeds, "render:p");
  untold.wait_attached();
  untold.port->fail_sends();
  scope.send(numbered(0));
  EXPECT_EQ(untold.port->wait(), ojson(true));
  EXPECT_FALSE(stays.port->replied());
  // A follower that cannot even take the state ends at once.
  auto dead = std::make_shared<RecordingPort>();
  dead->fail_sends();
  EXPECT_EQ(feeds.follow("render:p", dead->channel(1)), ojson(true));
  scope.send(numbered(1));
  scope.close(ojson(nullptr));
  EXPECT_EQ(stays.port->wait(), ojson(true));
  EXPECT_EQ(stays.port->messages().size(), 3u);
}

TEST(JobFeed, ANewerRunOfTheSameKeyKeepsItsListingWhenTheOlderCloses) {
  JobFeeds feeds;
  auto port = std::make_shared<RecordingPort>();
  auto older = feeds.open("agent:p", port->channel(1), std::make_unique<CountingSummary>());
  auto newer = feeds.open("agent:p", port->channel(1), std::make_unique<CountingSummary>());
  feeds.close("agent:p", older, ojson(nullptr));
  EXPECT_EQ(feeds.find("agent:p"), newer);
  feeds.close("agent:p", newer, ojson(nullptr));
  EXPECT_EQ(feeds.find("agent:p"), nullptr);
}

ojson text(std::string t) { return ojson{{"type", "text"}, {"text", std::move(t)}}; }
ojson activity(std::string l) { return ojson{{"type", "activity"}, {"label", std::move(l)}}; }

TEST(TurnSummary, ShowsTheTurnAsThePageJoinsItWithinItsBounds) {
  struct Case {
    const char* name;
    std::vector<ojson> messages;
    std::string text;
    std::vector<std::string> activity;
  };
  // A limit of 10 bytes and 2 labels; "é" is two bytes, so a cut can fall inside it.
  const std::vector<Case> cases = {
      {"nothing yet", {}, "", {}},
      {"texts joined by an empty line", {text("A"), activity("Built"), text("B")}, "A\n\nB", {"Built"}},
      {"an empty first text adds no line", {text(""), text("B")}, "B", {}},
      {"other messages change nothing", {ojson{{"type", "session"}, {"id", "s"}}, ojson{{"type", "filesChanged"}}}, "", {}},
      {"the newest text, whole characters", {text("0123456789"), text("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9x")},
       "\u2026\u00e9\u00e9\u00e9\u00e9x", {}},
      {"long texts keep the newest", {text(std::string(25, 'a')), text("xyz")}, "\u2026aaaaa\n\nxyz", {}},
      {"the newest labels", {activity("1"), activity("2"), activity("3")}, "", {"2", "3"}},
  };
  for (const auto& c : cases) {
    auto summary = make_turn_summary({.text_bytes = 10, .activity_labels = 2});
    for (const auto& m : c.messages) summary->take(m);
    const ojson snap = summary->snapshot();
    EXPECT_EQ(snap["type"], "snapshot") << c.name;
    EXPECT_EQ(snap["text"].get<std::string>(), c.text) << c.name;
    EXPECT_TRUE(is_valid_utf8(snap["text"].get<std::string>())) << c.name;
    EXPECT_EQ(snap["activity"].get<std::vector<std::string>>(), c.activity) << c.name;
  }
}

TEST(RenderSummary, ShowsTheNewestProgress) {
  auto summary = make_render_summary();
  EXPECT_EQ(summary->snapshot(), (ojson{{"type", "progress"}, {"label", "Getting ready"}, {"percent", 0}}));
  const ojson progress{{"type", "progress"}, {"stage", "encode"}, {"label", "Encoding video"}, {"percent", 42.5}};
  summary->take(progress);
  summary->take(ojson{{"type", "failed"}, {"message", "x"}});
  EXPECT_EQ(summary->snapshot(), progress);
}

}  // namespace
}  // namespace zt
