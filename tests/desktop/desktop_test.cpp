/*
 * Each test feeds fixed strings or JSON to one helper of the desktop layer and compares the whole
 * result. Malformed input is expected to come back empty rather than half-read. Exact outputs,
 * such as the policy header and the desktop entry, are pinned byte for byte.
 */
#include <gtest/gtest.h>

#include "desktop/data_root.hpp"
#include "desktop/desktop.hpp"
#include "schemes/asset_protocol.hpp"

namespace zt {
namespace {

using namespace std::string_literals;

// Only http, https, mailto and tel pass, matched regardless of case and after trimming spaces; the
// scheme must open the string.
TEST(Desktop, OnlyMailTelAndWebLinksAreOpened) {
  struct Case { const char* url; bool open; };
  const Case cases[] = {
      {"https://zentrope.app/connect", true}, {"http://localhost:3000", true},
      {"HTTPS://EXAMPLE.COM", true},         {"mailto:help@zentrope.app", true},
      {"tel:+123", true},                    {"  https://x.y  ", true},
      {"file:///etc/passwd", false},         {"javascript:alert(1)", false},
      {"zentrope://auth?apiKey=x", false},   {"ftp://x", false},
      {"/usr/bin/ls", false},                {"", false},
      {"https", false},                      {"1http://x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_openable_url(c.url), c.open) << c.url;
}

// A link is taken only when exactly one argument follows the program name and it uses the app's
// scheme. The scheme is lowercased and the rest kept. A longer scheme with the same prefix, or a
// path containing the scheme and a colon, is refused.
TEST(Desktop, DeepLinkIsTheSingleArgumentOfTheScheme) {
  using V = std::vector<std::string>;
  EXPECT_EQ(deep_link_from_args(V{"zentrope", "zentrope://auth?apiKey=a&email=b"}), "zentrope://auth?apiKey=a&email=b");
  EXPECT_EQ(deep_link_from_args(V{"zentrope", "ZenTrope://auth?apiKey=A"}), "zentrope://auth?apiKey=A");
  EXPECT_EQ(deep_link_from_args(V{"zentrope", "zentrope:"}), "zentrope:");
  for (const V& args : {V{"zentrope"}, V{}, V{"zentrope", "zentrope://a", "zentrope://b"},
                        V{"zentrope", "https://zentrope.app"}, V{"zentrope", "zentropex://auth"},
                        V{"zentrope", "--flag"}, V{"zentrope", "/home/u/zentrope:x"}})
    EXPECT_FALSE(deep_link_from_args(args)) << (args.size() > 1 ? args[1] : "");
}

// One non-string or scheme-less element refuses the whole payload, while an empty array is an
// empty list; elements are trimmed and their scheme lowercased.
TEST(Desktop, NewLinkPayloadMustBeAListOfUrls) {
  EXPECT_EQ(links_from_payload(ojson::array()), std::vector<std::string>{});
  EXPECT_EQ(links_from_payload(ojson::array({"ZENTROPE://auth?apiKey=k", " zentrope:x\n"})),
            (std::vector<std::string>{"zentrope://auth?apiKey=k", "zentrope:x"}));
  EXPECT_FALSE(links_from_payload(ojson::array({"zentrope://a", 5})));
  EXPECT_FALSE(links_from_payload(ojson::array({"no scheme here"})));
  EXPECT_FALSE(links_from_payload(ojson("zentrope://a")));
  EXPECT_FALSE(links_from_payload(nullptr));
}

// url_origin drops user info, path, query and fragment, lowercases the host and keeps a
// non-default port; a URL without an authority has no origin.
TEST(Desktop, PagePolicyNamesEverySource) {
  EXPECT_EQ(page_content_security_policy("https://zentrope.app"),
            "default-src 'self'; script-src 'self'; connect-src 'self'; "
            "style-src 'self' 'unsafe-inline'; font-src 'self'; "
            "img-src 'self' data: ztasset: ztasset://localhost; "
            "media-src 'self' ztasset: ztasset://localhost https://zentrope.app; "
            "frame-src ztpreview: ztpreview://localhost");
  EXPECT_EQ(url_origin("https://User:pw@API.example.com:8443/v1/?q#f"), "https://api.example.com:8443");
  EXPECT_FALSE(url_origin("mailto:x@y"));
}

// Exec is always quoted. Inside the quotes, a backslash, quote, dollar or backtick gets a
// backslash that is itself doubled, because the entry's string unescaping runs before Exec's
// quoting. A percent sign is doubled so it is not read as a field code like %u.
TEST(Desktop, DesktopEntryQuotesTheExecutable) {
  auto text = deep_link_desktop_entry("/opt/zentrope/zentrope");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "[Desktop Entry]\nType=Application\nName=Zentrope\n"
            "Comment=Describe a video, watch it get made, export an MP4. HyperFrames on your desktop.\n"
            "Exec=\"/opt/zentrope/zentrope\" %u\nTerminal=false\nNoDisplay=true\nStartupNotify=true\n"
            "MimeType=x-scheme-handler/zentrope;\n");
  struct Case { const char* path; const char* exec; };
  const Case cases[] = {
      {"/home/a b/zt", "Exec=\"/home/a b/zt\" %u"},
      {"/x/\"q\"/zt", "Exec=\"/x/\\\\\"q\\\\\"/zt\" %u"},
      {"/x/$HOME`/zt", "Exec=\"/x/\\\\$HOME\\\\`/zt\" %u"},
      {"/x\\y/zt", "Exec=\"/x\\\\\\\\y/zt\" %u"},
      {"/x/100%/zt", "Exec=\"/x/100%%/zt\" %u"},
  };
  for (const auto& c : cases) {
    auto entry = deep_link_desktop_entry(c.path);
    ASSERT_TRUE(entry) << c.path;
    EXPECT_NE(entry->find(std::string(c.exec) + "\n"), std::string::npos) << *entry;
  }
  // A line feed would end the Exec line and start another key, so such a path gives no entry.
  EXPECT_FALSE(deep_link_desktop_entry("/x/a\nExec=evil"));
  EXPECT_FALSE(deep_link_desktop_entry(""));
}

// The folders follow XDG_DATA_HOME and XDG_CACHE_HOME only when set and absolute, otherwise the
// home-based defaults; the last check keeps them outside the data root.
TEST(Desktop, WebViewDataLivesOutsideTheDataFolder) {
  const XdgFacts set{.data_home = "/xdg/data", .cache_home = "/xdg/cache", .home = "/home/u"};
  const XdgFacts unset{.data_home = std::nullopt, .cache_home = "relative", .home = "/home/u"};
  EXPECT_EQ(webview_dirs(set).data, "/xdg/data/app.zentrope.desktop-webview");
  EXPECT_EQ(webview_dirs(set).cache, "/xdg/cache/app.zentrope.desktop-webview");
  EXPECT_EQ(webview_dirs(unset).data, "/home/u/.local/share/app.zentrope.desktop-webview");
  EXPECT_EQ(webview_dirs(unset).cache, "/home/u/.cache/app.zentrope.desktop-webview");
  const DataRootFacts root{.xdg_data_home = "/xdg/data", .home = "/home/u"};
  EXPECT_FALSE(webview_dirs(set).data.string().starts_with(data_root(root).string() + "/"));
}

// Custom labels replace the system buttons only when the accept label has text; a blank cancel
// label falls back to No.
TEST(Desktop, AskButtonsFollowTheOkLabel) {
  EXPECT_EQ(ask_buttons("Delete").accept, "Delete");
  EXPECT_EQ(ask_buttons("Delete").reject, "No");
  EXPECT_FALSE(ask_buttons("Delete").system);
  EXPECT_EQ(ask_buttons("Delete", "Keep").reject, "Keep");
  EXPECT_EQ(ask_buttons("Delete", "").reject, "No");
  EXPECT_TRUE(ask_buttons(std::nullopt, "Keep").system) << "a cancel label alone keeps the system buttons";
  for (const auto& none : {std::optional<std::string>{}, std::optional<std::string>{""}, std::optional<std::string>{"  "}}) {
    const AskButtons b = ask_buttons(none);
    EXPECT_TRUE(b.system);
    EXPECT_EQ(b.accept, "Yes");
    EXPECT_EQ(b.reject, "No");
  }
}

// Each letter becomes a bracket pair of both cases, and a leading dot is dropped. Glob syntax,
// separators and empty input are refused.
TEST(Desktop, FilterGlobsIgnoreLetterCase) {
  EXPECT_EQ(extension_glob("png"), "*.[pP][nN][gG]");
  EXPECT_EQ(extension_glob(".MP4"), "*.[mM][pP]4");
  EXPECT_EQ(extension_glob("tar.gz"), "*.[tT][aA][rR].[gG][zZ]");
  EXPECT_EQ(extension_glob("*"), "*");
  for (const char* bad : {"", ".", "a/b", "[x]", "a*", "a?"}) EXPECT_FALSE(extension_glob(bad)) << bad;
}

// Comments, other hosts, other schemes, bad escapes and NUL bytes drop a line. CR LF and LF both
// end one, and localhost and the single-slash form are accepted.
TEST(Desktop, DroppedUriListBecomesLocalPaths) {
  const std::string list =
      "# from the file manager\r\n"
      "file:///home/u/My%20Clip.mp3\r\n"
      "file://localhost/tmp/a%C3%A9.png\n"
      "file://otherhost/share/x.png\n"
      "https://example.com/x.png\n"
      "file:/tmp/single-slash.wav\n"
      "file:///bad%zzescape\n"
      "file:///etc/passwd\0/home/u/pic.png\n"
      "\n"s;
  EXPECT_EQ(paths_from_uri_list(list), (std::vector<std::string>{"/home/u/My Clip.mp3", "/tmp/a\xC3\xA9.png",
                                                                 "/tmp/single-slash.wav"}));
  EXPECT_TRUE(paths_from_uri_list("").empty());
  EXPECT_FALSE(percent_decode("%00"));
  EXPECT_FALSE(percent_decode("/etc/passwd\0/home/u/pic.png"s));
  EXPECT_FALSE(percent_decode("%4"));
  EXPECT_EQ(percent_decode("a%2Fb%2f"), "a/b/");
}

TEST(Desktop, ContentTypesByExtension) {
  EXPECT_EQ(content_type_for("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(content_type_for("assets/app-1a2b.JS"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type_for("clip.MP3"), "audio/mpeg");
  EXPECT_EQ(content_type_for("noext"), "application/octet-stream");
}

// An end past the size is clamped to the last byte, and a suffix counts back from the end:
// bytes=-3 on 10 bytes gives 7 to 9. A start at the size or a zero suffix is unsatisfiable.
// Malformed, reversed, multi-range, other-unit or overflowing headers serve the whole.
TEST(AssetProtocol, ByteRanges) {
  using K = RangeRequest::Kind;
  struct Case { std::optional<std::string_view> header; uint64_t size; K kind; uint64_t first, last; };
  const Case cases[] = {
      {std::nullopt, 10, K::Whole, 0, 0},
      {"bytes=0-4", 10, K::Part, 0, 4},
      {"bytes=5-", 10, K::Part, 5, 9},
      {"bytes=5-100", 10, K::Part, 5, 9},
      {"bytes=-3", 10, K::Part, 7, 9},
      {"bytes=-30", 10, K::Part, 0, 9},
      {"Bytes = 2-2", 10, K::Part, 2, 2},
      {"bytes=10-", 10, K::Unsatisfiable, 0, 0},
      {"bytes=-0", 10, K::Unsatisfiable, 0, 0},
      {"bytes=0-", 0, K::Unsatisfiable, 0, 0},
      {"bytes=4-2", 10, K::Whole, 0, 0},
      {"bytes=0-1,3-4", 10, K::Whole, 0, 0},
      {"items=0-1", 10, K::Whole, 0, 0},
      {"bytes=a-b", 10, K::Whole, 0, 0},
      {"bytes=-", 10, K::Whole, 0, 0},
      {"bytes=99999999999999999999-", 10, K::Whole, 0, 0},
  };
  for (const auto& c : cases) {
    const RangeRequest r = parse_byte_range(c.header, c.size);
    const std::string label(c.header.value_or("(none)"));
    EXPECT_EQ(r.kind, c.kind) << label;
    if (r.kind == K::Part) {
      EXPECT_EQ(r.range.first, c.first) << label;
      EXPECT_EQ(r.range.last, c.last) << label;
    }
  }
}

// The path travels as one percent-escaped segment, so spaces and special characters round-trip. A
// relative path appended after a slash is joined, ".." is resolved, and another scheme or an
// encoded NUL gives nothing.
TEST(AssetProtocol, AddressesRoundTrip) {
  const std::string path = "/home/u/.local/share/app.zentrope.desktop/projects/p 1/#a?b%.png";
  const std::string url = asset_url(path);
  EXPECT_TRUE(url.starts_with("ztasset://localhost/%2Fhome%2Fu%2F")) << url;
  EXPECT_EQ(asset_path_from_url(url), std::filesystem::path(path));
  // The page's project-relative form: folder address, "/", relative path.
  EXPECT_EQ(asset_path_from_url(asset_url("/d/proj") + "/assets/a b.png"), std::filesystem::path("/d/proj/assets/a b.png"));
  EXPECT_EQ(asset_path_from_url("ztasset://localhost/%2Fd%2F..%2Fetc%2Fpasswd"), std::filesystem::path("/etc/passwd"));
  EXPECT_FALSE(asset_path_from_url("ztpreview://localhost/%2Fd"));
  EXPECT_FALSE(asset_path_from_url("ztasset://localhost/%2Fd%00x"));
}

}  // namespace
}  // namespace zt
