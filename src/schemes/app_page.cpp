/*
 * Answers one app-scheme request from the files compiled into the executable. The part of the URI
 * after the origin, with any query or fragment cut off and then percent-decoded, names the file,
 * and an empty name means index.html. A build with nothing embedded still gets a minimal index
 * page. The Range header goes through parse_byte_range, which gives 416, 206 with the slice copied
 * into the body, or 200 with the whole file, each carrying the page's security headers.
 */
#include "schemes/app_page.hpp"

#include <string>

#include "account/account.hpp"
#include "desktop/desktop.hpp"
#include "util/embedded.hpp"

namespace zt {
namespace {

// Shown when the executable was built without the page (a bare core build).
constexpr std::string_view kFallbackPage = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>Zentrope</title></head>
<body style="margin:0;height:100vh;font-family:sans-serif"><div id="root"></div></body></html>
)";

}  // namespace

SchemeResponse serve_app_page(std::string_view uri, std::optional<std::string_view> range_header) {
  const std::string prefix = std::string(kAppOrigin) + "/";
  std::string_view rest = uri.starts_with(prefix) ? uri.substr(prefix.size()) : std::string_view{};
  // Cut at the first "?" or "#", so "app.js?v=2" looks up "app.js".
  rest = rest.substr(0, rest.find_first_of("?#"));
  auto name = percent_decode(rest);
  if (!name) return text_response(404, "Not found");
  if (name->empty()) *name = "index.html";
  std::optional<std::string_view> data = find_embedded(embedded_ui(), *name);
  // The fallback applies only when nothing at all was embedded, so a build that has files but no
  // index.html still gets 404.
  if (!data && *name == "index.html" && embedded_ui().empty()) data = kFallbackPage;
  if (!data) return text_response(404, "Not found");
  const RangeRequest range = parse_byte_range(range_header, data->size());
  if (range.kind == RangeRequest::Kind::Unsatisfiable) {
    SchemeResponse r = text_response(416, "Range Not Satisfiable");
    r.headers.emplace_back("Content-Range", "bytes */" + std::to_string(data->size()));
    return r;
  }
  SchemeResponse r;
  r.status = 200;
  r.headers.emplace_back("Content-Type", content_type_for(*name));
  r.headers.emplace_back("Content-Security-Policy", app_page_content_security_policy());
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  r.headers.emplace_back("Cache-Control", "no-cache");
  if (range.kind == RangeRequest::Kind::Part) {
    r.status = 206;
    r.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.range.first) + "-" +
                                                std::to_string(range.range.last) + "/" + std::to_string(data->size()));
    // For example, "bytes=0-99" on a 1000-byte file sends "bytes 0-99/1000" and copies 100 bytes.
    r.body = std::string(data->substr(range.range.first, range.range.length()));
  } else {
    r.body = std::string(*data);
  }
  return r;
}

}  // namespace zt
