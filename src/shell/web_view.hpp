#pragma once
// The app's one web view and the settings it is created with.
#include <webkit2/webkit2.h>

namespace zt::shell {

// Whether the web view composites with GL, chosen once for the GL the default display gives
// (the user's WEBKIT_DISABLE_COMPOSITING_MODE decides when set). Logs when it turns compositing
// off. Call it before WebKit has used the display's GL: before the first web context.
bool web_view_composites();

// A view of `context` with the page's scripts of `content`, set up for the app's own page: no
// inspector, no windows opened by script, no back/forward gestures; without compositing unless
// `composite`. With `automation`, WebKitWebDriver may drive it.
WebKitWebView* new_web_view(WebKitWebContext* context, WebKitUserContentManager* content, bool automation,
                            bool composite);

}  // namespace zt::shell
