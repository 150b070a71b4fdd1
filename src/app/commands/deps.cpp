// deps_status, deps_last_known, deps_install_engine.
#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/dispatcher.hpp"
#include "render/deps.hpp"
#include "render/deps_cache.hpp"

namespace zt {

void register_deps_commands(CommandTable& table) {
  table.add("deps_status", CommandKind::Task, [](App& app, const Args&) -> Reply {
    if (auto early = app.first_deps.take()) return deps_to_json(*early);
    return deps_to_json(check_and_remember_deps(app.data_dir));
  });

  // What the last full check found, while it still describes this computer (null otherwise):
  // the page shows the screen it leads to until its deps_status answers.
  table.add("deps_last_known", CommandKind::Task, [](App& app, const Args&) -> Reply {
    if (auto known = last_known_deps(app.data_dir)) return deps_to_json(*known);
    return ojson(nullptr);
  });

  table.add("deps_install_engine", CommandKind::Task, [](App& app, const Args& args) -> Reply {
    ChannelPtr channel = args.channel("onEvent");
    app.first_deps.forget();
    auto done = install_engine(app.data_dir, app.jobs, channel);
    if (!done) return std::unexpected(done.error());
    return ojson(nullptr);
  });
}

}  // namespace zt
