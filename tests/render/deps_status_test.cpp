// The dependency status against stand-in programs on PATH (shell scripts the test writes) and
// a stand-in engine whose browser check the test controls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <fstream>

#include "app/app.hpp"
#include "app/setup.hpp"
#include "render/deps.hpp"
#include "render/deps_cache.hpp"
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
    for (const char* tool : {"ls", "wc", "sleep", "touch", "cp", "mv"}) fs::create_symlink(fs::path("/usr/bin") / tool, tools / tool);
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
  static void early_and_wait(const fs::path& data_dir) { start_early_deps(data_dir).wait(); }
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

TEST_F(DepsStatusTest, WithAStatusThatStillHoldsTheStartLeavesTheCheckToThePage) {
  ASSERT_TRUE(t.call("deps_status"));  // remembered
  fs::remove(engine_dir(t.data()) / "browser-checked");
  PendingDeps early = start_early_deps(t.data());
  EXPECT_FALSE(early.valid());
  t.app->first_deps.set(early);
  EXPECT_FALSE(browser_checked());
  program("npm", only_for("--version", "echo 11.0.0"));  // so the answer shows when it was probed
  auto reply = t.call("deps_status");  // probes now
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["npm"], "11.0.0");
  EXPECT_TRUE(browser_checked());
  // A changed computer has no status to show: the check starts at once.
  program("npm", only_for("--version", "echo 12.0.0"));
  early = start_early_deps(t.data());
  ASSERT_TRUE(early.valid());
  EXPECT_EQ(early.get().npm, "12.0.0");
}

// ---- The last known status ---------------------------------------------------------------

class DepsLastKnownTest : public DepsStatusTest {
 protected:
  fs::path file() { return t.data() / kDepsStatusFile; }
  ojson last_known() {
    auto reply = t.call("deps_last_known");
    EXPECT_TRUE(reply);
    return reply ? *reply : ojson("no reply");
  }
  ojson checked() {
    auto reply = t.call("deps_status");
    EXPECT_TRUE(reply);
    return reply ? *reply : ojson("no reply");
  }
};

TEST_F(DepsLastKnownTest, AFullCheckIsRememberedAndAnsweredWhileNothingChanged) {
  EXPECT_EQ(last_known(), nullptr);  // a new user: nothing checked yet
  const ojson status = checked();
  EXPECT_EQ(status["ready"], true);
  EXPECT_EQ(last_known(), status);
  EXPECT_EQ(last_known(), status);  // reading changes nothing

  // A status that is not ready is remembered as it is, and a later check replaces it.
  fs::remove(bin_ / "ffmpeg");
  const ojson missing = checked();
  EXPECT_EQ(missing["ffmpeg"], nullptr);
  EXPECT_EQ(last_known(), missing);

  // The early probes remember theirs too, also when they end before the start-up made the data
  // folder (a new user): it is made owner-only, as the start-up makes it.
  fs::remove(file());
  early_and_wait(t.data());
  EXPECT_EQ(last_known(), missing);
  const fs::path fresh = t.dir / "home" / ".local" / "share" / "fresh";
  early_and_wait(fresh);
  EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_TRUE(last_known_deps(fresh));
  std::unique_ptr<App> later = setup_app(fresh, t.shell);
  EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_TRUE(fs::is_directory(fresh / "projects"));
}

TEST_F(DepsLastKnownTest, AChangedProgramOrEngineMakesItUnknown) {
  const auto same_length_rewrite = [&](const std::string& name) {
    // As npm updates a package: the same path and modification time, other bytes.
    const fs::path p = bin_ / name;
    const auto when = fs::last_write_time(p);
    std::string body = *read_file(p);
    body.replace(body.find("6.1.1-3"), 7, "6.1.1-4");
    test::write_script(p, body);
    fs::last_write_time(p, when);
  };
  const std::vector<std::pair<std::string, std::function<void()>>> changes = {
      {"a program rewritten in place", [&] { program("npm", only_for("--version", "echo 10.8.2")); }},
      {"a program rewritten keeping its time and size", [&] { same_length_rewrite("ffmpeg"); }},
      {"a program removed", [&] { fs::remove(bin_ / "codex"); }},
      {"a program added", [&] { program("codex", only_for("--version", "echo codex-cli 0.47.0")); }},
      {"a program found earlier on PATH", [&] {
         const fs::path first = t.dir / "home" / ".local" / "bin";
         test::write_script(first / "claude", "#!/bin/sh\necho 3.0.0\n");
       }},
      {"another engine version", [&] { engine("0.9.0", /*browser_ok=*/true); }},
      {"the engine removed", [&] { fs::remove_all(engine_dir(t.data())); }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    const ojson before = checked();
    ASSERT_EQ(last_known(), before);
    change();
    EXPECT_EQ(last_known(), nullptr);
    // The next full check is remembered under the new key.
    EXPECT_EQ(last_known(), nullptr);
    const ojson after = checked();
    EXPECT_EQ(last_known(), after);
  }
}

// Behind a version manager's shim the file found on PATH stays the same whatever version the
// manager picks as it runs (here from a file the shims read), so such a status is never taken
// from memory: the page and the start-up check afresh, and see each change.
TEST_F(DepsLastKnownTest, AProgramBehindAVersionManagersShimIsAlwaysCheckedAfresh) {
  const fs::path home = t.dir / "home";
  const fs::path picked = t.dir / "picked-version";
  // What every shim runs: the tool it was called as, at the version picked, or nothing.
  const std::string dispatch = "#!/bin/sh\n"
                               "[ \"${0##*/}\" = claude ] && [ \"$*\" = --version ] || exit 9\n"
                               "[ -f " + picked.string() + " ] || exit 1\n"
                               "read v < " + picked.string() + "\necho \"$v (Claude Code)\"\n";
  const std::string path = getenv("PATH");
  struct Kind {
    std::string what;
    std::function<void()> make;
  };
  const std::vector<Kind> kinds = {
      {"Volta: every tool a link to its one shim binary", [&] {
         test::write_script(home / ".volta" / "bin" / "volta-shim", dispatch);
         fs::create_symlink("volta-shim", home / ".volta" / "bin" / "claude");
       }},
      {"asdf: a script in its shims folder", [&] {
         test::write_script(home / ".asdf" / "shims" / "claude", dispatch);
         setenv("PATH", ((home / ".asdf" / "shims").string() + ":" + path).c_str(), 1);
       }},
      {"mise: a link in its shims folder to the mise binary", [&] {
         test::write_script(home / ".local" / "bin" / "mise", dispatch);
         fs::create_directories(home / ".local" / "share" / "mise" / "shims");
         fs::create_symlink(home / ".local" / "bin" / "mise", home / ".local" / "share" / "mise" / "shims" / "claude");
         setenv("PATH", ((home / ".local" / "share" / "mise" / "shims").string() + ":" + path).c_str(), 1);
       }},
      {"a link elsewhere on PATH to an asdf shim", [&] {
         test::write_script(home / ".asdf" / "shims" / "claude", dispatch);
         fs::create_directories(home / ".local" / "bin");
         fs::create_symlink(home / ".asdf" / "shims" / "claude", home / ".local" / "bin" / "claude");
       }},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.what);
    fs::remove_all(home);
    setenv("PATH", path.c_str(), 1);
    ASSERT_TRUE(write_file_atomic(picked, "2.0.1"));
    kind.make();
    EXPECT_EQ(checked()["claude"], "2.0.1 (Claude Code)");
    EXPECT_EQ(last_known(), nullptr);
    EXPECT_TRUE(start_early_deps(t.data()).valid()) << "the start-up must check at once";
    // Another version picked, then none: the shim is the same file throughout.
    ASSERT_TRUE(write_file_atomic(picked, "2.1.0"));
    EXPECT_EQ(last_known(), nullptr);
    EXPECT_EQ(checked()["claude"], "2.1.0 (Claude Code)");
    fs::remove(picked);
    EXPECT_EQ(last_known(), nullptr);
    EXPECT_EQ(checked()["claude"], nullptr);
  }
  // Without the shims the status is remembered again.
  fs::remove_all(home);
  setenv("PATH", path.c_str(), 1);
  const ojson status = checked();
  EXPECT_EQ(last_known(), status);
}

TEST_F(DepsLastKnownTest, AProgramChangingWhileItIsProbedLeavesNoStatusUnderTheNewKey) {
  // npm replaces itself while it answers: what it said belongs to the file it was.
  program("npm", only_for("--version", "cp \"$0\" \"$0.new\" && mv \"$0.new\" \"$0\"; echo 10.8.1"));
  EXPECT_EQ(checked()["npm"], "10.8.1");
  EXPECT_EQ(last_known(), nullptr);
}

TEST_F(DepsLastKnownTest, ADamagedOrForeignFileCountsAsAbsent) {
  checked();
  const std::string good = *read_file(file());
  const ojson stored = *parse_strict_ordered(good);
  const auto with = [&](const std::function<void(ojson&)>& edit) {
    ojson copy = stored;
    edit(copy);
    return to_pretty(copy);
  };
  const std::vector<std::pair<std::string, std::string>> files = {
      {"empty", ""},
      {"cut short", good.substr(0, good.size() / 2)},
      {"trailing text", good + " {}"},
      {"a repeated key", "{\"key\": 1, " + good.substr(1)},
      {"not an object", "[" + good + "]"},
      {"no status", with([](ojson& f) { f.erase("status"); })},
      {"another member", with([](ojson& f) { f["note"] = "hi"; })},
      {"a status member missing", with([](ojson& f) { f["status"].erase("codex"); })},
      {"a status member of another type", with([](ojson& f) { f["status"]["ready"] = "yes"; })},
      {"a status member added", with([](ojson& f) { f["status"]["extra"] = true; })},
      {"a program's other file", with([](ojson& f) { f["key"]["programs"]["node"]["inode"] = 1; })},
  };
  for (const auto& [what, bytes] : files) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(write_file_atomic(file(), bytes));
    EXPECT_EQ(last_known(), nullptr);
  }
  // The stored key's member order is no part of it.
  ASSERT_TRUE(write_file_atomic(file(), with([](ojson& f) {
    ojson key = f["key"];
    f.erase("key");
    f["key"] = key;
    f["key"]["programs"].erase("node");
    f["key"]["programs"]["node"] = key["programs"]["node"];
  })));
  EXPECT_EQ(last_known(), stored["status"]);
}

TEST_F(DepsStatusTest, VersionTextIsDecodedLossily) {
  program("claude", "printf '2.0\\377.1\\n'");
  EXPECT_EQ(status().claude, "2.0\xEF\xBF\xBD.1");
}

}  // namespace
}  // namespace zt
