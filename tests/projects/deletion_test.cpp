// Deleting a project whose turn or render runs: the work is stopped and its end awaited before the
// folder moves, off the main loop, so the deletion answers without an error and nothing of the
// project is made again afterwards, whatever the agent or the engine writes as it ends.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/app.hpp"
#include "render/engine.hpp"
#include "support/fakes.hpp"
#include "util/fs.hpp"

namespace zt {
namespace {

namespace fs = std::filesystem;
using test::RecordingPort;

// An agent that streams a line of reply, then waits; told to stop, it writes into the project
// by the absolute path it started in (a new folder and a file) before it goes.
constexpr const char* kWritingAgent = R"SH(#!/bin/sh
dir=$(pwd)
cat > /dev/null
trap 'mkdir -p "$dir/renders/late"; echo late > "$dir/late.txt"; exit 0' TERM
echo '{"type":"system","session_id":"s"}'
echo '{"type":"assistant","message":{"content":[{"type":"text","text":"Working."}]}}'
while :; do sleep 0.05; done
)SH";

// An engine that reports progress, then waits; told to stop, it makes the output's folder again
// and writes the output, as a renderer finishing its last frame would.
constexpr const char* kWritingEngine = R"JS(
import fs from "node:fs";
import path from "node:path";
const args = process.argv.slice(2);
const out = args[args.indexOf("-o") + 1];
process.on("SIGTERM", () => {
  fs.mkdirSync(path.dirname(out), { recursive: true });
  fs.writeFileSync(out, "late");
  process.exit(0);
});
fs.writeSync(1, '@hf-progress {"code":"capture","pct":30}\n');
setInterval(() => {}, 1000);
)JS";

class ProjectDeletion : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp / "bin");
    test::write_script(tmp / "bin" / "claude", kWritingAgent);
    const fs::path engine = engine_dir(t.data());
    fs::create_directories(engine_script(engine).parent_path());
    ASSERT_TRUE(write_file_atomic(engine / "node_modules" / "hyperframes" / "package.json",
                                  R"({"name":"hyperframes","version":")" + std::string(ENGINE_VERSION) + R"("})"));
    ASSERT_TRUE(write_file_atomic(engine_script(engine), kWritingEngine));
    id = t.app->projects.create_project("New video", "claude").value().id;
    ASSERT_TRUE(write_file_atomic(folder() / "index.html", "<!doctype html>"));
  }
  fs::path folder() const { return t.app->projects.root() / id; }
  static bool has_message(const std::shared_ptr<RecordingPort>& port, const std::string& type) {
    for (int i = 0; i < 4000; ++i) {
      for (const auto& m : port->messages())
        if (m.value("type", "") == type) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Once the work has answered and the trash has been swept: nothing of the project anywhere.
  void expect_nothing_left(const std::vector<std::shared_ptr<RecordingPort>>& work) {
    for (const auto& port : work) EXPECT_TRUE(port->wait().has_value());
    ASSERT_TRUE(t.app->projects.trash().wait_idle(std::chrono::seconds(60)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder())));
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(t.app->projects.root())) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{".trash"});
    EXPECT_TRUE(fs::is_empty(t.app->projects.trash().folder()));
  }

  test::TempDir tmp;
  test::ScopedEnv path_env{"PATH", (tmp / "bin").string() + ":" + ZT_NODE_BIN + ":/usr/bin:/bin"};
  test::TestApp t;
  std::string id;
};

TEST_F(ProjectDeletion, ATurnAndARenderAreStoppedAndNothingIsMadeAgain) {
  auto turn = t.start("agent_send", {{"projectId", id}, {"prompt", "hello"}, {"onEvent", test::channel_ref()}});
  auto render = t.start("render_start", {{"projectId", id}, {"onEvent", test::channel_ref()}});
  ASSERT_TRUE(has_message(turn, "text"));
  ASSERT_TRUE(has_message(render, "progress"));

  EXPECT_EQ(t.call("project_delete", {{"id", id}}), ojson(nullptr));
  // Both ended as the page shows them: the turn as stopped, the render as cancelled.
  EXPECT_EQ(turn->wait(), ojson(nullptr));
  EXPECT_EQ(turn->messages().back(), (ojson{{"type", "done"}, {"error", nullptr}, {"cancelled", true}}));
  EXPECT_EQ(render->wait(), ojson(nullptr));
  EXPECT_EQ(render->messages().back(), (ojson{{"type", "cancelled"}}));
  EXPECT_EQ(t.call("projects_list"), ojson::array());
  expect_nothing_left({turn, render});
}

// The wait runs off the main loop: a short command answers while the work is still stopping, and
// a turn or render started meanwhile is refused or ends without making anything.
TEST_F(ProjectDeletion, TheWaitNeverHoldsTheMainLoop) {
  test::write_script(tmp / "bin" / "claude",
                     "#!/bin/sh\ncat > /dev/null\ntrap '' TERM\n"
                     "echo '{\"type\":\"system\",\"session_id\":\"s\"}'\n"
                     "while :; do sleep 0.05; done\n");
  auto turn = t.start("agent_send", {{"projectId", id}, {"prompt", "hello"}, {"onEvent", test::channel_ref()}});
  ASSERT_TRUE(has_message(turn, "session"));
  auto deleting = t.start("project_delete", {{"id", id}});
  EXPECT_TRUE(t.call("settings_get").has_value());
  EXPECT_FALSE(deleting->replied()) << "the deletion answered before the agent that shrugs off SIGTERM ended";
  EXPECT_EQ(deleting->wait(), ojson(nullptr));
  auto late = t.call("render_start", {{"projectId", id}, {"onEvent", test::channel_ref()}});
  EXPECT_EQ(late, std::unexpected(std::string("That project no longer exists.")));
  expect_nothing_left({turn});
}

// A project whose folder goes while its turn runs (removed from outside): the turn's end stores
// nothing, makes nothing, and ends as it would have, without an error.
TEST_F(ProjectDeletion, ATurnWhoseProjectWentEndsWithoutAnError) {
  test::write_script(tmp / "bin" / "claude",
                     "#!/bin/sh\ncat > /dev/null\n"
                     "echo '{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"Done.\"}]}}'\n"
                     "rm -rf \"$(pwd)\"\n");
  auto turn = t.start("agent_send", {{"projectId", id}, {"prompt", "hello"}, {"onEvent", test::channel_ref()}});
  EXPECT_EQ(turn->wait(), ojson(nullptr));
  EXPECT_EQ(turn->messages().back(), (ojson{{"type", "done"}, {"error", nullptr}, {"cancelled", false}}));
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder())));
}

}  // namespace
}  // namespace zt
