// The page's project commands: list, create, load, files, rename, agent, delete, reveal.
#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

#include "agent/turn.hpp"
#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/dispatcher.hpp"
#include "projects/files.hpp"
#include "projects/store.hpp"
#include "render/render.hpp"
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

constexpr const char* kWorkDidNotStopSentence =
    "Could not delete the project: its work did not stop. Try again in a moment.";

// A project's work and its folder have one owner: the work (a turn, a render) is told to stop
// and its end awaited, the notice "Stopped." and the removal of an unfinished video included,
// before the folder moves, so nothing of it writes into the project afterwards, where a path
// it holds would make a folder of the deleted project again. The project's two job keys are
// then held while the folder moves, so no work starts meanwhile; the caller releases them.
// Runs on a worker thread: the wait can take a job's grace between SIGTERM and SIGKILL.
std::expected<std::vector<JobTicket>, std::string> stop_project_work(App& app, const std::string& id) {
  const std::array<std::string, 2> keys{agent_job_key(id), render_job_key(id)};
  const auto deadline = std::chrono::steady_clock::now() + app.work_stop_limit;
  for (;;) {
    // Told again each time: a turn between its two attempts holds no key for a moment.
    for (const auto& key : keys) app.jobs.cancel(key);
    // A work's feed is open from the moment it takes its key until it has answered.
    const bool running = std::any_of(keys.begin(), keys.end(), [&](const auto& key) { return app.feeds.find(key) != nullptr; });
    if (!running) {
      std::vector<JobTicket> held;
      for (const auto& key : keys)
        if (auto ticket = app.jobs.try_register(key)) held.push_back(std::move(*ticket));
      if (held.size() == keys.size()) return held;
      for (const auto& ticket : held) app.jobs.unregister(ticket);
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::unexpected(std::string(kWorkDidNotStopSentence));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Deletes a project, its running work first. Answers null, or the sentence naming what the
// trash could not remove of it when that is known within `app.trash_report_wait` (a project of
// many thousand files is still being removed then; what stays of it is named at the next start).
Reply delete_project(App& app, const std::string& id) {
  if (auto dir = app.projects.project_dir(id); !dir) return std::unexpected(dir.error());
  auto held = stop_project_work(app, id);
  if (!held) return std::unexpected(held.error());
  auto deleted = app.projects.delete_project(id);
  for (const auto& ticket : *held) app.jobs.unregister(ticket);
  if (!deleted) return std::unexpected(deleted.error());
  if (auto left = app.projects.trash().left_of(deleted->sweep, deleted->entry, app.trash_report_wait))
    return std::unexpected(*left);
  return nullptr;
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

  // The window of the history just before entry `before`, as the page scrolls up, and the id of
  // entry `before` itself, by which the page joins the window to what it shows.
  table.add("project_chat", CommandKind::Task, [](App& app, const Args& args) -> Reply {
    const std::string id = args.str("id");
    const ojson& before = args.value("before");
    if (!before.is_number_unsigned()) args.refuse("before", "expected a whole number");
    auto chat = app.projects.chat_window(id, before.get<uint64_t>());
    if (!chat) return std::unexpected(chat.error());
    ojson reply = ojson::object();
    reply["chat"] = chat_json(chat->entries);
    reply["chatBefore"] = chat->before;
    reply["nextId"] = chat->next_id ? ojson(*chat->next_id) : ojson(nullptr);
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

  // A task: it waits for the project's work to end, which must never hold the main loop.
  table.add("project_delete", CommandKind::Task,
            [](App& app, const Args& args) -> Reply { return delete_project(app, args.str("id")); });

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
