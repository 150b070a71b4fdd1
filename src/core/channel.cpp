/*
 * Reads the decimal id out of a channel reference; any other text yields nothing.
 */
#include "core/channel.hpp"

#include <charconv>

namespace zt {

std::optional<uint64_t> parse_channel_ref(std::string_view ref) {
  if (!ref.starts_with(kChannelRefPrefix)) return std::nullopt;
  std::string_view digits = ref.substr(kChannelRefPrefix.size());
  // Nineteen digits always fit in uint64_t. "__ZT_CHANNEL__:42" gives 42, and "…:42x" fails the
  // end check below.
  if (digits.empty() || digits.size() > 19) return std::nullopt;
  uint64_t id = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return id;
}

}  // namespace zt
