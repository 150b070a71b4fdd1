#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <random>
#include <regex>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "projects/authoring_guide.hpp"
#include "projects/store.hpp"
#include "support/fakes.hpp"
#include "support/folder_fault.hpp"
#include "util/fs.hpp"

namespace zt {
namespace {

namespace fs = std::filesystem;

const std::string kId = "0b7c6a52-9d4e-4f3a-8b21-5c6d7e8f9a0b";

ProjectMeta sample_meta() {
  return ProjectMeta{.id = kId,
                     .title = "Caf\xC3\xA9 \"launch\"\t/ night",
                     .createdAt = 1700000000000,
                     .updatedAt = -5,
                     .agent = "codex",
                     .sessionId = std::nullopt,
                     .lastRender = "/home/u/r\xE2\x9C\x93.mp4"};
}

// A project folder with a ".zentrope" folder under `root`, without going through the store.
fs::path make_project_folder(const fs::path& root, const std::string& id) {
  fs::create_directories(root / id / ".zentrope");
  return root / id;
}

TEST(ProjectMetaFile, StoredAndReplyFormsAreExact) {
  const ProjectMeta m = sample_meta();
  EXPECT_EQ(meta_file_text(m),
            "{\n"
            "  \"id\": \"0b7c6a52-9d4e-4f3a-8b21-5c6d7e8f9a0b\",\n"
            "  \"title\": \"Caf\xC3\xA9 \\\"launch\\\"\\t/ night\",\n"
            "  \"createdAt\": 1700000000000,\n"
            "  \"updatedAt\": -5,\n"
            "  \"agent\": \"codex\",\n"
            "  \"sessionId\": null,\n"
            "  \"lastRender\": \"/home/u/r\xE2\x9C\x93.mp4\"\n"
            "}");
  EXPECT_EQ(to_compact(meta_to_json(m)),
            "{\"id\":\"0b7c6a52-9d4e-4f3a-8b21-5c6d7e8f9a0b\",\"title\":\"Caf\xC3\xA9 \\\"launch\\\"\\t/ night\","
            "\"createdAt\":1700000000000,\"updatedAt\":-5,\"agent\":\"codex\",\"sessionId\":null,"
            "\"lastRender\":\"/home/u/r\xE2\x9C\x93.mp4\"}");
}

TEST(ProjectMetaFile, WriteThenReadRoundTripsAndLeavesNoTemporaryFile) {
  test::TempDir dir;
  const auto path = dir / "project.json";
  ProjectMeta m = sample_meta();
  m.sessionId = "s-1";
  ASSERT_TRUE(ProjectStore::write_meta(path, m));
  EXPECT_EQ(*read_file(path), meta_file_text(m));
  EXPECT_EQ(*ProjectStore::read_meta(path), m);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(ProjectMetaFile, ReaderAcceptsAndRefuses) {
  const std::string base =
      R"("id":"a","title":"t","createdAt":1,"updatedAt":2,"agent":"claude")";
  struct Case {
    std::string bytes;
    bool ok;
    const char* damage;  // a piece of the reader's complaint
  };
  const Case cases[] = {
      {"{" + base + "}", true, ""},
      {" \n{" + base + R"(,"sessionId":null,"lastRender":"x","extra":[1]} )" "\n", true, ""},
      {R"({"agent":"claude","updatedAt":2,"createdAt":1,"title":"t","id":"a"})", true, ""},
      {"{" + base + R"(,"createdAt":1})", false, "createdAt"},                    // repeated key
      {R"({"id":"a","title":"t","createdAt":1,"updatedAt":2})", false, "`agent`"},  // missing key
      {R"({"id":"a","title":"t","createdAt":1.5,"updatedAt":2,"agent":"c"})", false, "`createdAt`"},
      {R"({"id":"a","title":"t","createdAt":1e3,"updatedAt":2,"agent":"c"})", false, "`createdAt`"},
      {R"({"id":"a","title":"t","createdAt":9223372036854775808,"updatedAt":2,"agent":"c"})", false,
       "`createdAt`"},
      {R"({"id":"a","title":"t","createdAt":-9223372036854775808,"updatedAt":9223372036854775807,"agent":"c"})",
       true, ""},
      {R"({"id":"a","title":"t","createdAt":"1","updatedAt":2,"agent":"c"})", false, "`createdAt`"},
      {R"({"id":1,"title":"t","createdAt":1,"updatedAt":2,"agent":"c"})", false, "`id`"},
      {"{" + base + R"(,"sessionId":5})", false, "`sessionId`"},
      {"{" + base + "}{}", false, ""},                    // a second value
      {"{" + base + "} x", false, ""},                    // trailing text
      {"\xEF\xBB\xBF{" + base + "}", false, "byte-order mark"},
      {R"(["a","t",1,2,"claude"])", false, ""},            // only an object is a project
      {"", false, ""},
  };
  test::TempDir dir;
  const auto path = dir / "project.json";
  for (const auto& c : cases) {
    ASSERT_TRUE(write_file_atomic(path, c.bytes));
    auto r = ProjectStore::read_meta(path);
    EXPECT_EQ(r.has_value(), c.ok) << c.bytes;
    if (!r) {
      EXPECT_TRUE(r.error().starts_with(path.string() + " is damaged: ")) << r.error();
      EXPECT_NE(r.error().find(c.damage), std::string::npos) << r.error();
    }
  }
  // Absent and null optional fields both read as none.
  ASSERT_TRUE(write_file_atomic(path, "{" + base + R"(,"lastRender":null})"));
  auto m = ProjectStore::read_meta(path);
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->sessionId);
  EXPECT_FALSE(m->lastRender);
}

TEST(ProjectMetaFile, ReadFailuresNameThePath) {
  test::TempDir dir;
  const auto missing = dir / "project.json";
  EXPECT_EQ(ProjectStore::read_meta(missing).error(),
            "Could not read " + missing.string() + ": No such file or directory");
  ASSERT_TRUE(write_file_atomic(missing, "{\"id\":\"\xFF\"}"));
  EXPECT_EQ(ProjectStore::read_meta(missing).error(),
            "Could not read " + missing.string() + ": stream did not contain valid UTF-8");
  // A folder in the way of the new file: the old content stays and the sentence names the target.
  const auto blocked = dir / "blocked.json";
  fs::create_directories(blocked / "x");
  auto w = ProjectStore::write_meta(blocked, sample_meta());
  ASSERT_FALSE(w);
  EXPECT_TRUE(w.error().starts_with("Could not save " + blocked.string() + ": ")) << w.error();
}

TEST(ProjectStoreIds, FormAndExistence) {
  test::TempDir dir;
  ProjectStore store(dir.path());
  make_project_folder(dir.path(), kId);
  ASSERT_TRUE(write_file_atomic(dir / "abcdef", "plain file"));
  const std::string invalid = "That project id is not valid.";
  const std::string gone = "That project no longer exists.";
  struct Case { std::string id; std::string error; };
  const Case cases[] = {
      {"", invalid},
      {std::string(65, 'a'), invalid},
      {std::string(64, 'a'), gone},
      {"..", invalid},
      {"a/b", invalid},
      {"a.b", invalid},
      {"0b7c6a52-9d4e-4f3a-8b21-5c6d7e8f9a0g", invalid},
      {"abcdef", gone},                                    // a plain file is no project
      {"ffffffff-ffff-4fff-bfff-ffffffffffff", gone},
      {"0B7C6A52-9D4E-4F3A-8B21-5C6D7E8F9A0B", gone},      // the form passes; the folder decides
  };
  for (const auto& c : cases) EXPECT_EQ(store.project_dir(c.id).error(), c.error) << c.id;
  EXPECT_EQ(*store.project_dir(kId), dir / kId);
  EXPECT_EQ(*store.meta_path(kId), dir / kId / ".zentrope" / "project.json");
  EXPECT_EQ(*store.chat_path(kId), dir / kId / ".zentrope" / "chat.json");
}

TEST(ProjectStoreCreate, WritesTheFolderAndItsFixedFiles) {
  test::TempDir dir;
  ProjectStore store(dir / "projects");  // a missing root is made on the way
  const int64_t before = now_ms();
  auto m = store.create_project(" \u00A0 New video\t\n", "codex");
  ASSERT_TRUE(m) << m.error();
  EXPECT_TRUE(std::regex_match(m->id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << m->id;
  EXPECT_EQ(m->title, "New video");
  EXPECT_EQ(m->agent, "codex");
  EXPECT_GE(m->createdAt, before);
  EXPECT_EQ(m->createdAt, m->updatedAt);
  EXPECT_FALSE(m->sessionId);
  EXPECT_FALSE(m->lastRender);

  const fs::path p = dir / "projects" / m->id;
  EXPECT_EQ(*read_file(p / ".zentrope" / "project.json"), meta_file_text(*m));
  EXPECT_EQ(*read_file(p / ".zentrope" / "chat.json"), "[]");
  EXPECT_EQ(*read_file(p / "CLAUDE.md"), authoring_guide());
  EXPECT_EQ(*read_file(p / "AGENTS.md"), authoring_guide());
  EXPECT_EQ(*read_file(p / "hyperframes.json"),
            "{\n"
            "  \"$schema\": \"https://hyperframes.heygen.com/schema/hyperframes.json\",\n"
            "  \"paths\": {\n"
            "    \"blocks\": \"compositions\",\n"
            "    \"components\": \"compositions/components\",\n"
            "    \"assets\": \"assets\"\n"
            "  },\n"
            "  \"media\": {\n"
            "    \"autoProxy\": true\n"
            "  }\n"
            "}\n");
  // The fixed file is valid JSON the engine can read.
  EXPECT_TRUE(parse_strict(*read_file(p / "hyperframes.json")));
}

TEST(ProjectStoreCreate, TitlesAreTrimmedAndCut) {
  test::TempDir dir;
  ProjectStore store(dir.path());
  std::string long_title;
  for (int i = 0; i < 200; ++i) long_title += "\xC3\xA9";  // two bytes each: the cut counts characters
  struct Case { std::string in; std::string out; };
  const Case cases[] = {{long_title, long_title.substr(0, 240)}, {"   ", ""}, {"\xE2\x80\x83Hi\xE3\x80\x80", "Hi"}};
  for (const auto& c : cases) {
    auto m = store.create_project(c.in, "claude");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->title, c.out);
    EXPECT_EQ(ProjectStore::read_meta(*store.meta_path(m->id))->title, c.out);
  }
}

TEST(ProjectStoreCreate, FailuresAreReportedAndNotCleanedUp) {
  test::TempDir dir;
  // The root is a plain file: nothing can be made below it.
  ASSERT_TRUE(write_file_atomic(dir / "root", "x"));
  ProjectStore blocked(dir / "root");
  auto r = blocked.create_project("New video", "claude");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Could not create the project: ")) << r.error();
  EXPECT_EQ(*read_file(dir / "root"), "x");
}

TEST(ProjectStoreList, YieldsOnlyReadableProjects) {
  test::TempDir dir;
  ProjectStore missing(dir / "nowhere");
  EXPECT_TRUE(missing.list_projects().empty());

  ProjectStore store(dir.path());
  auto a = store.create_project("A", "claude");
  auto b = store.create_project("B", "codex");
  ASSERT_TRUE(a && b);
  fs::create_directories(dir / "no-store-folder");
  make_project_folder(dir.path(), "damaged");
  ASSERT_TRUE(write_file_atomic(dir / "damaged" / ".zentrope" / "project.json", "{"));
  ASSERT_TRUE(write_file_atomic(dir / "plain-file", "x"));
  // A folder whose name differs from the id in its file is still listed with the stored id.
  make_project_folder(dir.path(), "renamed");
  ProjectMeta moved = *a;
  moved.id = "stored-id";
  ASSERT_TRUE(ProjectStore::write_meta(dir / "renamed" / ".zentrope" / "project.json", moved));

  std::set<std::string> ids;
  for (const auto& m : store.list_projects()) ids.insert(m.id);
  EXPECT_EQ(ids, (std::set<std::string>{a->id, b->id, "stored-id"}));
}

// An entry the folder listing fails to deliver is skipped; the listing goes on to the rest, and
// a folder that keeps failing still ends the listing.
TEST(ProjectStoreList, AFailedEntryOfTheListingIsSkipped) {
  test::TempDir dir;
  ProjectStore store(dir.path());
  std::set<std::string> made;
  for (const char* title : {"A", "B", "C"}) made.insert(store.create_project(title, "claude")->id);
  auto ids = [&] {
    std::set<std::string> out;
    for (const auto& m : store.list_projects()) out.insert(m.id);
    return out;
  };
  {
    test::FolderListingFault fault(dir.path(), 3, 2);
    EXPECT_EQ(ids(), made);
    EXPECT_EQ(fault.failed(), 2);
  }
  test::FolderListingFault forever(dir.path(), 0, 1000);
  EXPECT_TRUE(ids().empty());
}

TEST(ProjectStoreUpdate, StampsUpdatedAtAndKeepsTheRest) {
  test::TempDir dir;
  ProjectStore store(dir.path());
  auto m = store.create_project("Old", "claude");
  ASSERT_TRUE(m);
  // Back-date the stored times so the new stamp is visibly the update's.
  ProjectMeta old = *m;
  old.createdAt = old.updatedAt = 1000;
  ASSERT_TRUE(ProjectStore::write_meta(*store.meta_path(m->id), old));

  const int64_t before = now_ms();
  auto titled = store.set_project_title(m->id, "  spaced  ");
  ASSERT_TRUE(titled);
  EXPECT_EQ(titled->title, "  spaced  ");
  EXPECT_EQ(titled->createdAt, 1000);
  EXPECT_GE(titled->updatedAt, before);

  auto rendered = store.set_last_render(m->id, "/tmp/out.mp4");
  ASSERT_TRUE(rendered);
  EXPECT_EQ(rendered->lastRender, "/tmp/out.mp4");
  EXPECT_EQ(rendered->title, "  spaced  ");
  const auto stored = *read_file(*store.meta_path(m->id));
  EXPECT_EQ(stored, meta_file_text(*rendered));
  EXPECT_NE(stored.find("\"sessionId\": null"), std::string::npos);

  // Failures change nothing on disk.
  EXPECT_EQ(store.set_last_render("nope!", "x").error(), "That project id is not valid.");
  EXPECT_EQ(store.set_last_render("abc", "x").error(), "That project no longer exists.");
  ASSERT_TRUE(write_file_atomic(*store.meta_path(m->id), "{\"id\":\"x\"}"));
  auto damaged = store.set_project_title(m->id, "t");
  ASSERT_FALSE(damaged);
  EXPECT_NE(damaged.error().find(" is damaged: "), std::string::npos);
  EXPECT_EQ(*read_file(*store.meta_path(m->id)), "{\"id\":\"x\"}");
}

TEST(ProjectStoreUpdate, ConcurrentUpdatesAreSerialised) {
  test::TempDir dir;
  ProjectStore store(dir.path());
  auto m = store.create_project("x", "claude");
  ASSERT_TRUE(m);
  // Each thread appends its own letter; a lost update would drop letters.
  std::vector<std::jthread> threads;
  for (char c = 'a'; c < 'a' + 8; ++c) {
    threads.emplace_back([&, c] {
      for (int i = 0; i < 20; ++i) ASSERT_TRUE(store.update(m->id, [c](ProjectMeta& meta) { meta.title += c; }));
    });
  }
  threads.clear();
  EXPECT_EQ(ProjectStore::read_meta(*store.meta_path(m->id))->title.size(), 1u + 8 * 20);
}

TEST(ProjectStoreDelete, RemovesTheFolderButNeverFollowsLinksOut) {
  test::TempDir dir;
  ProjectStore store(dir / "projects");
  auto m = store.create_project("x", "claude");
  ASSERT_TRUE(m);
  const fs::path outside = dir / "outside";
  fs::create_directories(outside / "keep");
  ASSERT_TRUE(write_file_atomic(outside / "keep" / "precious.txt", "mine"));
  const fs::path p = dir / "projects" / m->id;
  fs::create_directory_symlink(outside, p / "link-to-outside");
  fs::create_symlink(outside / "keep" / "precious.txt", p / "file-link");
  fs::create_directories(p / "assets" / "deep");
  fs::create_directory_symlink(outside / "keep", p / "assets" / "deep" / "nested-link");

  ASSERT_TRUE(store.delete_project(m->id));
  EXPECT_FALSE(fs::exists(fs::symlink_status(p)));
  ASSERT_TRUE(store.trash().wait_idle(std::chrono::seconds(60)));
  EXPECT_EQ(*read_file(outside / "keep" / "precious.txt"), "mine");

  // A project folder that is itself a link: the link goes, its target stays.
  const std::string linked = "aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa";
  fs::create_directory_symlink(outside, dir / "projects" / linked);
  ASSERT_TRUE(store.delete_project(linked));
  ASSERT_TRUE(store.trash().wait_idle(std::chrono::seconds(60)));
  EXPECT_EQ(*read_file(outside / "keep" / "precious.txt"), "mine");
  EXPECT_TRUE(fs::is_empty(dir / "projects" / ".trash"));

  EXPECT_EQ(store.delete_project(m->id).error(), "That project no longer exists.");
  EXPECT_EQ(store.delete_project("../outside").error(), "That project id is not valid.");
}

// A child that rewrites the files as fast as it can is killed at random moments; every
// read afterwards must find one complete version, never a torn or empty file.
TEST(ProjectStoreCrashSafety, KilledWritersNeverLeaveADamagedFile) {
  test::TempDir dir;
  ProjectStore store(dir.path());
  auto m = store.create_project("start", "claude");
  ASSERT_TRUE(m);
  const fs::path meta = *store.meta_path(m->id);
  const fs::path chat = *store.chat_path(m->id);
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> delay_us(200, 8000);
  for (int round = 0; round < 50; ++round) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ProjectMeta mm = *m;
      std::vector<ChatEntry> entries;
      for (int i = 0;; ++i) {
        mm.title = std::string(static_cast<size_t>(i % 4000), 'x');
        mm.updatedAt = i;
        if (!ProjectStore::write_meta(meta, mm)) ::_exit(3);
        entries.push_back(ChatEntry{.id = std::to_string(i), .kind = "user", .text = mm.title, .at = i});
        if (entries.size() > 40) entries.erase(entries.begin());
        if (!ProjectStore::write_chat(chat, entries)) ::_exit(4);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own in round " << round;
    auto r = ProjectStore::read_meta(meta);
    ASSERT_TRUE(r) << "round " << round << ": " << r.error();
    auto c = ProjectStore::parse_chat(chat);
    ASSERT_TRUE(c) << "round " << round << ": " << c.error();
  }
  // The temporary files the killed writers left behind go with the store's next write there.
  ASSERT_TRUE(ProjectStore::write_meta(meta, *m));
  ASSERT_TRUE(ProjectStore::write_chat(chat, {}));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(meta.parent_path())) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"chat.json", "project.json"}));
}

// Only the store's own temporary names are swept, and only those whose writer is gone (or that
// are too old to belong to a running write).
TEST(ProjectStoreCrashSafety, SweepTakesOnlyStaleTempFilesOfItsOwnNaming) {
  test::TempDir dir;
  const fs::path target = dir / "chat.json";
  pid_t dead = ::fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  const std::string me = std::to_string(::getpid()), gone = std::to_string(dead);
  const std::pair<std::string, bool> files[] = {
      {".chat.json." + gone + ".0123456789abcdef.tmp", false},  // killed writer: swept
      {".chat.json." + me + ".0123456789abcdef.tmp", true},     // a write in progress
      {".project.json." + gone + ".0123456789abcdef.tmp", true}, // another target's
      {".chat.json." + gone + ".0123.tmp", true},               // not the store's form
      {"chat.json." + gone + ".0123456789abcdef.tmp", true},
      {"notes.tmp", true},
  };
  for (const auto& [name, kept] : files) ASSERT_TRUE(write_file_atomic(dir / name, "x"));
  sweep_stale_temp_files(target);
  for (const auto& [name, kept] : files) EXPECT_EQ(fs::exists(dir / name), kept) << name;
  // An old file is stale whoever wrote it.
  sweep_stale_temp_files(target, std::chrono::seconds(-1));
  EXPECT_FALSE(fs::exists(dir / (".chat.json." + me + ".0123456789abcdef.tmp")));
}

// A name of the temporary form can be given to anything. The agent can plant, under such a name
// in a project's ".zentrope", a hard link to the user's own 0600 file: it keeps its mode and its
// bytes (the sweep once took every permission off it). A file of another user stays too.
TEST(ProjectStoreCrashSafety, SweepNeverChangesAFileItDidNotMake) {
  test::TempDir dir, home;
  const fs::path target = dir / "project.json";
  pid_t dead = ::fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  auto temp = [&](const char* hex) { return dir / (".project.json." + std::to_string(dead) + "." + hex + ".tmp"); };
  const fs::path own = home / "id_key";
  ASSERT_TRUE(write_file_atomic(own, "secret", 0600));
  fs::create_hard_link(own, temp("0123456789abcdef"));
  ASSERT_TRUE(write_file_atomic(temp("fedcba9876543210"), "theirs", 0600));
  ASSERT_EQ(::chown(temp("fedcba9876543210").c_str(), 65534, 65534), 0);
  ASSERT_TRUE(write_file_atomic(temp("1111111111111111"), "left by a killed writer", 0600));

  ASSERT_TRUE(write_file_atomic(target, "{}"));  // sweeps first
  struct stat st{};
  ASSERT_EQ(::stat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_nlink, 2u);
  EXPECT_EQ(*read_file(own), "secret");
  EXPECT_TRUE(fs::exists(temp("fedcba9876543210")));
  EXPECT_FALSE(fs::exists(temp("1111111111111111")));
}

// The same for a turn's appends, which write the history in place: after a kill at any moment
// the history reads whole and holds every entry whose append finished, in order.
TEST(ProjectStoreCrashSafety, KilledAppendsNeverLeaveADamagedHistory) {
  test::TempDir dir;
  ProjectStore store(dir.path());
  auto m = store.create_project("start", "claude");
  ASSERT_TRUE(m);
  std::mt19937 rng(777);
  std::uniform_int_distribution<int> delay_us(200, 8000);
  size_t kept = 0;
  for (int round = 0; round < 50; ++round) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ProjectStore writer(dir.path());
      for (size_t i = kept;; ++i) {
        ChatEntry e{.id = std::to_string(i), .kind = "assistant", .text = std::string(i % 3000, 'y'),
                    .at = static_cast<int64_t>(i)};
        if (!writer.append_chat(m->id, e)) ::_exit(4);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own in round " << round;
    auto c = ProjectStore(dir.path()).load_chat(m->id);
    ASSERT_TRUE(c) << "round " << round << ": " << c.error();
    ASSERT_GE(c->size(), kept) << "round " << round;
    for (size_t i = 0; i < c->size(); ++i) ASSERT_EQ((*c)[i].id, std::to_string(i)) << "round " << round;
    kept = c->size();
  }
}

TEST(ProjectIds, UuidsAreVersion4AndDistinct) {
  std::set<std::string> seen;
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  for (int i = 0; i < 1000; ++i) {
    auto id = new_uuid_v4();
    ASSERT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace zt
