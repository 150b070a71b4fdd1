#pragma once
// Per-call progress channels and the per-call answer slot.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.hpp"

namespace zt {

// A command's answer: a JSON value, or one error sentence.
using Reply = std::expected<ojson, std::string>;

class Channel {
 public:
  virtual ~Channel() = default;
  // Sends one message. Messages reach the page in the order sent, before the call's reply.
  // False when the message can no longer be delivered; senders ignore that and go on.
  virtual bool send(const ojson& message) = 0;
  // False once nothing sent on it can arrive any more (its page went away).
  virtual bool open() const { return true; }
};
using ChannelPtr = std::shared_ptr<Channel>;

// The page serialises a Channel object as this prefix followed by its decimal id.
inline constexpr std::string_view kChannelRefPrefix = "__ZT_CHANNEL__:";
std::optional<uint64_t> parse_channel_ref(std::string_view ref);

// The shell's side of one call: its answer slot and the channels the page made for it.
class CallPort {
 public:
  virtual ~CallPort() = default;
  // Fills the answer slot. Called exactly once, from any thread; the shell delivers it after
  // every message already sent on the call's channels.
  virtual void reply(Reply reply) = 0;
  // A sender for the channel with this id (already checked to be a channel reference).
  virtual ChannelPtr channel(uint64_t id) = 0;
};

}  // namespace zt
