// deps_status, deps_install_engine.
#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/dispatcher.hpp"
#include "render/deps.hpp"
#include "render/engine.hpp"

namespace zt {

void register_deps_commands(CommandTable& table) {
  table.add("deps_status", CommandKind::Task, [](App& app, const Args&) -> Reply {
    if (auto early = app.first_deps.take()) return deps_to_json(*early);
    return deps_to_json(check_deps(engine_dir(app.data_dir)));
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
