#pragma once
// The app scheme: the page's files compiled into the executable, read-only.
#include <optional>
#include <string_view>

#include "schemes/asset_protocol.hpp"

namespace zt {

// Answers one app-scheme request ("ztapp://localhost/<name>"): the compiled-in file with the
// page's Content-Security-Policy, 404 for anything else. A "Range" header gets 206 or 416,
// so the media player can read a compiled-in clip piece by piece.
SchemeResponse serve_app_page(std::string_view uri, std::optional<std::string_view> range_header = std::nullopt);

}  // namespace zt
