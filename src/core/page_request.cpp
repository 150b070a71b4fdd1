#include "core/page_request.hpp"

#include <charconv>

namespace zt {
namespace {

// The id of a message the strict reader refused: read it leniently, and as a last resort take
// the digits after the first "id" key (the bridge writes it second, after the kind).
std::optional<uint64_t> find_id(std::string_view text) {
  ojson lenient = ojson::parse(text, nullptr, /*allow_exceptions=*/false);
  if (lenient.is_object()) {
    auto it = lenient.find("id");
    if (it != lenient.end() && it->is_number_unsigned()) return it->get<uint64_t>();
    return std::nullopt;
  }
  constexpr std::string_view kKey = "\"id\":";
  const size_t at = text.find(kKey);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view digits = text.substr(at + kKey.size());
  uint64_t id = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (ec != std::errc() || end == digits.data()) return std::nullopt;
  return id;
}

}  // namespace

std::optional<PageRequest> read_page_request(std::string_view text) {
  const std::string repaired = replace_lone_surrogates(text);
  auto parsed = parse_strict_ordered(repaired);
  if (parsed && parsed->is_object()) {
    const ojson& m = *parsed;
    auto id = m.find("id");
    auto kind = m.find("k");
    if (id == m.end() || !id->is_number_unsigned()) return std::nullopt;
    PageRequest request;
    request.id = id->get<uint64_t>();
    if (kind == m.end() || !kind->is_string()) {
      request.refusal = "The request has no kind.";
      return request;
    }
    request.kind = kind->get<std::string>();
    request.message = std::move(*parsed);
    return request;
  }
  auto id = find_id(repaired);
  if (!id) return std::nullopt;
  PageRequest refused;
  refused.id = *id;
  std::string problem = parsed ? std::string("it is not an object") : parsed.error();
  // Two keys that differ only in their unpaired surrogate halves read alike once each half is
  // U+FFFD: say so, or the refusal names a key the page never wrote twice.
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  if (!parsed && repaired != text && problem.starts_with("duplicate key `") &&
      problem.substr(0, problem.find('`', 15)).find(kReplacement) != std::string::npos)
    problem += " (keys that differ only in unpaired surrogate halves read alike, each half as U+FFFD)";
  refused.refusal = "The request could not be read: " + problem + ".";
  return refused;
}

}  // namespace zt
