// The page's project commands: list, create, load, files, rename, agent, delete, reveal.
#include <algorithm>

#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/dispatcher.hpp"
#include "projects/files.hpp"
#include "projects/store.hpp"
#include "util/text.hpp"

namespace zt {
namespace {

Reply meta_reply(const std::expected<ProjectMeta, std::string>& meta) {
  if (!meta) return std::unexpected(meta.error());
  return meta_to_json(*meta);
}

ojson chat_json(const std::vector<ChatEntry>& chat) {
  ojson entries = ojson::array();
  for (const auto& e : chat) entries.push_back(chat_entry_to_json(e));
  return entries;
}

// A project as the page opens it: the newest window of its history (older windows come with
// project_chat as the user scrolls up) and its composition files, with those left out named.
Reply load_project(App& app, const std::string& id) {
  auto path = app.projects.meta_path(id);
  if (!path) return std::unexpected(path.error());
  auto meta = ProjectStore::read_meta(*path);
  if (!meta) return std::unexpected(meta.error());
  auto chat = app.projects.chat_window(id);
  if (!chat) return std::unexpected(chat.error());
  auto listing = list_project_files(app.projects, id);
  if (!listing) return std::unexpected(listing.error());
  auto dir = app.projects.project_dir(id);
  if (!dir) return std::unexpected(dir.error());

  ojson loaded = ojson::object();
  loaded["meta"] = meta_to_json(*meta);
  loaded["chat"] = chat_json(chat->entries);
  loaded["chatBefore"] = chat->before;
  loaded["files"] = project_files_to_json(listing->files);
  loaded["leftOut"] = left_out_to_json(listing->left_out);
  loaded["dir"] = utf8_lossy(dir->native());
  return loaded;
}

}  // namespace

void register_project_commands(CommandTable& table) {
  // Listing, loading and file reads grow with the project (thousands of chat entries and
  // files), so they run off the main loop; the page keeps only the newest reply of each.
  table.add("projects_list", CommandKind::Task, [](App& app, const Args&) -> Reply {
    return projects_list_json(app.projects);
  });

  table.add("project_create", CommandKind::Short, [](App& app, const Args&) -> Reply {
    return meta_reply(app.projects.create_project("New video", app.settings.snapshot().agent));
  });

  table.add("project_load", CommandKind::Task,
            [](App& app, const Args& args) -> Reply { return load_project(app, args.str("id")); });

  table.add("project_files", CommandKind::Task, [](App& app, const Args& args) -> Reply {
    auto listing = list_project_files(app.projects, args.str("id"));
    if (!listing) return std::unexpected(listing.error());
    ojson reply = ojson::object();
    reply["files"] = project_files_to_json(listing->files);
    reply["leftOut"] = left_out_to_json(listing->left_out);
    return reply;
  });

  // The window of the history just before entry `before`, as the page scrolls up.
  table.add("project_chat", CommandKind::Task, [](App& app, const Args& args) -> Reply {
    const std::string id = args.str("id");
    const ojson& before = args.value("before");
    if (!before.is_number_unsigned()) args.refuse("before", "expected a whole number");
    auto chat = app.projects.chat_window(id, before.get<uint64_t>());
    if (!chat) return std::unexpected(chat.error());
    ojson reply = ojson::object();
    reply["chat"] = chat_json(chat->entries);
    reply["chatBefore"] = chat->before;
    return reply;
  });

  table.add("project_rename", CommandKind::Short, [](App& app, const Args& args) -> Reply {
    const std::string id = args.str("id");
    const std::string title = first_chars(trim_unicode(args.str("title")), 120);
    if (title.empty()) return std::unexpected("A project needs a name.");
    return meta_reply(app.projects.update(id, [&](ProjectMeta& m) { m.title = title; }));
  });

  table.add("project_set_agent", CommandKind::Short, [](App& app, const Args& args) -> Reply {
    const std::string id = args.str("id");
    const std::string agent = args.str("agent");
    if (agent != "claude" && agent != "codex") return std::unexpected("Unknown agent.");
    return meta_reply(app.projects.update(id, [&](ProjectMeta& m) {
      // A session belongs to one agent; the other one cannot resume it.
      if (m.agent != agent) {
        m.agent = agent;
        m.sessionId.reset();
      }
    }));
  });

  table.add("project_delete", CommandKind::Short, [](App& app, const Args& args) -> Reply {
    if (auto d = app.projects.delete_project(args.str("id")); !d) return std::unexpected(d.error());
    return nullptr;
  });

  table.add("project_reveal", CommandKind::Short, [](App& app, const Args& args) -> Reply {
    auto dir = app.projects.project_dir(args.str("id"));
    if (!dir) return std::unexpected(dir.error());
    std::error_code ec;
    const auto index = *dir / "index.html";
    const auto target = std::filesystem::exists(index, ec) ? index : *dir;
    if (auto r = app.shell.reveal(target); !r) return std::unexpected(r.error());
    return nullptr;
  });
}

}  // namespace zt
