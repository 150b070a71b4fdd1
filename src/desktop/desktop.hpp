#pragma once
// The desktop shell's rules that need no window: which links leave the app, which launch
// argument is a deep link, the page's security policy, the per-user scheme registration, the
// question dialog's buttons, the file types and whether the web view composites with GL. The
// GTK shell (src/shell) applies them.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/product.hpp"
#include "util/json.hpp"

namespace zt {

inline constexpr std::string_view kDeepLinkScheme = "zentrope";

// The three schemes the web view serves, and their origins.
inline constexpr std::string_view kAppScheme = "ztapp";
inline constexpr std::string_view kAssetScheme = "ztasset";
inline constexpr std::string_view kPreviewScheme = "ztpreview";
inline constexpr std::string_view kAppOrigin = "ztapp://localhost";
inline constexpr std::string_view kAssetOrigin = "ztasset://localhost";
inline constexpr std::string_view kPreviewHostPage = "ztpreview://localhost/runtime.html";

// The scheme of a URL (lower-cased), when the text starts with a valid one.
std::optional<std::string> url_scheme(std::string_view url);

// A URL in its normalised text: surrounding C0 controls and blanks and inner tabs and line
// breaks removed, the scheme lower-cased. Nothing when there is no valid scheme.
std::optional<std::string> normalize_url(std::string_view text);

// Only these schemes are handed to the system's opener: mailto:, tel:, http:, https:.
bool is_openable_url(std::string_view url);

// The link a launch hands over: the single argument after the program path, when it is a
// URL of the deep-link scheme. Any other argument list carries no link.
std::optional<std::string> deep_link_from_args(const std::vector<std::string>& argv);

// The new-link event's payload: a JSON list of URL texts, normalised in order. Nothing when
// the payload is not a list of texts or one of them is not a URL.
std::optional<std::vector<std::string>> links_from_payload(const ojson& payload);

// The page's Content-Security-Policy header. `service_origin` is the product's web service,
// from which the page may play media.
std::string page_content_security_policy(std::string_view service_origin);
// The policy the shell sends with the page: the one above for the web service in use.
std::string app_page_content_security_policy();

// "scheme://host[:port]" of a URL, or nothing.
std::optional<std::string> url_origin(std::string_view url);

// The content type served for a file name (by its extension, any letter case).
std::string content_type_for(std::string_view file_name);

// The per-user desktop entry that makes the system open `zentrope:` links with `exe`.
// Nothing when the path cannot be written in an Exec line (a line break in it).
std::optional<std::string> deep_link_desktop_entry(const std::filesystem::path& exe);
inline constexpr std::string_view kDeepLinkDesktopFile = "zentrope-handler.desktop";

// Where WebKit keeps the page's website data (local storage, caches): beside the data folder,
// never inside it.
struct WebViewDirs {
  std::filesystem::path data;
  std::filesystem::path cache;
};
struct XdgFacts {
  std::optional<std::string> data_home;   // $XDG_DATA_HOME
  std::optional<std::string> cache_home;  // $XDG_CACHE_HOME
  std::optional<std::string> home;
};
XdgFacts current_xdg_facts();
WebViewDirs webview_dirs(const XdgFacts& facts);

// The question dialog's buttons: with an OK label, that label and the cancel label (by default
// "No"); otherwise the system's Yes and No. The answer is yes only when the accepting button
// was chosen.
struct AskButtons {
  std::string accept;
  std::string reject;
  bool system = false;  // the platform's own Yes/No (with their mnemonics)
};
AskButtons ask_buttons(const std::optional<std::string>& ok_label,
                       const std::optional<std::string>& cancel_label = std::nullopt);

// A file-chooser pattern that matches an extension in any letter case ("png" → "*.[pP][nN][gG]").
// "*" matches every file. Nothing for an extension that cannot name a file suffix.
std::optional<std::string> extension_glob(std::string_view extension);

// The local paths of a dropped "text/uri-list": file: URIs only, percent-decoded, in order.
std::vector<std::string> paths_from_uri_list(std::string_view uri_list);

// Percent-decoding (no "+" rule). Nothing for a malformed escape or a NUL, raw or decoded.
std::optional<std::string> percent_decode(std::string_view text);

// ---- Compositing -----------------------------------------------------------------------------
// WebKitGTK composites the page with GL by default. On a software rasterizer that costs two to
// three times a frame of drawing without compositing, and its threaded compositor crashes there
// in long plays; so the app composites only on a GPU.

// What a probe of the window's display learnt of its GL. `failure` says why there is no usable
// GL; otherwise `driver` is Mesa's driver name ("" when the EGL does not say), and `vendor` and
// `renderer` are GL_VENDOR and GL_RENDERER once a context was made ("" before).
struct GlFacts {
  std::string failure;
  std::string driver;
  std::string vendor;
  std::string renderer;
};

// A software rasterizer (llvmpipe, softpipe, swrast, SwiftShader, lavapipe, WARP; also behind
// zink, virgl or D3D12), or no usable GL.
bool is_software_gl(const GlFacts& gl);
// Mesa's names for its software rasterizers' driver: a probe that reads one needs no context.
bool is_software_driver(std::string_view driver);

struct CompositingChoice {
  enum class Mode {
    kUser,  // $WEBKIT_DISABLE_COMPOSITING_MODE is set: WebKit follows it and the app sets nothing
    kGpu,   // WebKit's own default, accelerated compositing
    kOff,   // no compositing
  };
  Mode mode;
  std::string note;  // for the log when compositing is turned off: what GL was found
};

// `user_setting` is $WEBKIT_DISABLE_COMPOSITING_MODE when it is set, whatever its value (WebKit
// reads it itself, "0" keeping compositing and anything else, even "", turning it off); `probe`
// runs only when it is not.
CompositingChoice choose_compositing(const std::optional<std::string>& user_setting,
                                     const std::function<GlFacts()>& probe);

}  // namespace zt
