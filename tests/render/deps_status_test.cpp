// The dependency status against stand-in programs on PATH (shell scripts the test writes) and
// a stand-in engine whose browser check the test controls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "app/app.hpp"
#include "app/setup.hpp"
#include "render/deps.hpp"
#include "render/engine.hpp"
#include "support/fakes.hpp"
#include "util/fs.hpp"

namespace zt {
namespace {

namespace fs = std::filesystem;

// PATH and HOME pointed at a folder of stand-in programs for one test, then restored.
class DepsStatusTest : public ::testing::Test {
 protected:
  test::EnvRestore env_{"PATH", "HOME", "NVM_DIR"};

  void SetUp() override {
    fs::create_directories(bin_);
    setenv("HOME", (t.dir / "home").c_str(), 1);
    unsetenv("NVM_DIR");
    // Only the stand-ins and the few tools the scripts use: the real programs stay out of reach.
    const fs::path tools = t.dir / "tools";
    fs::create_directories(tools);
    for (const char* tool : {"ls", "wc", "sleep", "touch"}) fs::create_symlink(fs::path("/usr/bin") / tool, tools / tool);
    setenv("PATH", (bin_.string() + ":" + tools.string()).c_str(), 1);
    // "node" answers the version probe itself and hands anything else to the real Node.js.
    program("node", "if [ \"$*\" = --version ]; then echo \"${NODE_VERSION:-v22.3.0}\"; exit 0; fi\n"
                    "exec " ZT_NODE_BIN "/node \"$@\"");
    unsetenv("NODE_VERSION");
    // Each answers only the exact probe the app makes; any other arguments fail.
    program("npm", only_for("--version", "echo 10.8.1"));
    program("ffmpeg", only_for("-version", "echo 'ffmpeg version 6.1.1-3 Copyright (c) 2000-2023'; echo 'built with gcc'"));
    program("claude", only_for("--version", "printf '2.0.1 (Claude Code)\\r\\n'"));
    program("codex", only_for("--version", "echo codex-cli 0.46.0"));
    engine(std::string(ENGINE_VERSION), /*browser_ok=*/true);
  }

  static std::string only_for(const std::string& args, const std::string& body) {
    return "[ \"$*\" = '" + args + "' ] || { echo \"unexpected arguments: $*\" >&2; exit 9; }\n" + body;
  }
  void program(const std::string& name, const std::string& body) { test::write_script(bin_ / name, "#!/bin/sh\n" + body + "\n"); }
  void engine(const std::string& version, bool browser_ok) {
    const fs::path e = engine_dir(t.data());
    fs::create_directories(engine_script(e).parent_path());
    ASSERT_TRUE(write_file_atomic(e / "node_modules" / "hyperframes" / "package.json",
                                  R"({"version":")" + version + R"("})"));
    // The browser check leaves a trace so tests can tell whether it ran.
    ASSERT_TRUE(write_file_atomic(engine_script(e),
                                  "import fs from 'node:fs';\n"
                                  "fs.writeFileSync(new URL('../../../browser-checked', import.meta.url), process.argv.slice(2).join(' '));\n"
                                  "process.exit(" + std::string(browser_ok ? "0" : "4") + ");\n"));
  }
  bool browser_checked() { return fs::exists(engine_dir(t.data()) / "browser-checked"); }
  DepsStatus status(ProbeOptions options = {}) { return check_deps(engine_dir(t.data()), options); }

  test::TestApp t;
  fs::path bin_ = t.dir / "bin";
};

TEST_F(DepsStatusTest, EverythingInPlaceIsReady) {
  auto reply = t.call("deps_status");
  ASSERT_TRUE(reply);
  EXPECT_EQ(to_compact(*reply), R"x({"node":"v22.3.0","nodeOk":true,"npm":"10.8.1","ffmpeg":"6.1.1-3",)x"
                                R"x("engine":"0.9.84","engineExpected":"0.9.84","chrome":true,)x"
                                R"x("claude":"2.0.1 (Claude Code)","codex":"codex-cli 0.46.0","ready":true})x");
  EXPECT_EQ(*read_file(engine_dir(t.data()) / "browser-checked"), "browser path");
}

TEST_F(DepsStatusTest, MissingOrFailingProgramsAreNullAndDecideReadiness) {
  program("codex", "echo 'codex-cli 1.0'; exit 1");  // prints a version but fails
  fs::remove(bin_ / "claude");
  fs::remove(bin_ / "npm");
  auto s = status();
  EXPECT_FALSE(s.codex);
  EXPECT_FALSE(s.claude);
  EXPECT_FALSE(s.npm);
  EXPECT_FALSE(s.ready);  // no agent

  program("claude", "echo 2.0.1");
  s = status();
  EXPECT_TRUE(s.ready);  // npm takes no part

  program("ffmpeg", "echo 'ffmpeg 7'");
  s = status();
  EXPECT_EQ(s.ffmpeg, "ffmpeg 7");
  program("ffmpeg", "exit 0");  // prints nothing
  EXPECT_FALSE(status().ffmpeg);
}

TEST_F(DepsStatusTest, BrowserCheckRunsOnlyWithAnEngineAndNode22) {
  setenv("NODE_VERSION", "v20.11.1", 1);
  auto s = status();
  EXPECT_EQ(s.node, "v20.11.1");
  EXPECT_FALSE(s.nodeOk);
  EXPECT_EQ(s.engine, "0.9.84");
  EXPECT_FALSE(s.chrome);
  EXPECT_FALSE(browser_checked());
  unsetenv("NODE_VERSION");

  engine("0.9.0", /*browser_ok=*/true);  // another version still gets its browser checked
  s = status();
  EXPECT_EQ(s.engine, "0.9.0");
  EXPECT_TRUE(s.chrome);
  EXPECT_FALSE(s.ready);

  engine(std::string(ENGINE_VERSION), /*browser_ok=*/false);
  s = status();
  EXPECT_FALSE(s.chrome);
  EXPECT_FALSE(s.ready);

  fs::remove_all(engine_dir(t.data()));
  s = status();
  EXPECT_FALSE(s.engine);
  EXPECT_FALSE(s.chrome);
  EXPECT_EQ(s.engineExpected, "0.9.84");
  EXPECT_FALSE(browser_checked());
}

TEST_F(DepsStatusTest, ProbesRunTogetherAndAHungProgramCountsAsNoAnswer) {
  // Each probe waits until all five have started: run one after another they would never answer.
  const std::string barrier = (t.dir / "started").string();
  fs::create_directories(barrier);
  for (const std::string name : {"npm", "ffmpeg", "claude", "codex"}) {
    program(name, "touch " + barrier + "/" + name + "\n"
                  "i=0; while [ $(ls " + barrier + " | wc -l) -lt 5 ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
                  "echo " + name + "-1.0");
  }
  program("node", "if [ \"$1\" = --version ]; then touch " + barrier + "/node\n"
                  "i=0; while [ $(ls " + barrier + " | wc -l) -lt 5 ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
                  "echo v22.0.0; exit 0; fi\nexec " ZT_NODE_BIN "/node \"$@\"");
  auto s = status(ProbeOptions{.limit = std::chrono::milliseconds(15000)});
  EXPECT_EQ(s.node, "v22.0.0");
  EXPECT_EQ(s.npm, "npm-1.0");
  EXPECT_EQ(s.ffmpeg, "ffmpeg-1.0");
  EXPECT_EQ(s.claude, "claude-1.0");
  EXPECT_EQ(s.codex, "codex-1.0");

  // A program that never exits (and a child of it holding the pipe) is given up on.
  program("codex", "sleep 600 & sleep 600");
  s = status(ProbeOptions{.limit = std::chrono::milliseconds(300)});
  EXPECT_FALSE(s.codex);
}

TEST_F(DepsStatusTest, TheFirstRequestGetsTheStatusProbedAtStartLaterOnesProbeAfresh) {
  // Probed at start, before the page asks; the computer changes before the first request.
  PendingDeps early = start_early_deps(t.data());
  t.app->first_deps.set(early);
  early.wait();
  program("npm", "echo 11.0.0");
  auto reply = t.call("deps_status");
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["npm"], "10.8.1");  // what the early probe saw, not probed again
  reply = t.call("deps_status");
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["npm"], "11.0.0");

  // An engine installation makes an early status that nobody took yet stale.
  program("npm", "[ \"$*\" = --version ] && echo 12.0.0 || exit 3");
  early = start_early_deps(t.data());
  t.app->first_deps.set(early);
  early.wait();
  program("npm", "[ \"$*\" = --version ] && echo 13.0.0 || exit 3");
  EXPECT_TRUE(t.call("deps_install_engine", {{"onEvent", test::channel_ref()}}));
  reply = t.call("deps_status");
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["npm"], "13.0.0");
}

TEST_F(DepsStatusTest, VersionTextIsDecodedLossily) {
  program("claude", "printf '2.0\\377.1\\n'");
  EXPECT_EQ(status().claude, "2.0\xEF\xBF\xBD.1");
}

}  // namespace
}  // namespace zt
