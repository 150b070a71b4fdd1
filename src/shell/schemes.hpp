#pragma once
// The web view's three URI schemes: the app page, the file assets under the data folder and
// the preview.
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>

#include "app/app.hpp"
#include "schemes/reply_stash.hpp"

namespace zt::shell {

// Registers the schemes on `context`. `data_dir` bounds the file-asset scheme; `app` gives the
// preview its project store once the set-up has run (null before); `replies` holds the large
// replies the page reads once through the app scheme.
void register_schemes(WebKitWebContext* context, std::function<App*()> app, ReplyStash& replies);

}  // namespace zt::shell
