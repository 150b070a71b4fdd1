#pragma once
// The web view's three URI schemes: the app page, the file assets under the data folder and
// the preview.
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>

#include "app/app.hpp"

namespace zt::shell {

// Registers the schemes on `context`. `data_dir` bounds the file-asset scheme; `app` gives the
// preview its project store once the set-up has run (null before).
void register_schemes(WebKitWebContext* context, std::function<App*()> app);

}  // namespace zt::shell
