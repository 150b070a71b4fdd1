/*
 * Fans the messages of one running job out to the page that started it and to pages that follow it
 * later, then answers every follower with the job's outcome. A JobFeed keeps its summary,
 * followers and outcome under one mutex, and follow blocks its task thread on the condition
 * variable until a close or a failed delivery wakes it. JobFeeds maps job keys to the live feeds,
 * and FeedScope ties a feed's opening and closing to one body.
 */
#include "core/job_feed.hpp"

#include <algorithm>

namespace zt {

namespace {

// A channel that throws is one that can no longer deliver.
bool deliver(const ChannelPtr& channel, const ojson& message) {
  // A send that throws counts the same as one that returns false, so one broken channel cannot
  // stop delivery to the rest.
  try {
    return channel->send(message);
  } catch (...) {
    return false;
  }
}

}  // namespace

JobFeed::JobFeed(ChannelPtr starter, std::unique_ptr<FeedSummary> summary)
    : starter_(std::move(starter)), summary_(std::move(summary)) {}

void JobFeed::send(const ojson& message) {
  std::lock_guard lock(mutex_);
  // Once the outcome is set, messages are dropped, so no follower sees anything after its answer.
  if (outcome_) return;
  summary_->take(message);
  // The starter's page may be gone too; its call still runs to its end and is answered.
  if (starter_) deliver(starter_, message);
  bool dropped = false;
  for (auto& follower : followers_) {
    // Followers are only marked here; they are erased after the loop, since erasing inside the
    // range loop would invalidate its iterators.
    if (!deliver(follower->channel, message)) follower->gone = dropped = true;
  }
  if (dropped) drop_gone();
}

void JobFeed::drop_gone() {
  std::erase_if(followers_, [](const auto& f) { return f->gone; });
  // Wakes the follow calls that are waiting, so each one whose follower was marked gone returns
  // true.
  changed_.notify_all();
}

void JobFeed::release_closed() {
  std::lock_guard lock(mutex_);
  bool dropped = false;
  for (auto& follower : followers_) {
    // Asks the channel whether it is still open without sending anything.
    if (!follower->channel->open()) follower->gone = dropped = true;
  }
  if (dropped) drop_gone();
}

void JobFeed::close(const Reply& outcome) {
  std::lock_guard lock(mutex_);
  if (outcome_) return;
  outcome_ = outcome;
  // Waiting follow calls keep their own Follower through the shared_ptr, so clearing the list is
  // harmless; they wake, see the outcome and answer with it.
  followers_.clear();
  changed_.notify_all();
}

bool JobFeed::closed() const {
  std::lock_guard lock(mutex_);
  return outcome_.has_value();
}

Reply JobFeed::follow(const ChannelPtr& channel) {
  std::unique_lock lock(mutex_);
  // The summary and the registration happen under one lock with every send, so the follower
  // misses no message and sees none twice.
  if (!outcome_) {
    // When even the summary cannot be delivered, the page is already gone: the call answers true
    // without registering.
    if (!deliver(channel, summary_->snapshot())) return ojson(true);
    auto follower = std::make_shared<Follower>(Follower{channel});
    followers_.push_back(follower);
    changed_.wait(lock, [&] { return outcome_.has_value() || follower->gone; });
    if (follower->gone) return ojson(true);
  }
  // A failed job hands its sentence to the follower's call; a successful one answers true,
  // whatever value the starter's call got.
  if (!*outcome_) return std::unexpected(outcome_->error());
  return ojson(true);
}

std::shared_ptr<JobFeed> JobFeeds::open(const std::string& key, ChannelPtr starter,
                                        std::unique_ptr<FeedSummary> summary) {
  auto feed = std::make_shared<JobFeed>(std::move(starter), std::move(summary));
  std::lock_guard lock(mutex_);
  // Replaces any older feed under the same key; the older feed stays alive through its holders,
  // and its later close leaves the new entry alone.
  feeds_[key] = feed;
  return feed;
}

void JobFeeds::close(const std::string& key, const std::shared_ptr<JobFeed>& feed, const Reply& outcome) {
  {
    std::lock_guard lock(mutex_);
    auto it = feeds_.find(key);
    // The entry is unlisted only if it still points to this same feed object.
    if (it != feeds_.end() && it->second == feed) feeds_.erase(it);
  }
  feed->close(outcome);
}

void JobFeeds::release_closed() {
  // The map lock is released before any feed's lock is taken, so the two locks are never held
  // together.
  std::vector<std::shared_ptr<JobFeed>> feeds;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, feed] : feeds_) feeds.push_back(feed);
  }
  for (const auto& feed : feeds) feed->release_closed();
}

std::shared_ptr<JobFeed> JobFeeds::find(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = feeds_.find(key);
  return it == feeds_.end() ? nullptr : it->second;
}

std::vector<std::string> JobFeeds::keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [key, feed] : feeds_) out.push_back(key);
  return out;
}

Reply JobFeeds::follow(const std::string& key, const ChannelPtr& channel) {
  auto feed = find(key);
  // False means no work runs under this key, as opposed to a follow that ended.
  if (!feed) return ojson(false);
  return feed->follow(channel);
}

FeedScope::FeedScope(JobFeeds& feeds, std::string key, ChannelPtr starter, std::unique_ptr<FeedSummary> summary)
    : feeds_(feeds), key_(std::move(key)), feed_(feeds.open(key_, std::move(starter), std::move(summary))) {}

FeedScope::~FeedScope() {
  // Does nothing when the body already closed the feed; otherwise followers are answered with
  // kWorkEndedSentence rather than waiting for ever.
  if (!feed_->closed()) feeds_.close(key_, feed_, std::unexpected(std::string(kWorkEndedSentence)));
}

Reply FeedScope::close(Reply outcome) {
  feeds_.close(key_, feed_, outcome);
  return outcome;
}

}  // namespace zt
