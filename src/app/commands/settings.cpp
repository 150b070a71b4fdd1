// Settings commands: settings_get, settings_set.
#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/dispatcher.hpp"
#include "settings/settings.hpp"

namespace zt {

void register_settings_commands(CommandTable& table) {
  table.add("settings_get", CommandKind::Short, [](App& app, const Args&) -> Reply {
    return settings_to_json(app.settings.snapshot());
  });
  table.add("settings_set", CommandKind::Short, [](App& app, const Args& args) -> Reply {
    auto decoded = read_settings(args.value("settings"));
    // refuse never returns: it throws ArgError, so a value that read_settings rejects ends the
    // call with a sentence about the "settings" key, and *decoded below always has a value.
    if (!decoded) args.refuse("settings", decoded.error());
    auto stored = app.settings.set(*decoded);
    if (!stored) return std::unexpected(stored.error());
    // Answers with what set returned rather than with the decoded input.
    return settings_to_json(*stored);
  });
}

}  // namespace zt
