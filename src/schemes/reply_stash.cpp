/*
 * Keeps reply bytes under random one-time names until the page fetches them, and serves them on
 * the reply path. put, take and expire share one queue of entries in insertion order, guarded by
 * mutex_. Each of them first drops expired entries from the front. put evicts the oldest entries
 * once max_entries is reached. take removes the entry it returns, so a name can be fetched only
 * once.
 */
#include "schemes/reply_stash.hpp"

#include "desktop/desktop.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace zt {
namespace {

// Sixteen random bytes become 32 lowercase hex characters. The loop continues because getrandom
// may return fewer bytes than asked for.
std::string random_name() {
  unsigned char b[16];
  size_t got = 0;
  while (got < sizeof b) {
    const ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The name is the only thing that keeps the bytes from other readers: no weak fallback.
      std::perror("getrandom");
      std::abort();
    }
    got += static_cast<size_t>(n);
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (unsigned char c : b) {
    out += hex[c >> 4];
    out += hex[c & 0x0F];
  }
  return out;
}

}  // namespace

std::string ReplyStash::put(std::string bytes, Clock::time_point now) {
  // The name is made before the lock is taken, so a slow random source does not hold up other
  // callers.
  std::string name = random_name();
  std::lock_guard lock(mutex_);
  expire_locked(now);
  while (entries_.size() >= limits_.max_entries && !entries_.empty()) entries_.pop_front();
  entries_.push_back({name, std::move(bytes), now});
  return name;
}

std::optional<std::string> ReplyStash::take(std::string_view name, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  expire_locked(now);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->name != name) continue;
    // The bytes are moved out before the entry is erased. A second take of the same name then
    // finds nothing and gives 404.
    std::string bytes = std::move(it->bytes);
    entries_.erase(it);
    return bytes;
  }
  return std::nullopt;
}

void ReplyStash::expire(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  expire_locked(now);
}

SchemeResponse serve_kept_reply(ReplyStash& stash, std::string_view method, std::string_view path,
                                std::optional<std::string_view> origin) {
  if (method != "GET") return text_response(405, "Method Not Allowed");
  // A request without an Origin header passes. One naming any other origin gets 403.
  if (origin && *origin != kAppOrigin) return text_response(403, "Forbidden");
  if (!path.starts_with(kReplyPathPrefix)) return text_response(404, "Not found");
  auto bytes = stash.take(path.substr(kReplyPathPrefix.size()));
  if (!bytes) return text_response(404, "Not found");
  SchemeResponse r;
  r.status = 200;
  r.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  r.headers.emplace_back("Cache-Control", "no-store");
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  r.body = std::move(*bytes);
  return r;
}

size_t ReplyStash::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

// Stops at the first entry that is young enough, which relies on entries having been added in time
// order. With max_age 60 s, an entry stored at t=0 is dropped at t=60 s.
void ReplyStash::expire_locked(Clock::time_point now) {
  while (!entries_.empty() && now - entries_.front().at >= limits_.max_age) entries_.pop_front();
}

}  // namespace zt
