// render_start, render_cancel, render_save_as, render_reveal.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/dispatcher.hpp"
#include "render/render.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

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

// The render's bytes into the file the user chose. The render lies in the project, where the
// agent can put a pipe or a device in its place: it is copied only as a regular file, and no
// more of it than it held when the copy began.
std::expected<void, std::string> save_render_copy(const std::filesystem::path& render, const std::string& destination) {
  auto fail = [](int err) { return std::unexpected("Could not save the video: " + errno_text(err)); };
  ReadSource source;
  if (auto opened = open_read_source(render, source); !opened)
    return std::unexpected("Could not save the video: " + opened.error());
  // Emptied only once it is known not to be the render itself. The user chose this path in a
  // dialog, so a link there leads where the user meant.
  auto opened = open_for_writing(destination, WriteTarget{.how = WriteOpen::keep, .follow_link = true});
  if (!opened) {
    if (opened.error() == ReadRefusal::not_regular_file)
      return std::unexpected("Could not save the video: " + utf8_lossy(destination) + " is not a regular file.");
    return std::unexpected("Could not save the video: " + error_text(opened.error()));
  }
  const int out = *opened;
  struct stat from{}, to{};
  int err = ::fstat(source.fd, &from) != 0 || ::fstat(out, &to) != 0 ? errno : 0;
  // Saved onto itself, the render would be emptied before it is read.
  if (err == 0 && from.st_dev == to.st_dev && from.st_ino == to.st_ino) err = EEXIST;
  if (err == 0 && ::ftruncate(out, 0) != 0) err = errno;
  if (err == 0) {
    auto copied = copy_fd(source.fd, out);
    if (!copied) err = copied.error();
  }
  if (::close(out) != 0 && err == 0) err = errno;
  if (err != 0) return fail(err);
  return {};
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

  // A copy of hundreds of megabytes: off the main loop.
  table.add("render_save_as", CommandKind::Task, [](App& app, const Args& args) -> Reply {
    auto file = last_render_file(app, args.str("projectId"));
    if (!file) return std::unexpected(file.error());
    if (auto saved = save_render_copy(*file, args.str("destination")); !saved) return std::unexpected(saved.error());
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
