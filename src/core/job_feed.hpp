#pragma once
// The messages of a running turn or render, for the page that started it and for a page that
// comes back to it: the web view's process can end and the page be loaded anew while the work
// runs on, and the new page has none of the old one's channels. A follower is given what the
// work has shown so far, then every message that follows, then the work's end.
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/channel.hpp"

namespace zt {

// What a follower is shown first: the work's state, folded from its messages. It keeps only
// what the page shows of them, within a bound of its own.
class FeedSummary {
 public:
  virtual ~FeedSummary() = default;
  virtual void take(const ojson& message) = 0;
  virtual ojson snapshot() const = 0;
};

class JobFeed {
 public:
  JobFeed(ChannelPtr starter, std::unique_ptr<FeedSummary> summary);

  // Folds the message into the summary and sends it to the starter and to every follower,
  // in the order sent. A follower whose page has gone is let go.
  void send(const ojson& message);
  // The work is over and its call is about to be answered with `outcome`: every follower is
  // answered the same, after the messages it was sent. Later calls change nothing.
  void close(const Reply& outcome);
  bool closed() const;

  // Sends the summary on `channel`, then every message of the work until it closes; answers
  // true, or the error sentence its call ended with. Blocks the calling (task) thread until
  // then, or until the channel can no longer deliver (the page went away: true).
  Reply follow(const ChannelPtr& channel);
  // Lets go at once every follower whose channel is no longer open, without waiting for the
  // work's next message (which may be minutes away).
  void release_closed();

 private:
  struct Follower {
    ChannelPtr channel;
    bool gone = false;
  };
  // Unlists the followers marked gone and wakes them; called with the lock held.
  void drop_gone();
  ChannelPtr starter_;
  std::unique_ptr<FeedSummary> summary_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<Follower>> followers_;
  std::optional<Reply> outcome_;
};

// The feeds of the work that runs now, by job key ("agent:" or "render:" and the project id).
// A feed is listed from the moment its work takes the key until its call is answered, which
// is as long as the page that started it shows the work running.
class JobFeeds {
 public:
  std::shared_ptr<JobFeed> open(const std::string& key, ChannelPtr starter, std::unique_ptr<FeedSummary> summary);
  // Closes the feed and unlists it (unless a newer feed took its key meanwhile).
  void close(const std::string& key, const std::shared_ptr<JobFeed>& feed, const Reply& outcome);
  std::shared_ptr<JobFeed> find(const std::string& key) const;
  std::vector<std::string> keys() const;

  // Follows the work of `key`: false at once when none runs, else as JobFeed::follow.
  Reply follow(const std::string& key, const ChannelPtr& channel);
  // A page went away: JobFeed::release_closed on every feed.
  void release_closed();

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<JobFeed>> feeds_;
};

// A feed open for the length of one body: closed with the body's outcome, or, when the body
// is left by an exception, with a sentence of its own, so no follower waits for ever.
class FeedScope {
 public:
  FeedScope(JobFeeds& feeds, std::string key, ChannelPtr starter, std::unique_ptr<FeedSummary> summary);
  ~FeedScope();
  FeedScope(const FeedScope&) = delete;
  FeedScope& operator=(const FeedScope&) = delete;

  void send(const ojson& message) { feed_->send(message); }
  // Closes the feed and hands the outcome back, so a body ends with `return scope.close(r);`.
  Reply close(Reply outcome);

 private:
  JobFeeds& feeds_;
  std::string key_;
  std::shared_ptr<JobFeed> feed_;
};

inline constexpr const char* kWorkEndedSentence = "The work ended unexpectedly.";

}  // namespace zt
