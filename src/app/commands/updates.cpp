// update_check.
#include "account/updates.hpp"
#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/dispatcher.hpp"
#include "core/product.hpp"

namespace zt {

void register_update_commands(CommandTable& table) {
  table.add("update_check", CommandKind::Task, [](App& app, const Args&) -> Reply {
    // A task command, so waiting for the check runs on a worker thread; the current version is
    // compared against the site at app.site_root.
    auto info = check_for_update(kAppVersion, UpdateCheckOptions{.site_root = app.site_root});
    if (!info) return std::unexpected(info.error());
    return *info;
  });
}

}  // namespace zt
