/*
 * Checks for updates. check_for_update fetches the release feed from the site root and requires
 * its "version" to be a string and its "url", if present, to be a string or null. It compares the
 * feed's version with the running one through parse_version and version_newer, and returns
 * current, latest, whether an update is available, and a link.
 */
#include "account/updates.hpp"

#include <charconv>

#include "account/account.hpp"
#include "util/http.hpp"
#include "util/text.hpp"

namespace zt {

namespace {

// Only ASCII digits are accepted: an empty part, any other character, or a value too large for 64
// bits (from_chars fails) reads as 0.
uint64_t version_part(std::string_view part) {
  uint64_t value = 0;
  if (part.empty()) return 0;
  for (char c : part)
    if (c < '0' || c > '9') return 0;
  auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (error != std::errc() || end != part.data() + part.size()) return 0;
  return value;
}

std::string unreachable() { return "Could not reach " + std::string(kServiceHost) + " to check for updates."; }
std::string unreadable() {
  return "The update information from " + std::string(kServiceHost) + " could not be read.";
}

}  // namespace

// Every leading 'v' is dropped and the text is cut at the first '-' or '+'. For example, "1..2"
// gives {1, 0, 2} and "vv2+build" gives {2}.
std::vector<uint64_t> parse_version(std::string_view text) {
  const std::string trimmed = trim_unicode(text);
  std::string_view rest = trimmed;
  while (rest.starts_with('v')) rest.remove_prefix(1);
  rest = rest.substr(0, std::min(rest.find_first_of("-+"), rest.size()));
  std::vector<uint64_t> parts;
  while (true) {
    const size_t dot = rest.find('.');
    parts.push_back(version_part(rest.substr(0, dot)));
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return parts;
}

// {1, 2} and {1, 2, 0} compare equal, so the result is false; {1, 10} against {1, 9} is true,
// because parts compare as numbers rather than as text.
bool version_newer(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b) {
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const uint64_t x = i < a.size() ? a[i] : 0;
    const uint64_t y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

std::expected<ojson, std::string> check_for_update(std::string_view current_version, const UpdateCheckOptions& options) {
  // The total limit covers the body too, so a feed that trickles in still ends in time.
  HttpClient client(HttpTimeouts{.total = options.timeout});
  HttpRequest request;
  request.url = options.site_root + "/releases/latest.json";
  request.body_limit = kFeedLimit;
  request.error_body_limit = 0;  // an error status is judged as soon as it arrives
  auto response = client.send(request);
  if (!response) {
    // A failure after the answer's head arrived is a body that could not be read (or one far
    // larger than any feed).
    return std::unexpected(response.error().status != 0 ? unreadable() : unreachable());
  }
  // Only 4xx and 5xx statuses are rejected here; any other status goes on to have its body parsed
  // as the feed.
  if (response->status >= 400 && response->status <= 599) return std::unexpected(unreachable());

  auto feed = parse_strict_ordered(response->body);
  if (!feed || !feed->is_object()) return std::unexpected(unreadable());
  auto version = feed->find("version");
  if (version == feed->end() || !version->is_string()) return std::unexpected(unreadable());
  auto url = feed->find("url");
  if (url != feed->end() && !url->is_string() && !url->is_null()) return std::unexpected(unreadable());

  const std::string latest = version->get<std::string>();
  ojson info = ojson::object();
  info["current"] = std::string(current_version);
  info["latest"] = latest;
  info["available"] = version_newer(parse_version(latest), parse_version(current_version));
  // An absent or null "url" falls back to the site root.
  info["url"] = url != feed->end() && url->is_string() ? url->get<std::string>() : options.site_root;
  return info;
}

}  // namespace zt
