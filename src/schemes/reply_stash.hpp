#pragma once
// Large replies on their way to the page. Evaluating a reply of megabytes as a script literal
// costs the web view far more than fetching the same bytes and parsing them as JSON, so a
// reply over the limit is kept here under an unguessable name that only the page is told, and
// the page reads it once through the app scheme. Nothing stays: an entry goes with its read,
// when it is older than the time limit, or when too many are waiting.
#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "schemes/asset_protocol.hpp"

namespace zt {

// The app-scheme path under which a kept reply is read: this prefix and its name.
inline constexpr std::string_view kReplyPathPrefix = "/__zt/reply/";
// Replies at least this long take the fetched path.
inline constexpr size_t kLargeReplyBytes = 64 * 1024;

class ReplyStash {
 public:
  using Clock = std::chrono::steady_clock;
  struct Limits {
    std::chrono::milliseconds max_age{60000};
    size_t max_entries = 16;
  };

  ReplyStash() = default;
  explicit ReplyStash(Limits limits) : limits_(limits) {}

  // Keeps `bytes` and returns its name: 32 lowercase hex digits from the system's random source.
  std::string put(std::string bytes, Clock::time_point now = Clock::now());
  // The bytes kept under `name`, removed as they are handed out; nothing for an unknown,
  // already read or expired name.
  std::optional<std::string> take(std::string_view name, Clock::time_point now = Clock::now());
  // Drops what is older than the time limit.
  void expire(Clock::time_point now = Clock::now());
  size_t size() const;

 private:
  struct Entry {
    std::string name;
    std::string bytes;
    Clock::time_point at;
  };
  void expire_locked(Clock::time_point now);

  Limits limits_;
  mutable std::mutex mutex_;
  std::deque<Entry> entries_;  // oldest first
};

// The app scheme's answer to a read of a kept reply at `path`: only a GET from the app page
// itself (no Origin, or the app's own) is served, once; anything else is refused.
SchemeResponse serve_kept_reply(ReplyStash& stash, std::string_view method, std::string_view path,
                                std::optional<std::string_view> origin);

}  // namespace zt
