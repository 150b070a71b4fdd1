// A project's stored files as the agent can leave them: a pipe, a link to a device, a file of
// gigabytes, a folder. Each call answers with a sentence that names the file, nothing is
// rewritten, and the other projects go on. Every call runs in a child with a ceiling, so a
// reader that blocks or reads without end fails the test instead of hanging the run.
#include <gtest/gtest.h>

#include <functional>

#include "agent/turn.hpp"
#include "projects/authoring_guide.hpp"
#include "projects/store.hpp"
#include "support/bad_files.hpp"
#include "support/fakes.hpp"
#include "util/fs.hpp"

namespace zt {
namespace {

namespace fs = std::filesystem;
using test::BadFile;

constexpr uint64_t kMiB = uint64_t{1} << 20;

// The sentence for a bad file of `kind` at `path` whose kind holds at most `ceiling`.
std::string refusal(BadFile kind, const fs::path& path, const std::string& ceiling) {
  switch (kind) {
    case BadFile::Fifo:
    case BadFile::LinkToZero: return path.string() + " is not a regular file.";
    case BadFile::Sparse: return path.string() + " is larger than " + ceiling + ".";
    case BadFile::Folder: return "Could not read " + path.string() + ": Is a directory";
  }
  return {};
}

std::string outcome(const Reply& r) { return r ? std::string("ok") : r.error(); }

struct BadProjects : ::testing::Test {
  test::TestApp t;
  std::string good, bad;
  void SetUp() override {
    good = (*t.call("project_create"))["id"];
    bad = (*t.call("project_create"))["id"];
  }
  fs::path folder(const std::string& id) { return *t.app->projects.project_dir(id); }

  struct Case {
    BadFile kind;
    uint64_t size = 0;
  };
  // Puts each case at `path` in turn, runs `calls` on it in a child and hands their answer to
  // `check`; whatever the calls did, the bad file is still there as it was.
  void each_bad_file(const fs::path& path, std::initializer_list<Case> cases, const std::function<ojson()>& calls,
                     const std::function<void(BadFile, const json&)>& check) {
    for (const Case& c : cases) {
      SCOPED_TRACE(test::bad_file_name(c.kind));
      test::make_bad_file(path, c.kind, c.size);
      const test::FileIdentity before = test::identity_of(path);
      auto answer = test::answer_within([&] { return to_compact(calls()); });
      if (!answer.answered) {
        ADD_FAILURE() << answer.text;
        continue;
      }
      check(c.kind, json::parse(answer.text));
      EXPECT_EQ(test::identity_of(path), before);
    }
  }
};

TEST_F(BadProjects, AProjectFileThatIsNoFileIsRefusedAndTheOtherProjectsGoOn) {
  const fs::path meta = folder(bad) / ".zentrope" / "project.json";
  each_bad_file(
      meta, {{BadFile::Fifo}, {BadFile::LinkToZero}, {BadFile::Sparse, 4 * kMiB + 1}, {BadFile::Folder}},
      [&] {
        ojson out = ojson::object();
        const Reply list = t.call("projects_list");
        std::vector<std::string> listed;
        if (list)
          for (const auto& p : *list) listed.push_back(p["id"]);
        out["listed"] = list ? ojson(listed) : ojson(list.error());
        out["load"] = outcome(t.call("project_load", {{"id", bad}}));
        // A short command, run on the caller's thread as the page's main loop runs it.
        out["rename"] = outcome(t.call("project_rename", {{"id", bad}, {"title", "Renamed"}}));
        out["good"] = outcome(t.call("project_load", {{"id", good}}));
        return out;
      },
      [&](BadFile kind, const json& out) {
        EXPECT_EQ(out["listed"], json::array({good}));
        EXPECT_EQ(out["load"], refusal(kind, meta, "4 MiB"));
        EXPECT_EQ(out["rename"], refusal(kind, meta, "4 MiB"));
        EXPECT_EQ(out["good"], "ok");
      });
}

TEST_F(BadProjects, AProjectFileOfExactlyTheCeilingIsStillReadAsDamaged) {
  const fs::path meta = folder(bad) / ".zentrope" / "project.json";
  test::make_bad_file(meta, BadFile::Sparse, 4 * kMiB);
  auto answer = test::answer_within([&] { return outcome(t.call("project_load", {{"id", bad}})); });
  ASSERT_TRUE(answer.answered) << answer.text;
  EXPECT_TRUE(answer.text.starts_with(meta.string() + " is damaged: ")) << answer.text;
}

TEST_F(BadProjects, AHistoryThatIsNoFileIsRefusedNeverOverwrittenAndTheOtherProjectsGoOn) {
  const fs::path chat = folder(bad) / ".zentrope" / "chat.json";
  each_bad_file(
      chat, {{BadFile::Fifo}, {BadFile::LinkToZero}, {BadFile::Sparse, 256 * kMiB + 1}, {BadFile::Folder}},
      [&] {
        ojson out = ojson::object();
        // The bad project's load starts first; a reader stuck in it would hold the store's lock.
        auto first = t.start("project_load", {{"id", bad}});
        out["good"] = outcome(t.call("project_load", {{"id", good}}));
        out["load"] = outcome(first->wait());
        auto appended = t.app->projects.append_chat(bad, ChatEntry{.id = "e1", .kind = "user", .text = "Hi", .at = 1});
        out["append"] = appended ? std::string("ok") : appended.error();
        return out;
      },
      [&](BadFile kind, const json& out) {
        EXPECT_EQ(out["good"], "ok");
        EXPECT_EQ(out["load"], refusal(kind, chat, "256 MiB"));
        EXPECT_EQ(out["append"], refusal(kind, chat, "256 MiB"));
      });
}

TEST_F(BadProjects, AnUndoRecordThatIsNoFileIsRefusedAndKept) {
  const fs::path chat = folder(bad) / ".zentrope" / "chat.json";
  const fs::path undo = folder(bad) / ".zentrope" / "chat.json.undo";
  const std::string history = *read_file(chat);
  each_bad_file(
      undo, {{BadFile::Fifo}, {BadFile::LinkToZero}, {BadFile::Sparse, uint64_t{2} << 30}},
      [&] {
        ojson out = ojson::object();
        out["load"] = outcome(t.call("project_load", {{"id", bad}}));
        out["good"] = outcome(t.call("project_load", {{"id", good}}));
        return out;
      },
      [&](BadFile kind, const json& out) {
        const std::string why = kind == BadFile::Sparse ? " is larger than 1 KiB." : " is not a regular file.";
        EXPECT_EQ(out["load"], "Could not read " + chat.string() + ": " + undo.string() + why);
        EXPECT_EQ(out["good"], "ok");
        EXPECT_EQ(*read_file(chat), history);
      });
}

// An undo record says the history was cut short mid-append; what then lies at the history's
// name is rolled back only when it is a regular file, and is never opened to find out.
TEST_F(BadProjects, AnInterruptedAppendIsNotRolledBackIntoAHistoryThatIsNoFile) {
  const fs::path chat = folder(bad) / ".zentrope" / "chat.json";
  const fs::path undo = folder(bad) / ".zentrope" / "chat.json.undo";
  ASSERT_TRUE(write_file_atomic(undo, "100"));
  each_bad_file(
      chat, {{BadFile::Fifo}, {BadFile::LinkToZero}, {BadFile::Folder}},
      [&] {
        ojson out = ojson::object();
        out["load"] = outcome(t.call("project_load", {{"id", bad}}));
        auto appended = t.app->projects.append_chat(bad, ChatEntry{.id = "e1", .kind = "user", .text = "Hi", .at = 1});
        out["append"] = appended ? std::string("ok") : appended.error();
        out["good"] = outcome(t.call("project_load", {{"id", good}}));
        return out;
      },
      [&](BadFile kind, const json& out) {
        const std::string why = kind == BadFile::Folder ? "Is a directory" : "Not a regular file";
        EXPECT_EQ(out["load"], "Could not read " + chat.string() + ": " + why);
        EXPECT_EQ(out["append"], "Could not save " + chat.string() + ": " + why);
        EXPECT_EQ(out["good"], "ok");
        EXPECT_TRUE(fs::exists(undo));
      });
}

TEST_F(BadProjects, AGuideThatIsNoFileIsReplacedByTheGuideWithoutBeingRead) {
  const fs::path claude = folder(bad) / "CLAUDE.md";
  const fs::path agents = folder(bad) / "AGENTS.md";
  // A link to a file of the user's: the link is replaced, the file it leads to is not touched.
  test::TempDir outside;
  const fs::path theirs = outside / "notes.md";
  ASSERT_TRUE(write_file_atomic(theirs, authoring_guide()));
  for (BadFile kind : {BadFile::Fifo, BadFile::LinkToZero, BadFile::Sparse}) {
    SCOPED_TRACE(test::bad_file_name(kind));
    test::make_bad_file(claude, kind);
    fs::remove(agents);
    fs::create_symlink(theirs, agents);
    auto answer = test::answer_within([&] {
      auto written = write_project_guides(t.app->projects, bad);
      return written ? std::string("ok") : written.error();
    });
    if (!answer.answered) {
      ADD_FAILURE() << answer.text;
      continue;
    }
    EXPECT_EQ(answer.text, "ok");
    for (const fs::path& guide : {claude, agents}) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(guide))) << guide;
      EXPECT_EQ(read_file(guide).value_or(""), authoring_guide()) << guide;
    }
    EXPECT_EQ(*read_file(theirs), authoring_guide());
  }
  // A folder in the guide's place is not removed to make room: the turn says so.
  test::make_bad_file(claude, BadFile::Folder);
  auto written = write_project_guides(t.app->projects, bad);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Could not update CLAUDE.md: Is a directory");
  EXPECT_TRUE(fs::is_directory(claude));
}

TEST_F(BadProjects, ARenderThatIsNoFileIsNotCopied) {
  const fs::path render = folder(bad) / "renders" / "video.mp4";
  ASSERT_TRUE(t.app->projects.set_last_render(bad, render.string()));
  test::make_bad_file(render, BadFile::Fifo);
  const fs::path destination = t.dir / "saved.mp4";
  auto answer = test::answer_within([&] {
    return outcome(t.call("render_save_as", {{"projectId", bad}, {"destination", destination.string()}}));
  });
  ASSERT_TRUE(answer.answered) << answer.text;
  EXPECT_EQ(answer.text, "Could not save the video: Not a regular file");
  EXPECT_FALSE(fs::exists(destination));

  // Nor is a render saved onto itself, which would empty it.
  ASSERT_TRUE(write_file_atomic(render, "the video"));
  EXPECT_EQ(outcome(t.call("render_save_as", {{"projectId", bad}, {"destination", render.string()}})),
            "Could not save the video: File exists");
  EXPECT_EQ(*read_file(render), "the video");
}

}  // namespace
}  // namespace zt
