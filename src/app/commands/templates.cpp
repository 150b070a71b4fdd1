// The template commands: the list for the templates screen and the copy into a new project.
#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/dispatcher.hpp"
#include "projects/templates.hpp"

namespace zt {

void register_template_commands(CommandTable& table) {
  table.add("templates_list", CommandKind::Short, [](App&, const Args&) -> Reply { return templates_list_json(); });

  table.add("project_from_template", CommandKind::Short, [](App& app, const Args& args) -> Reply {
    const std::string agent = app.settings.snapshot().agent;
    const BuiltinTemplate* tpl = find_template(args.str("templateId"));
    if (!tpl) return std::unexpected("That template does not exist.");
    auto meta = project_from_template(app.projects, *tpl, agent);
    if (!meta) return std::unexpected(meta.error());
    return meta_to_json(*meta);
  });
}

}  // namespace zt
