#pragma once
// The app's one web view and the settings it is created with.
#include <webkit2/webkit2.h>

namespace zt::shell {

// A view of `context` with the page's scripts of `content`, set up for the app's own page: no
// inspector, no windows opened by script, no back/forward gestures. With `automation`,
// WebKitWebDriver may drive it.
WebKitWebView* new_web_view(WebKitWebContext* context, WebKitUserContentManager* content, bool automation);

}  // namespace zt::shell
