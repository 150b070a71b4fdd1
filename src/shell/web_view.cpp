/*
 * Decides once whether the web view composites with GL and creates the web view with locked-down
 * settings. The result of web_view_composites is meant to be passed to new_web_view as
 * `composite`.
 */
#include "shell/web_view.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "desktop/desktop.hpp"
#include "shell/gl_probe.hpp"

namespace zt::shell {

// Passes choose_compositing the variable's value (nothing when unset) and a lambda that probes the
// default display's GL. Any mode other than kOff counts as compositing.
bool web_view_composites() {
  const char* user = std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE");
  const CompositingChoice choice = choose_compositing(user ? std::optional<std::string>(user) : std::nullopt,
                                                     [] { return probe_display_gl(gdk_display_get_default()); });
  // A non-empty note is logged to stderr with a "Zentrope: " prefix.
  if (!choice.note.empty()) std::fprintf(stderr, "Zentrope: %s\n", choice.note.c_str());
  return choice.mode != CompositingChoice::Mode::kOff;
}

WebKitWebView* new_web_view(WebKitWebContext* context, WebKitUserContentManager* content, bool automation,
                            bool composite) {
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Without compositing, hardware acceleration is turned off entirely.
  if (!composite) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return view;
}

}  // namespace zt::shell
