#include "util/json.hpp"

#include <unordered_set>
#include <vector>

namespace zt {
namespace {

template <class Json>
std::expected<Json, std::string> parse_impl(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected("a byte-order mark is not allowed");
  std::vector<std::unordered_set<std::string>> keys;
  std::string duplicate;
  typename Json::parser_callback_t cb = [&](int /*depth*/, typename Json::parse_event_t event,
                                            Json& parsed) -> bool {
    using E = typename Json::parse_event_t;
    switch (event) {
      case E::object_start: keys.emplace_back(); break;
      case E::object_end: if (!keys.empty()) keys.pop_back(); break;
      case E::key: {
        const auto& k = parsed.template get_ref<const std::string&>();
        if (!keys.empty() && !keys.back().insert(k).second && duplicate.empty()) duplicate = k;
        break;
      }
      default: break;
    }
    return true;
  };
  try {
    Json value = Json::parse(text.begin(), text.end(), cb, /*allow_exceptions=*/true);
    if (!duplicate.empty()) return std::unexpected("duplicate key \"" + duplicate + "\"");
    return value;
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace

std::expected<json, std::string> parse_strict(std::string_view text) { return parse_impl<json>(text); }
std::expected<ojson, std::string> parse_strict_ordered(std::string_view text) {
  return parse_impl<ojson>(text);
}

std::string to_compact(const ojson& value) {
  return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}
std::string to_compact(const json& value) {
  return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}
std::string to_pretty(const ojson& value) {
  return value.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
}

}  // namespace zt
