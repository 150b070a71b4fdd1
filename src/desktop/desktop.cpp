/*
 * Holds the shell's string and path rules, with no window or toolkit calls. Every URL decision
 * first goes through url_scheme and normalize_url, so is_openable_url, deep_link_from_args and
 * links_from_payload all judge the same normalised text, and url_origin supplies the service
 * origin for the page's security policy. The other functions build the scheme handler's desktop
 * entry, the web view folders, the question dialog's buttons, file-chooser globs, dropped-file
 * paths and the compositing choice. Only the current_*_facts functions read the environment, so
 * every other function can be fed fixed facts.
 */
#include "desktop/desktop.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "account/account.hpp"
#include "desktop/data_root.hpp"
#include "util/text.hpp"

namespace zt {
namespace {

// These are ASCII-only tests that do not depend on the locale, so no byte of multi-byte UTF-8 is
// ever a letter or a digit here.
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

// Returns the value of one hex digit in either case, or -1, which percent_decode treats as a
// malformed escape.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Only `s` is lowered, so `suffix` must already be lower case, as every entry in the content-type
// table is.
bool ends_with_ci(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  return lower_ascii(s.substr(s.size() - suffix.size())) == suffix;
}

}  // namespace

std::optional<std::string> url_scheme(std::string_view url) {
  if (url.empty() || !is_alpha(url.front())) return std::nullopt;
  for (size_t i = 1; i < url.size(); ++i) {
    const char c = url[i];
    if (c == ':') return lower_ascii(url.substr(0, i));
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> normalize_url(std::string_view text) {
  auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && is_c0_or_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_c0_or_space(text.back())) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  auto scheme = url_scheme(out);
  if (!scheme) return std::nullopt;
  // The scheme is a prefix of `out` with the same length, so copying the lowered scheme over it
  // changes the case of that prefix only.
  std::copy(scheme->begin(), scheme->end(), out.begin());
  return out;
}

bool is_openable_url(std::string_view url) {
  auto normal = normalize_url(url);
  if (!normal) return false;
  // Every other scheme is refused, including file:, javascript: and the app's own schemes.
  static constexpr std::array<std::string_view, 4> allowed{"mailto", "tel", "http", "https"};
  // normalize_url only returns text whose scheme parses, so this optional always holds a value.
  const auto scheme = *url_scheme(*normal);
  return std::find(allowed.begin(), allowed.end(), scheme) != allowed.end();
}

std::optional<std::string> deep_link_from_args(const std::vector<std::string>& argv) {
  // argv[0] is the program path, and exactly one further argument is accepted, so a link followed
  // by any other argument carries no link.
  if (argv.size() != 2) return std::nullopt;
  auto link = normalize_url(argv[1]);
  if (!link || url_scheme(*link) != kDeepLinkScheme) return std::nullopt;
  return link;
}

std::optional<std::vector<std::string>> links_from_payload(const ojson& payload) {
  // The result is all or nothing: one non-string item or one item without a scheme rejects the
  // whole list, so the caller never acts on part of it.
  if (!payload.is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& item : payload) {
    if (!item.is_string()) return std::nullopt;
    auto link = normalize_url(item.get_ref<const std::string&>());
    if (!link) return std::nullopt;
    out.push_back(std::move(*link));
  }
  return out;
}

std::optional<std::string> url_origin(std::string_view url) {
  auto scheme = url_scheme(url);
  if (!scheme) return std::nullopt;
  std::string_view rest = url.substr(scheme->size() + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  const size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  // Credentials never belong in a policy.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.empty()) return std::nullopt;
  return *scheme + "://" + lower_ascii(authority);
}

// Every kind of resource defaults to the app's own origin. Images may also be data: URLs and
// asset-scheme files, media may also come from the asset scheme and, when given, the service
// origin, and frames come only from the preview scheme. An empty origin adds nothing.
std::string page_content_security_policy(std::string_view service_origin) {
  const std::string asset = std::string(kAssetScheme) + ": " + std::string(kAssetOrigin);
  const std::string preview = std::string(kPreviewScheme) + ": " + "ztpreview://localhost";
  std::string media = "'self' " + asset;
  if (!service_origin.empty()) media += " " + std::string(service_origin);
  return "default-src 'self'; "
         "script-src 'self'; "
         "connect-src 'self'; "
         "style-src 'self' 'unsafe-inline'; "
         "font-src 'self'; "
         "img-src 'self' data: " + asset + "; "
         "media-src " + media + "; "
         "frame-src " + preview;
}

// When the API base URL has no origin, the policy is still built, just without a service origin.
std::string app_page_content_security_policy() {
  return page_content_security_policy(url_origin(api_base_url()).value_or(""));
}

// The first table entry that ends the name wins, in any letter case, so "clip.MP4" is served as
// video/mp4. A name with no listed extension, or with none at all, is served as
// application/octet-stream.
std::string content_type_for(std::string_view file_name) {
  struct Entry { std::string_view ext; std::string_view type; };
  static constexpr Entry table[] = {
      {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"}, {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"}, {".json", "application/json"},
      {".map", "application/json"}, {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"}, {".png", "image/png"}, {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"}, {".gif", "image/gif"}, {".webp", "image/webp"},
      {".avif", "image/avif"}, {".ico", "image/x-icon"}, {".bmp", "image/bmp"},
      {".woff", "font/woff"}, {".woff2", "font/woff2"}, {".ttf", "font/ttf"}, {".otf", "font/otf"},
      {".mp4", "video/mp4"}, {".m4v", "video/mp4"}, {".webm", "video/webm"}, {".mov", "video/quicktime"},
      {".mp3", "audio/mpeg"}, {".wav", "audio/wav"}, {".m4a", "audio/mp4"}, {".aac", "audio/aac"},
      {".ogg", "audio/ogg"}, {".oga", "audio/ogg"}, {".flac", "audio/flac"},
      {".aif", "audio/aiff"}, {".aiff", "audio/aiff"}, {".wasm", "application/wasm"},
  };
  for (const auto& e : table)
    if (ends_with_ci(file_name, e.ext)) return std::string(e.type);
  return "application/octet-stream";
}

// A path with a line break is refused because it would end the Exec line, and a path that is not
// valid UTF-8 is refused because desktop entry values must be UTF-8.
std::optional<std::string> deep_link_desktop_entry(const std::filesystem::path& exe) {
  const std::string path = exe.string();
  if (path.empty() || !is_valid_utf8(path) || path.find_first_of("\n\r") != std::string::npos)
    return std::nullopt;
  // Exec quoting (inside double quotes, escape " ` $ \), then "%" doubled so it is no field
  // code, then the value-level escape of backslashes.
  std::string quoted = "\"";
  // The first stage escapes '"', '`', '$' and '\' with a backslash, inside double quotes.
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  std::string exec;
  // Through both stages, the path /opt/a$b% becomes "/opt/a\\$b%%" on the Exec line.
  for (char c : quoted) {
    if (c == '%') exec += "%%";
    else if (c == '\\') exec += "\\\\";
    else exec.push_back(c);
  }
  // The %u code makes the launcher pass the clicked link as the single argument that
  // deep_link_from_args accepts, and NoDisplay keeps the entry out of application menus.
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" + std::string(kProductName) + "\n"
         "Comment=" + std::string(kAppDescription) + "\n"
         "Exec=" + exec + " %u\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "StartupNotify=true\n"
         "MimeType=x-scheme-handler/" + std::string(kDeepLinkScheme) + ";\n";
}

// The home folder is read the same way as for the data root, so the web view folders sit beside
// the data folder.
XdgFacts current_xdg_facts() {
  XdgFacts f;
  if (const char* v = std::getenv("XDG_DATA_HOME")) f.data_home = v;
  if (const char* v = std::getenv("XDG_CACHE_HOME")) f.cache_home = v;
  f.home = current_data_root_facts().home;
  return f;
}

// Each base follows the data root's XDG rule: an absolute variable wins, a relative one is
// ignored, and otherwise a folder under home is used. With HOME=/h and neither variable set, the
// result is /h/.local/share/app.zentrope.desktop-webview and
// /h/.cache/app.zentrope.desktop-webview.
WebViewDirs webview_dirs(const XdgFacts& facts) {
  namespace fs = std::filesystem;
  auto base = [&](const std::optional<std::string>& xdg, const char* fallback) -> std::optional<fs::path> {
    if (xdg && !xdg->empty() && xdg->front() == '/') return fs::path(*xdg);
    if (facts.home && !facts.home->empty()) return fs::path(*facts.home) / fallback;
    return std::nullopt;
  };
  const std::string name = std::string(kAppIdentifier) + "-webview";
  auto data = base(facts.data_home, ".local/share");
  auto cache = base(facts.cache_home, ".cache");
  // If either base cannot be found, both fall back together to one folder relative to the working
  // folder, with the cache inside it.
  if (!data || !cache) return {fs::path(".zentrope-desktop-webview"), fs::path(".zentrope-desktop-webview") / "cache"};
  return {*data / name, *cache / name};
}

// A label made only of whitespace counts as no label. Without an OK label, the cancel label is
// ignored as well and the system's Yes and No are used.
AskButtons ask_buttons(const std::optional<std::string>& ok_label, const std::optional<std::string>& cancel_label) {
  auto given = [](const std::optional<std::string>& label) { return label && !trim_unicode(*label).empty(); };
  if (given(ok_label)) return {*ok_label, given(cancel_label) ? *cancel_label : "No", false};
  return {"Yes", "No", true};
}

// The leading dot is optional, so ".png" and "png" give the same glob. Slashes, glob
// metacharacters, backslashes and control bytes would change what the pattern matches, so an
// extension containing any of them gives nothing.
std::optional<std::string> extension_glob(std::string_view extension) {
  if (extension.starts_with(".")) extension.remove_prefix(1);
  if (extension == "*") return "*";
  if (extension.empty()) return std::nullopt;
  std::string glob = "*.";
  for (char c : extension) {
    if (c == '/' || c == '*' || c == '?' || c == '[' || c == ']' || c == '\\' ||
        static_cast<unsigned char>(c) < 0x20)
      return std::nullopt;
    // Each ASCII letter becomes a bracket pair of its lower and upper case, and digits and other
    // bytes are kept as they are, so "Mp4" gives "*.[mM][pP]4".
    if (is_alpha(c)) {
      const char lo = lower(c);
      glob += '[';
      glob += lo;
      glob += static_cast<char>(lo - 'a' + 'A');
      glob += ']';
    } else {
      glob.push_back(c);
    }
  }
  return glob;
}

// Each '%' must be followed by two hex digits. For example, "a%2Fb" gives "a/b", while "50%",
// "%g1" and a trailing "%4" give nothing; '+' stays '+'.
std::optional<std::string> percent_decode(std::string_view text) {
  // A raw NUL would cut the path short where the system reads it, while the rest of the text
  // still names the copy.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // This check makes sure both digit positions exist before either one is read.
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    const char c = static_cast<char>(hi * 16 + lo);
    // An escaped "%00" is refused just like a raw NUL.
    if (c == '\0') return std::nullopt;
    out.push_back(c);
    i += 2;
  }
  return out;
}

// Lines are split on '\n' and trimmed with trim_ascii. Comment lines starting with '#' and
// non-file URIs are skipped, and a line that yields no absolute local path is dropped on its own
// without affecting the others.
std::vector<std::string> paths_from_uri_list(std::string_view uri_list) {
  std::vector<std::string> out;
  while (!uri_list.empty()) {
    const size_t nl = uri_list.find('\n');
    std::string_view line = uri_list.substr(0, nl);
    uri_list = nl == std::string_view::npos ? std::string_view{} : uri_list.substr(nl + 1);
    line = trim_ascii(line);
    if (line.empty() || line.front() == '#') continue;
    if (url_scheme(line) != "file") continue;
    // The 5 is the length of "file:", which url_scheme has already matched in any letter case.
    std::string_view rest = line.substr(5);
    if (rest.starts_with("//")) {
      rest.remove_prefix(2);
      const size_t slash = rest.find('/');
      if (slash == std::string_view::npos) continue;
      const std::string host = lower_ascii(rest.substr(0, slash));
      // A file on another machine has no local path.
      if (!host.empty() && host != "localhost") continue;
      rest.remove_prefix(slash);
    }
    rest = rest.substr(0, rest.find_first_of("?#"));
    auto path = percent_decode(rest);
    if (!path || path->empty() || path->front() != '/') continue;
    out.push_back(std::move(*path));
  }
  return out;
}

bool is_software_driver(std::string_view driver) {
  // Mesa loads llvmpipe and softpipe under these names.
  const std::string name = lower_ascii(driver);
  return name == "swrast" || name == "kms_swrast";
}

// A probe failure or a Mesa software driver name decides the answer before the renderer is looked
// at, so a probe that stopped before making a context still gets an answer.
bool is_software_gl(const GlFacts& gl) {
  if (!gl.failure.empty() || is_software_driver(gl.driver)) return true;
  // A context that names no renderer is no GL to build on.
  if (gl.renderer.empty()) return true;
  // Layered drivers name what they run on: "zink (llvmpipe (LLVM 15.0.6, 256 bits))",
  // "virgl (LLVMPIPE (...))", "D3D12 (Microsoft Basic Render Driver)". A GPU's string may name
  // LLVM too ("AMD Radeon RX 6600 (navy_flounder, LLVM 15.0.6, ...)"), so only whole names count.
  const std::string text = lower_ascii(gl.renderer) + "\n" + lower_ascii(gl.vendor);
  // Renderer and vendor are joined with a newline, and no name here contains one, so no match can
  // span the two strings.
  static constexpr std::string_view kSoftware[] = {"llvmpipe", "softpipe", "swrast", "software rasterizer",
                                                    "swiftshader", "lavapipe", "basic render driver"};
  return std::ranges::any_of(kSoftware, [&](std::string_view name) { return text.find(name) != std::string::npos; });
}

CompositingChoice choose_compositing(const std::optional<std::string>& user_setting,
                                     const std::function<GlFacts()>& probe) {
  using Mode = CompositingChoice::Mode;
  // Any user setting, even an empty one, wins without calling the probe.
  if (user_setting) return {Mode::kUser, ""};
  const GlFacts gl = probe();
  if (!is_software_gl(gl)) return {Mode::kGpu, ""};
  // The note names the first reason that applies, in the order failure, renderer, driver. A named
  // renderer is reported even when the driver is also a software one, and the last branch covers a
  // context on a non-software driver that names no renderer.
  const std::string found = !gl.failure.empty()    ? "no usable GL on this display (" + gl.failure + ")"
                            : !gl.renderer.empty() ? "the display's GL is a software rasterizer (" + gl.renderer + ")"
                            : is_software_driver(gl.driver)
                                ? "the display's GL is a software rasterizer (Mesa's " + gl.driver + " driver)"
                                : "no usable GL on this display (its GL context names no renderer)";
  // The note tells the reader how to keep compositing, because WebKit reads "0" in that variable
  // as keeping it on.
  return {Mode::kOff, found + ": the web view draws without compositing (WEBKIT_DISABLE_COMPOSITING_MODE=0 keeps it)."};
}

}  // namespace zt
