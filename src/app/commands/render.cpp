// render_start, render_cancel, render_save_as, render_reveal.
#include <filesystem>
#include <system_error>

#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/dispatcher.hpp"
#include "render/render.hpp"
#include "util/fs.hpp"

namespace zt {

namespace {

// The project's last render, only when it names a file inside the project's "renders" folder:
// "project.json" is writable by the agent, so its path is not trusted to point anywhere else.
std::expected<std::filesystem::path, std::string> last_render_file(App& app, const std::string& project_id) {
  auto meta_file = app.projects.meta_path(project_id);
  if (!meta_file) return std::unexpected(meta_file.error());
  auto meta = ProjectStore::read_meta(*meta_file);
  if (!meta) return std::unexpected(meta.error());
  if (!meta->lastRender) return std::unexpected(std::string(kRenderFirst));
  const std::filesystem::path file(*meta->lastRender);
  auto project = app.projects.project_dir(project_id);
  if (!project) return std::unexpected(project.error());
  const std::filesystem::path renders = *project / "renders";
  if (!file.is_absolute() || file.filename().empty() || !resolves_inside(renders, file) ||
      resolves_inside(file, renders))
    return std::unexpected(std::string(kRenderFirst));
  return file;
}

}  // namespace

void register_render_commands(CommandTable& table) {
  table.add("render_start", CommandKind::Task, [](App& app, const Args& args) -> Reply {
    const std::string project_id = args.str("projectId");
    ChannelPtr channel = args.channel("onEvent");
    auto done = run_render({app.data_dir, app.projects, app.settings, app.jobs}, project_id, channel);
    if (!done) return std::unexpected(done.error());
    return ojson(nullptr);
  });

  table.add("render_cancel", CommandKind::Short, [](App& app, const Args& args) -> Reply {
    return ojson(app.jobs.cancel("render:" + args.str("projectId")));
  });

  table.add("render_save_as", CommandKind::Short, [](App& app, const Args& args) -> Reply {
    const std::string project_id = args.str("projectId");
    const std::string destination = args.str("destination");
    auto file = last_render_file(app, project_id);
    if (!file) return std::unexpected(file.error());
    std::error_code ec;
    std::filesystem::copy_file(*file, destination, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return std::unexpected("Could not save the video: " + error_text(ec));
    return ojson(nullptr);
  });

  table.add("render_reveal", CommandKind::Short, [](App& app, const Args& args) -> Reply {
    auto file = last_render_file(app, args.str("projectId"));
    if (!file) return std::unexpected(file.error());
    auto shown = app.shell.reveal(*file);
    if (!shown) return std::unexpected(shown.error());
    return ojson(nullptr);
  });
}

}  // namespace zt
