/*
 * Runs the project commands by name through a test app and checks each reply against what the
 * project store holds on disk. The fixture gives every test its own TestApp; `create` makes a
 * project through the `project_create` command, and `set_updated` rewrites a project's meta file
 * directly so that listing order and update stamps can be set up without going through any
 * command. Replies are compared, as compact JSON, to `meta_to_json` of the stored meta, so the
 * reply and the file have to agree field for field. Error replies are matched as exact sentences.
 */
#include <gtest/gtest.h>

#include "projects/store.hpp"
#include "support/fakes.hpp"
#include "util/fs.hpp"

namespace zt {
namespace {

namespace fs = std::filesystem;

struct ProjectCommands : ::testing::Test {
  test::TestApp t;
  ProjectStore& store() { return t.app->projects; }
  std::string create() {
    auto r = t.call("project_create");
    EXPECT_TRUE(r) << r.error();
    return (*r)["id"].get<std::string>();
  }
  // Skips the commands: it reads the meta file, replaces `updatedAt`, and writes the file back.
  // The ASSERT inside only ends this helper, not the calling test.
  void set_updated(const std::string& id, int64_t at) {
    auto path = *store().meta_path(id);
    auto m = *ProjectStore::read_meta(path);
    m.updatedAt = at;
    ASSERT_TRUE(ProjectStore::write_meta(path, m));
  }
};

TEST_F(ProjectCommands, CreateUsesTheSettingsAgentAndListsNewestFirst) {
  EXPECT_EQ(to_compact(*t.call("projects_list")), "[]");
  ASSERT_TRUE(t.call("settings_set", {{"settings", {{"agent", "codex"}}}}));
  auto a = t.call("project_create");
  auto b = t.call("project_create");
  ASSERT_TRUE(a && b);
  EXPECT_NE((*a)["id"], (*b)["id"]);
  for (const auto& p : {*a, *b}) {
    EXPECT_EQ(p["title"], "New video");
    EXPECT_EQ(p["agent"], "codex");
    EXPECT_EQ(to_compact(p), to_compact(meta_to_json(*ProjectStore::read_meta(*store().meta_path(p["id"])))));
  }

  // Equal times keep the listing's order, so compare against the store's own order.
  const std::string c = create();
  // Sets ida to 5 and both idb and c to 9, so the list must show the two nines first, in the
  // store's own order, and ida last.
  const std::string ida = (*a)["id"], idb = (*b)["id"];
  set_updated(ida, 5);
  set_updated(idb, 9);
  set_updated(c, 9);
  // The store's order for the tied pair is the only reference for them; sorting by time alone
  // cannot fix which comes first.
  std::vector<std::string> nines;
  for (const auto& m : store().list_projects())
    if (m.updatedAt == 9) nines.push_back(m.id);
  auto list = t.call("projects_list");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0]["id"], nines[0]);
  EXPECT_EQ((*list)[1]["id"], nines[1]);
  EXPECT_EQ((*list)[2]["id"], ida);

  // A damaged project drops out of the list, while loading it names the damage.
  const auto meta = *store().meta_path(c);
  // "{}" parses as JSON but has no fields, so it is dropped from the list, and loading it reports
  // the missing `id` with a position.
  ASSERT_TRUE(write_file_atomic(meta, "{}"));
  EXPECT_EQ(t.call("projects_list")->size(), 2u);
  EXPECT_EQ(t.call("project_load", {{"id", c}}).error(),
            meta.string() + " is damaged: missing field `id` at line 1 column 3");
  // The reader's complaint, in its own words and without the library's tag, ends with where it stopped.
  const std::pair<std::string, std::string> damaged[] = {
      {"{a}", "syntax error while parsing object key - invalid literal; expected string literal at line 1 column 2"},
      {"{\n  \"id\": \"x\",\n  \"id\": \"y\"\n}", "duplicate key `id` at line 3 column 7"},
  };
  // Each damaged text replaces the same meta file, so every load sees only that text.
  for (const auto& [text, complaint] : damaged) {
    ASSERT_TRUE(write_file_atomic(meta, text));
    EXPECT_EQ(t.call("project_load", {{"id", c}}).error(), meta.string() + " is damaged: " + complaint);
  }
}

TEST_F(ProjectCommands, LoadAnswersMetaChatFilesAndDir) {
  const std::string id = create();
  const fs::path dir = *store().project_dir(id);
  ASSERT_TRUE(write_file_atomic(dir / "index.html", "<html></html>"));
  ASSERT_TRUE(store().append_chat(id, ChatEntry{.id = "u", .kind = "user", .text = "hi", .at = 1}));
  auto r = t.call("project_load", {{"id", id}});
  ASSERT_TRUE(r) << r.error();
  const auto meta = *ProjectStore::read_meta(*store().meta_path(id));
  EXPECT_EQ(to_compact(*r), "{\"meta\":" + to_compact(meta_to_json(meta)) +
                                R"(,"chat":[{"id":"u","kind":"user","text":"hi","activity":[],"at":1}],"chatBefore":0,)"
                                R"("files":{"index.html":"<html></html>"},"leftOut":[],"dir":")" +
                                dir.string() + "\"}");

  // A missing history file loads as an empty chat, while a folder in its place is a read error.
  fs::remove(*store().chat_path(id));
  EXPECT_EQ(to_compact((*t.call("project_load", {{"id", id}}))["chat"]), "[]");
  fs::create_directory(*store().chat_path(id));
  EXPECT_TRUE(t.call("project_load", {{"id", id}}).error().starts_with("Could not read "));

  // "../etc" fails the id form check, before any folder is looked up.
  EXPECT_EQ(t.call("project_load", {{"id", "../etc"}}).error(), "That project id is not valid.");
  EXPECT_EQ(t.call("project_files", {{"id", id}})->dump(), R"({"files":{"index.html":"<html></html>"},"leftOut":[]})");
  // "dead" has a valid form but has no folder, so it reads as gone rather than invalid.
  EXPECT_EQ(t.call("project_files", {{"id", "dead"}}).error(), "That project no longer exists.");
}

TEST_F(ProjectCommands, RenameTrimsCutsAndRefusesEmptyNames) {
  const std::string id = create();
  set_updated(id, 1);
  // The blank title is refused even though the id is invalid, so the title check runs first here.
  EXPECT_EQ(t.call("project_rename", {{"id", "not valid!"}, {"title", " \t "}}).error(), "A project needs a name.");
  // 150 'n's with padding: the spaces are trimmed, leaving 150, and the title is cut to 120
  // characters.
  auto r = t.call("project_rename", {{"id", id}, {"title", "  " + std::string(150, 'n') + " "}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["title"], std::string(120, 'n'));
  EXPECT_GT((*r)["updatedAt"].get<int64_t>(), 1);
  EXPECT_EQ(to_compact(*r), to_compact(meta_to_json(*ProjectStore::read_meta(*store().meta_path(id)))));
  EXPECT_EQ(t.call("project_rename", {{"id", "abc"}, {"title", "x"}}).error(), "That project no longer exists.");
}

TEST_F(ProjectCommands, SetAgentClearsTheSessionOnlyOnAChange) {
  const std::string id = create();
  ASSERT_TRUE(store().update(id, [](ProjectMeta& m) { m.sessionId = "sess"; m.updatedAt = 0; }));
  // Capitalised "Claude" is refused as an unknown agent before the bad id is ever looked at.
  EXPECT_EQ(t.call("project_set_agent", {{"id", "bad id"}, {"agent", "Claude"}}).error(), "Unknown agent.");
  set_updated(id, 1);
  // Setting the agent the project already has keeps `sessionId` but still stamps `updatedAt`.
  auto same = t.call("project_set_agent", {{"id", id}, {"agent", "claude"}});
  ASSERT_TRUE(same);
  EXPECT_EQ((*same)["sessionId"], "sess");
  EXPECT_GT((*same)["updatedAt"].get<int64_t>(), 1);
  auto other = t.call("project_set_agent", {{"id", id}, {"agent", "codex"}});
  ASSERT_TRUE(other);
  EXPECT_EQ((*other)["agent"], "codex");
  EXPECT_TRUE((*other)["sessionId"].is_null());
}

TEST_F(ProjectCommands, DeleteAndReveal) {
  const std::string id = create();
  const fs::path dir = *store().project_dir(id);
  EXPECT_TRUE(t.call("project_reveal", {{"id", id}})->is_null());
  ASSERT_TRUE(write_file_atomic(dir / "index.html", "x"));
  EXPECT_TRUE(t.call("project_reveal", {{"id", id}})->is_null());
  EXPECT_EQ(t.shell.revealed(), (std::vector<fs::path>{dir, dir / "index.html"}));
  t.shell.reveal_error = "No file manager answered.";
  EXPECT_EQ(t.call("project_reveal", {{"id", id}}).error(), "No file manager answered.");
  EXPECT_EQ(t.call("project_reveal", {{"id", ""}}).error(), "That project id is not valid.");

  EXPECT_TRUE(t.call("project_delete", {{"id", id}})->is_null());
  EXPECT_FALSE(fs::exists(dir));
  // After deletion the same id reads as gone, not invalid, because its form is still valid.
  EXPECT_EQ(t.call("project_delete", {{"id", id}}).error(), "That project no longer exists.");
  // A missing argument is refused by the dispatcher before the body runs.
  EXPECT_FALSE(t.call("project_delete"));
}

}  // namespace
}  // namespace zt
