#pragma once
// The update check: the release feed of the product's site against this build's version.
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace zt {


inline constexpr std::chrono::milliseconds kUpdateTimeout{15000};
// A feed is a few hundred bytes; a body past this is no feed.
inline constexpr size_t kFeedLimit = 64 << 10;

// "v5.1.0-beta.2" → {5, 1, 0}. Never fails: a part that is not a plain decimal number that
// fits 64 bits reads as 0, and an empty text gives {0}.
std::vector<uint64_t> parse_version(std::string_view text);
// Number by number from the left, a missing number counting as 0.
bool version_newer(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b);

struct UpdateCheckOptions {
  std::string site_root;  // the feed is "<site_root>/releases/latest.json"
  std::chrono::milliseconds timeout = kUpdateTimeout;  // the whole request, body included
};

// UpdateInfo {current, latest, available, url}, or one error sentence naming the service's host.
std::expected<ojson, std::string> check_for_update(std::string_view current_version, const UpdateCheckOptions& options);


}  // namespace zt
