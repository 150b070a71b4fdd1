// render_start, render_cancel, render_save_as and render_reveal through the real dispatcher,
// with a stand-in engine: a Node.js script in the engine folder that follows a plan file
// the test writes into the project.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <sys/stat.h>

#include "app/app.hpp"
#include "render/engine.hpp"
#include "render/render.hpp"
#include "support/fakes.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zt {
namespace {

namespace fs = std::filesystem;
using test::RecordingPort;
using test::TestApp;

// Records its call, prints the plan's lines, writes or leaves the output, exits as told.
constexpr const char* kFakeEngine = R"JS(
import fs from "node:fs";
import path from "node:path";
const args = process.argv.slice(2);
if (args[0] === "browser") process.exit(fs.existsSync(new URL("../browser-ok", import.meta.url)) ? 0 : 3);
const cwd = process.cwd();
const env = {};
for (const k of ["PATH", "HYPERFRAMES_NO_TELEMETRY", "DO_NOT_TRACK", "NO_COLOR", "HYPERFRAMES_SKIP_SKILLS", "HYPERFRAMES_RENDER_DETACHED"]) env[k] = process.env[k];
for (const k of Object.keys(process.env)) if (k.startsWith("PRODUCER_")) env[k] = process.env[k];
fs.writeFileSync(path.join(cwd, "engine-call.json"), JSON.stringify({ args, cwd, env }));
let plan = JSON.parse(fs.readFileSync(path.join(cwd, "plan.json"), "utf8"));
if (plan.starts) {
  // One plan per start of the engine, the count kept beside the plan.
  const counter = path.join(cwd, "starts.txt");
  const n = fs.existsSync(counter) ? Number(fs.readFileSync(counter, "utf8")) : 0;
  fs.writeFileSync(counter, String(n + 1));
  plan = plan.starts[Math.min(n, plan.starts.length - 1)];
}
const out = args[args.indexOf("-o") + 1];
for (const l of plan.stdout ?? []) fs.writeSync(1, l + "\n");
for (const l of plan.stderr ?? []) fs.writeSync(2, l + "\n");
if (plan.hex) fs.writeSync(1, Buffer.from(plan.hex, "hex"));
if (plan.removeMeta) fs.rmSync(path.join(cwd, ".zentrope"), { recursive: true });
if (plan.write !== undefined) fs.writeFileSync(out, plan.write);
if (plan.scratch) {
  // What the engine makes beside the output while it renders: its work folder and the output's
  // transaction folder, each with an owner file naming this process.
  const owner = JSON.stringify({ pid: process.pid });
  const work = path.join(path.dirname(out), "work-0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0-Ab12Cd");
  const transaction = path.join(path.dirname(out), "." + path.basename(out, ".mp4") + ".hf-transaction-Ef34Gh");
  for (const dir of [work, transaction]) {
    fs.mkdirSync(path.join(dir, "frames"), { recursive: true });
    fs.writeFileSync(path.join(dir, "owner.json"), owner);
    fs.writeFileSync(path.join(dir, "frames", "000001.png"), "frame");
  }
}
if (plan.hang) {
  fs.writeFileSync(out, "partial");
  fs.writeSync(1, '@hf-progress {"code":"capture","pct":30}\n');
  setInterval(() => {}, 1000);
} else {
  process.exitCode = plan.exit ?? 0;
}
)JS";

// The build's node folder goes first on PATH, once, so a bare "node" in the engine command finds
// ZT_NODE_BIN's node first.
void prepend_node_to_path() {
  const std::string node_bin = ZT_NODE_BIN;
  const char* path = std::getenv("PATH");
  std::string current = path ? path : "";
  if (!current.starts_with(node_bin + ":")) setenv("PATH", (node_bin + ":" + current).c_str(), 1);
}

// Writes a manifest with the given version and puts the script at engine_script's path, so
// engine_version reports that version. The default version is ENGINE_VERSION, the one the app
// expects.
void install_fake_engine(const fs::path& data, const std::string& version = std::string(ENGINE_VERSION)) {
  const fs::path engine = engine_dir(data);
  fs::create_directories(engine_script(engine).parent_path());
  ASSERT_TRUE(write_file_atomic(engine / "node_modules" / "hyperframes" / "package.json",
                                R"({"name":"hyperframes","version":")" + version + R"("})"));
  // The script path ends in .mjs, so the import statements in kFakeEngine run as a module.
  ASSERT_TRUE(write_file_atomic(engine_script(engine), kFakeEngine));
}

// SetUp gives each test's data folder the scripted engine. The script reads plan.json from its
// working folder, which is the project folder, so each project carries its own plan.
class RenderJob : public ::testing::Test {
 protected:
  void SetUp() override {
    prepend_node_to_path();
    install_fake_engine(t.data());
  }

  // A project titled `title` with an index.html and the engine plan `plan`.
  std::string project(const ojson& plan, const std::string& title = "Launch Day!") {
    // The title feeds the video's file name, which starts with the title in lower case joined by
    // hyphens.
    auto meta = t.app->projects.create_project(title, "claude");
    EXPECT_TRUE(meta) << meta.error();
    const fs::path dir = t.app->projects.root() / meta->id;
    EXPECT_TRUE(write_file_atomic(dir / "index.html", "<!doctype html>"));
    // The plan is written compact into the project folder, where the script looks for it.
    EXPECT_TRUE(write_file_atomic(dir / "plan.json", to_compact(plan)));
    return meta->id;
  }
  fs::path dir(const std::string& id) { return t.app->projects.root() / id; }
  // Reads project.json afresh on each call, so it shows whatever a render has recorded since.
  ProjectMeta meta(const std::string& id) { return *ProjectStore::read_meta(*t.app->projects.meta_path(id)); }

  std::shared_ptr<RecordingPort> start(const std::string& id) {
    return t.start("render_start", {{"projectId", id}, {"onEvent", test::channel_ref()}});
  }
  // Waits until the port has at least `count` messages.
  static void wait_messages(const std::shared_ptr<RecordingPort>& port, size_t count) {
    // Polls up to 2000 times at 10 ms intervals, about twenty seconds, and stops early on a reply.
    // It then fails if fewer than count messages arrived.
    for (int i = 0; i < 2000 && port->messages().size() < count && !port->replied(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(port->messages().size(), count);
  }

  TestApp t;
};

TEST_F(RenderJob, RefusalsSendNothingAndWriteNothing) {
  // This project's plan writes a video; it is used again at the end, once the engine has been
  // removed.
  const std::string good = project(ojson{{"write", "mp4"}});
  const std::string no_index = project(ojson::object());
  fs::remove(dir(no_index) / "index.html");
  const std::string index_folder = project(ojson::object());
  fs::remove(dir(index_folder) / "index.html");
  // An index.html that is a folder is treated the same as a missing one.
  fs::create_directory(dir(index_folder) / "index.html");
  const std::string damaged = project(ojson::object());
  // A lone "{" is JSON that does not parse.
  ASSERT_TRUE(write_file_atomic(dir(damaged) / ".zentrope" / "project.json", "{"));

  struct Case {
    std::string id, sentence;
  };
  // An id with a slash and a blank is rejected as invalid, while a well-formed id with no project
  // behind it is reported missing.
  const std::vector<Case> cases = {
      {"not/an id", "That project id is not valid."},
      {"0123abcd", "That project no longer exists."},
      {no_index, "There is nothing to render yet. Describe a video first."},
      {index_folder, "There is nothing to render yet. Describe a video first."},
  };
  for (const auto& c : cases) {
    auto port = start(c.id);
    auto reply = port->wait();
    ASSERT_FALSE(reply) << c.id;
    EXPECT_EQ(reply.error(), c.sentence);
    // A refusal sends no event at all, only the error reply.
    EXPECT_TRUE(port->messages().empty());
  }
  auto port = start(damaged);
  auto reply = port->wait();
  ASSERT_FALSE(reply);
  // Whatever follows the first ": " is taken as the parser's detail, so only the fixed part before
  // it is pinned.
  EXPECT_TRUE(reply.error().ends_with("project.json is damaged: " + reply.error().substr(reply.error().find(": ") + 2)))
      << reply.error();
  EXPECT_TRUE(port->messages().empty());

  // Without an engine the composition is still checked first.
  fs::remove_all(engine_dir(t.data()));
  // With the engine removed, a project without index.html still gets the composition sentence, so
  // the composition is checked before the engine.
  EXPECT_EQ(start(no_index)->wait().error(), "There is nothing to render yet. Describe a video first.");
  auto missing = start(good);
  EXPECT_EQ(missing->wait().error(), "The video engine is not installed. Open Setup to install it.");
  EXPECT_TRUE(missing->messages().empty());
  // None of these refusals creates the renders folder.
  for (const auto& id : {good, no_index, index_folder, damaged}) EXPECT_FALSE(fs::exists(dir(id) / "renders")) << id;
}

TEST_F(RenderJob, SuccessSendsProgressThenDoneAndRecordsTheFile) {
  // The draft setting reaches the engine as "-q draft".
  ASSERT_TRUE(t.app->settings.set(Settings{.renderQuality = "draft"}));
  // Four output lines: three progress markers around a plain log line, with the last marker above
  // 100 percent.
  const std::string id = project(
      ojson{{"stdout",
             {R"(@hf-progress {"code":"compile","pct":5})", "some log line",
              R"(@hf-progress {"code":"capture","pct":42.5})", R"(@hf-progress {"code":"assemble","pct":120})"}},
            {"write", "not really an mp4"}},
      "Launch Day!");
  auto port = start(id);
  ASSERT_TRUE(port->wait());
  auto log = port->log();
  // The log holds the events and then the reply. Three progress events, one done and the reply
  // make 5; the plain log line produces no event.
  ASSERT_EQ(log.size(), 5u) << to_compact(ojson(log));
  // Stage codes become labels: compile is "Getting ready", capture is "Drawing frames" and
  // assemble is "Finishing". A pct of 5 comes out as 5.0.
  EXPECT_EQ(to_compact(log[0]), R"({"type":"progress","stage":"compile","label":"Getting ready","percent":5.0})");
  EXPECT_EQ(log[1]["label"], "Drawing frames");
  EXPECT_EQ(log[1]["percent"], 42.5);
  EXPECT_EQ(log[2]["label"], "Finishing");
  // A pct of 120 is clamped to 100.
  EXPECT_EQ(log[2]["percent"], 100.0);
  ASSERT_EQ(log[3]["type"], "done");
  EXPECT_EQ(log[4], ojson({{"reply", nullptr}}));

  const std::string path = log[3]["path"];
  EXPECT_EQ(meta(id).lastRender, path);
  const fs::path file(path);
  EXPECT_EQ(file.parent_path(), dir(id) / "renders");
  EXPECT_TRUE(file.filename().string().starts_with("launch-day-")) << file;
  EXPECT_EQ(file.extension(), ".mp4");
  EXPECT_EQ(*read_file(file), "not really an mp4");

  // The script recorded its arguments, its working folder and its environment as it saw them.
  auto call = json::parse(*read_file(dir(id) / "engine-call.json"));
  // The workers and time budgets follow the cores this process may use.
  const EngineTuning tuning = engine_tuning(usable_cores());
  const std::vector<std::string> args = {"render", dir(id).string(), "-o", path, "-q", "draft", "--format", "mp4",
                                         "--workers", std::to_string(tuning.workers)};
  EXPECT_EQ(call["args"].get<std::vector<std::string>>(), args);
  for (const auto& [name, value] : tuning.env) EXPECT_EQ(call["env"][name], value) << name;
  // The script sees the resolved folder, hence the canonical path.
  EXPECT_EQ(fs::path(call["cwd"].get<std::string>()), fs::canonical(dir(id)));
  // The engine's bin folder comes first on PATH.
  EXPECT_TRUE(call["env"]["PATH"].get<std::string>().starts_with((engine_bin_dir(engine_dir(t.data())).string() + ":")));
  for (const char* name : {"HYPERFRAMES_NO_TELEMETRY", "DO_NOT_TRACK", "NO_COLOR", "HYPERFRAMES_SKIP_SKILLS",
                           "HYPERFRAMES_RENDER_DETACHED"})
    EXPECT_EQ(call["env"][name], "1") << name;
  // The job key, "render:" followed by the id, is freed once the render ends.
  EXPECT_FALSE(t.app->jobs.is_running("render:" + id));
}

// A page that went away cannot take the progress: the render still runs to its end and records
// its file.
TEST_F(RenderJob, FailedSendsNeverStopTheRender) {
  // Here t.call waits for the reply. Every send fails, yet the render finishes and records its
  // video.
  const std::string id = project(ojson{{"stdout", {R"(@hf-progress {"code":"capture","pct":50})"}}, {"write", "mp4"}});
  auto port = std::make_shared<RecordingPort>();
  port->fail_sends();
  ASSERT_TRUE(t.call("render_start", {{"projectId", id}, {"onEvent", test::channel_ref()}}, port));
  EXPECT_GE(port->failed_sends(), 2);  // the progress and the final message
  ASSERT_TRUE(meta(id).lastRender.has_value());
  const fs::path file(*meta(id).lastRender);
  EXPECT_EQ(file.parent_path(), dir(id) / "renders");
  EXPECT_EQ(*read_file(file), "mp4");
  EXPECT_FALSE(t.app->jobs.is_running("render:" + id));
}

TEST_F(RenderJob, FailuresReportTheLastMeaningfulLines) {
  struct Case {
    const char* name;
    ojson plan;
    std::string message;
  };
  ojson many = ojson::array();
  for (int i = 1; i <= 10; ++i) many.push_back("  error line " + std::to_string(i) + "  ");
  many.push_back("[INFO] [Render:trace] {}");
  many.push_back("");
  // An exit of 0 with no video is still a failure and reports the output. With no output at all, a
  // fixed sentence is used instead.
  const std::vector<Case> cases = {
      {"exit 1", ojson{{"stdout", many}, {"exit", 1}},
       "error line 5\nerror line 6\nerror line 7\nerror line 8\nerror line 9\nerror line 10"},
      {"exit 0 without a file", ojson{{"stdout", {"all fine"}}}, "all fine"},
      {"stderr only", ojson{{"stderr", {"Error: Chrome crashed"}}, {"exit", 2}}, "Error: Chrome crashed"},
      {"silent", ojson{{"exit", 1}}, "The render stopped without saying why."},
  };
  for (const auto& c : cases) {
    const std::string id = project(c.plan);
    auto port = start(id);
    ASSERT_TRUE(port->wait()) << c.name;
    auto messages = port->messages();
    // A failure sends exactly one message, and the render is not recorded.
    ASSERT_EQ(messages.size(), 1u) << c.name;
    EXPECT_EQ(messages[0], ojson({{"type", "failed"}, {"message", c.message}})) << c.name;
    EXPECT_FALSE(meta(id).lastRender) << c.name;
  }
  // A partial file the engine left behind stays, unrecorded.
  const std::string partial = project(ojson{{"write", "half"}, {"exit", 1}});
  ASSERT_TRUE(start(partial)->wait());
  // The partial file is the only entry left in renders.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir(partial) / "renders"), fs::directory_iterator()), 1);
  EXPECT_FALSE(meta(partial).lastRender);
}

// An engine whose browser went away before the video was written is started once more; any
// other failure, or a video already written, is not retried.
TEST_F(RenderJob, ALostBrowserStartsTheEngineOnceMore) {
  // lost is a browser that went away during the first run. closed and the bad composition are
  // second runs that fail in other ways.
  const ojson lost{{"stderr", {"[BrowserManager] probe timed out", "Error: read ECONNRESET"}}, {"exit", 1}};
  const ojson closed{{"stderr", {"ProtocolError: Target closed"}}, {"exit", 1}};
  const ojson fine{{"write", "video"}};
  // The restart is announced as a progress message at 0 percent before the second run.
  const ojson restarting{{"type", "progress"}, {"stage", "restart"}, {"label", "Starting the video engine again"},
                         {"percent", 0}};
  // After a retry, the failure message is kEngineFailedTwice, a line break, and then the second
  // run's lines.
  const std::string twice = std::string(kEngineFailedTwice);
  struct Case {
    const char* name;
    ojson starts;
    int engine_starts;
    std::vector<ojson> messages;  // "done" stands for a done message of any path
  };
  // Without a lost browser, or once a video has been written, the engine runs only once and its
  // own lines become the message.
  const std::vector<Case> cases = {
      {"lost, then fine", {lost, fine}, 2, {restarting, ojson{{"type", "done"}}}},
      {"lost twice", {lost, closed}, 2,
       {restarting, ojson{{"type", "failed"}, {"message", twice + "\nProtocolError: Target closed"}}}},
      {"lost, then another error", {lost, ojson{{"stderr", {"Error: bad composition"}}, {"exit", 1}}}, 2,
       {restarting, ojson{{"type", "failed"}, {"message", twice + "\nError: bad composition"}}}},
      {"another error", {ojson{{"stderr", {"Error: bad composition"}}, {"exit", 1}}, fine}, 1,
       {ojson{{"type", "failed"}, {"message", "Error: bad composition"}}}},
      {"lost after the video was written", {ojson{{"stderr", {"Error: read ECONNRESET"}}, {"write", "half"}, {"exit", 1}}, fine},
       1, {ojson{{"type", "failed"}, {"message", "Error: read ECONNRESET"}}}},
  };
  for (const auto& c : cases) {
    // The plan's starts list gives each engine run its own plan; runs past the end of the list
    // reuse the last one.
    const std::string id = project(ojson{{"starts", c.starts}});
    auto port = start(id);
    ASSERT_TRUE(port->wait()) << c.name;
    auto messages = port->messages();
    ASSERT_EQ(messages.size(), c.messages.size()) << c.name;
    for (size_t i = 0; i < messages.size(); ++i) {
      // The done path carries a time, so only its type is compared.
      if (c.messages[i]["type"] == "done") EXPECT_EQ(messages[i]["type"], "done") << c.name;
      else EXPECT_EQ(messages[i], c.messages[i]) << c.name;
    }
    // starts.txt counts render runs only, since the script's browser check exits before the
    // counter is touched.
    EXPECT_EQ(*read_file(dir(id) / "starts.txt"), std::to_string(c.engine_starts)) << c.name;
    EXPECT_FALSE(t.app->jobs.is_running("render:" + id)) << c.name;
  }
}

// Up to 2 cores give 1 worker, 4 cores give 2, and 8 or 64 cores give 4. Workers times the
// player-ready budget is 180000 ms in every row. The screenshot variable is set for 4 cores or
// fewer, but not for 8 or 64.
TEST(EngineTuning, WorkersAndBudgetsFollowTheCores) {
  struct Case {
    unsigned cores;
    int workers;
    const char* player_ready_ms;
    bool screenshot;
  };
  for (const Case& c : {Case{0, 1, "180000", true}, Case{1, 1, "180000", true}, Case{2, 1, "180000", true},
                        Case{4, 2, "90000", true}, Case{8, 4, "45000", false}, Case{64, 4, "45000", false}}) {
    const EngineTuning tuning = engine_tuning(c.cores);
    EXPECT_EQ(tuning.workers, c.workers) << c.cores;
    EXPECT_EQ(tuning.env.at("PRODUCER_PLAYER_READY_TIMEOUT_MS"), c.player_ready_ms) << c.cores;
    EXPECT_EQ(tuning.env.contains("PRODUCER_FORCE_SCREENSHOT"), c.screenshot) << c.cores;
  }
  // usable_cores never reports zero.
  EXPECT_GE(usable_cores(), 1u);
}

TEST_F(RenderJob, GarbageAndInvalidUtf8EndAsFailedNeverHang) {
  // Binary noise with no line breaks, then a line that is not UTF-8, then an exit without a file.
  std::string hex;
  // 20000 repeats of one byte make a 20000-byte run with no line break before the first newline.
  for (int i = 0; i < 20000; ++i) hex += "fe";
  hex += "0a" "6f6b20ff6c696e65" "0a";
  const std::string id = project(ojson{{"hex", hex}, {"stderr", {"real cause"}}, {"exit", 1}});
  auto port = start(id);
  // The render must still end with one failed message and must not hang on the long line.
  ASSERT_TRUE(port->wait());
  auto messages = port->messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["type"], "failed");
  const std::string message = messages[0]["message"];
  // The message must be valid UTF-8 even though the output was not, must include the stderr line,
  // and must stay within six lines.
  EXPECT_TRUE(is_valid_utf8(message));
  EXPECT_NE(message.find("real cause"), std::string::npos) << message;
  EXPECT_LE(std::count(message.begin(), message.end(), '\n'), 5);
}

TEST_F(RenderJob, CancelStopsTheEngineDeletesTheFileAndFreesTheKey) {
  // The hang plan writes a partial file, prints one capture progress at 30 percent, and then stays
  // alive until it is stopped.
  const std::string id = project(ojson{{"hang", true}});
  auto port = start(id);
  wait_messages(port, 1);
  EXPECT_EQ(port->messages()[0]["label"], "Drawing frames");

  // A second render of the same project is refused and leaves the first alone.
  auto second = start(id);
  // The project's job key is already taken, so the second start is refused without any event.
  EXPECT_EQ(second->wait().error(), "This project is already busy. Wait for it to finish or stop it.");
  EXPECT_TRUE(second->messages().empty());
  EXPECT_FALSE(port->replied());

  EXPECT_EQ(t.call("render_cancel", {{"projectId", id}}), Reply(ojson(true)));
  ASSERT_TRUE(port->wait());
  auto log = port->log();
  // The log is the progress, then cancelled, then the null reply.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1], ojson({{"type", "cancelled"}}));
  EXPECT_EQ(log[2], ojson({{"reply", nullptr}}));
  // The partial file is deleted, and nothing is recorded.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir(id) / "renders"), fs::directory_iterator()), 0);
  EXPECT_FALSE(meta(id).lastRender);
  // Cancel returns false rather than an error when nothing runs: after the job has ended, for an
  // empty id, and for an unknown one.
  EXPECT_EQ(t.call("render_cancel", {{"projectId", id}}), Reply(ojson(false)));
  EXPECT_EQ(t.call("render_cancel", {{"projectId", ""}}), Reply(ojson(false)));
  EXPECT_EQ(t.call("render_cancel", {{"projectId", "no-such-project"}}), Reply(ojson(false)));
}

// A page loaded anew while the engine runs takes the render up: its newest progress, then what
// follows to its end.
TEST_F(RenderJob, APageLoadedAnewFollowsTheRunningRenderToItsEnd) {
  const std::string id = project(ojson{{"hang", true}});
  // render_watch replies false at once when nothing runs. Otherwise it stays open and replies true
  // when the render ends.
  auto watch = [&] { return t.start("render_watch", {{"projectId", id}, {"onEvent", test::channel_ref()}}); };
  auto before = watch();
  EXPECT_EQ(before->wait(), Reply(ojson(false)));
  EXPECT_TRUE(before->messages().empty());

  auto port = start(id);
  wait_messages(port, 1);
  // jobs_running lists the running render by kind and project id.
  EXPECT_EQ(t.call("jobs_running"), Reply(ojson{{{"kind", "render"}, {"projectId", id}}}));
  auto follower = watch();
  wait_messages(follower, 1);
  // The follower's first message is the newest progress, which was sent before it joined.
  EXPECT_EQ(follower->messages()[0], port->messages()[0]);  // the engine's "capture" at 30 %
  EXPECT_EQ(t.call("render_cancel", {{"projectId", id}}), Reply(ojson(true)));
  ASSERT_TRUE(port->wait());
  EXPECT_EQ(follower->wait(), Reply(ojson(true)));
  auto log = follower->log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1], ojson({{"type", "cancelled"}}));
  EXPECT_EQ(log[2], ojson({{"reply", true}}));
  // The list is empty once the cancel has finished.
  EXPECT_EQ(t.call("jobs_running"), Reply(ojson::array()));
}

// An engine stopped before it could clean up leaves its scratch folders; the app removes this
// render's, and nothing else that looks like them.
TEST_F(RenderJob, AStoppedRenderLeavesNoneOfItsScratchFolders) {
  const std::string id = project(ojson{{"hang", true}, {"scratch", true}});
  const fs::path renders = dir(id) / "renders";
  // Each of these names looks like engine scratch, but none belongs to this render; each carries
  // an owner file naming pid 1. work-notes.txt is created as a folder here.
  const std::string others[] = {
      "work-00000000-1111-4222-8333-444444444444-Zz9Yy8",  // another render's, or one from before
      ".other-20240101-120000.hf-transaction-Qq7Ww6",
      "work-notes.txt",
  };
  for (const auto& name : others) {
    fs::create_directories(renders / name);
    ASSERT_TRUE(write_file_atomic(renders / name / "owner.json", R"({"pid":1})"));
  }
  auto port = start(id);
  wait_messages(port, 1);
  // The work folder exists before the cancel, so its absence afterwards shows that it was removed.
  ASSERT_TRUE(fs::exists(renders / "work-0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0-Ab12Cd" / "frames"));
  EXPECT_EQ(t.call("render_cancel", {{"projectId", id}}), Reply(ojson(true)));
  ASSERT_TRUE(port->wait());
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(renders)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected(std::begin(others), std::end(others));
  std::sort(expected.begin(), expected.end());
  // Exactly the other three remain: this render's work folder, its transaction folder and its
  // partial video are all gone.
  EXPECT_EQ(left, expected);
}

// Two renders of the same project run back to back, often within one second, and must get
// different paths and keep their own contents.
TEST_F(RenderJob, RendersInTheSameSecondNeverOverwriteEachOther) {
  const std::string id = project(ojson{{"write", "first"}});
  auto first = start(id);
  ASSERT_TRUE(first->wait());
  // Rewriting the plan between runs makes the two videos' contents differ.
  ASSERT_TRUE(write_file_atomic(dir(id) / "plan.json", to_compact(ojson{{"write", "second"}})));
  auto second = start(id);
  ASSERT_TRUE(second->wait());
  const std::string a = first->messages().back()["path"], b = second->messages().back()["path"];
  EXPECT_NE(a, b);
  EXPECT_EQ(*read_file(a), "first");
  EXPECT_EQ(*read_file(b), "second");
}

TEST_F(RenderJob, RecordingFailureIsTheCommandErrorAndSendsNoFinalMessage) {
  // removeMeta deletes the project's .zentrope folder before the script exits, so recording
  // lastRender fails after an otherwise good render.
  const std::string id = project(ojson{{"write", "video"}, {"removeMeta", true}});
  auto port = start(id);
  auto reply = port->wait();
  ASSERT_FALSE(reply);
  // The failure is the command's error reply, with no done message, while the video itself stays
  // in renders.
  EXPECT_TRUE(reply.error().starts_with("Could not read ")) << reply.error();
  EXPECT_TRUE(port->messages().empty());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir(id) / "renders"), fs::directory_iterator()), 1);
}

TEST_F(RenderJob, SaveAsAndRevealActOnTheLastRenderInsideRenders) {
  const std::string id = project(ojson{{"write", "the video"}});
  // Before any render, both commands refuse; an id of "zz" is rejected as invalid.
  EXPECT_EQ(t.call("render_save_as", {{"projectId", id}, {"destination", (t.dir / "out.mp4").string()}}).error(),
            "Render the video first.");
  EXPECT_EQ(t.call("render_reveal", {{"projectId", id}}).error(), "Render the video first.");
  EXPECT_EQ(t.call("render_reveal", {{"projectId", "zz"}}).error(), "That project id is not valid.");

  ASSERT_TRUE(start(id)->wait());
  const std::string rendered = *meta(id).lastRender;

  const fs::path dest = t.dir / "copy.mp4";
  ASSERT_TRUE(write_file_atomic(dest, "old content"));
  // An existing destination is overwritten, and lastRender is left as it was.
  EXPECT_EQ(t.call("render_save_as", {{"projectId", id}, {"destination", dest.string()}}), Reply(ojson(nullptr)));
  EXPECT_EQ(*read_file(dest), "the video");
  EXPECT_EQ(meta(id).lastRender, rendered);
  auto missing_folder = t.call("render_save_as", {{"projectId", id}, {"destination", (t.dir / "nope" / "x.mp4").string()}});
  // The system's error text follows the fixed prefix after a colon.
  EXPECT_EQ(missing_folder.error(), "Could not save the video: No such file or directory");
  // Only into a regular file: a pipe is never waited on, and a device never "saved" into.
  const fs::path pipe = t.dir / "pipe.mp4", device = t.dir / "null.mp4";
  // A pipe and a link to /dev/null are both refused by name as not regular files.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  fs::create_symlink("/dev/null", device);
  for (const fs::path& odd : {pipe, device})
    EXPECT_EQ(t.call("render_save_as", {{"projectId", id}, {"destination", odd.string()}}).error(),
              "Could not save the video: " + odd.string() + " is not a regular file.");

  // render_reveal hands the recorded path to the shell, which records it. A shell error is passed
  // back word for word.
  EXPECT_EQ(t.call("render_reveal", {{"projectId", id}}), Reply(ojson(nullptr)));
  ASSERT_EQ(t.shell.revealed().size(), 1u);
  EXPECT_EQ(t.shell.revealed()[0], fs::path(rendered));
  t.shell.reveal_error = "The file manager could not be opened.";
  EXPECT_EQ(t.call("render_reveal", {{"projectId", id}}).error(), "The file manager could not be opened.");
  t.shell.reveal_error.reset();

  // The file deleted by hand: the copy fails with the system's words.
  fs::remove(rendered);
  EXPECT_EQ(t.call("render_save_as", {{"projectId", id}, {"destination", dest.string()}}).error(),
            "Could not save the video: No such file or directory");

  // "project.json" is the agent's to edit: a last render pointing elsewhere is not acted on.
  const fs::path secret = t.dir / "secret.txt";
  ASSERT_TRUE(write_file_atomic(secret, "private"));
  ASSERT_TRUE(write_file_atomic(dir(id) / "renders" / "ok.mp4", "x"));
  for (const std::string& elsewhere :
       {secret.string(), (dir(id) / "renders" / ".." / ".." / ".." / ".." / "secret.txt").string(),
        (dir(id) / "index.html").string(), (dir(id) / "renders").string(), std::string("renders/ok.mp4")}) {
    auto m = meta(id);
    m.lastRender = elsewhere;
    ASSERT_TRUE(ProjectStore::write_meta(*t.app->projects.meta_path(id), m));
    const fs::path out = t.dir / "leak.txt";
    EXPECT_EQ(t.call("render_save_as", {{"projectId", id}, {"destination", out.string()}}).error(),
              "Render the video first.")
        << elsewhere;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(t.call("render_reveal", {{"projectId", id}}).error(), "Render the video first.") << elsewhere;
  }
  // A link inside renders that points to the secret file is refused too.
  fs::create_symlink(secret, dir(id) / "renders" / "link.mp4");
  auto m = meta(id);
  m.lastRender = (dir(id) / "renders" / "link.mp4").string();
  ASSERT_TRUE(ProjectStore::write_meta(*t.app->projects.meta_path(id), m));
  EXPECT_EQ(t.call("render_save_as", {{"projectId", id}, {"destination", (t.dir / "l.txt").string()}}).error(),
            "Render the video first.");
  // There is still only one reveal, so none of the refused calls reached the shell.
  EXPECT_EQ(t.shell.revealed().size(), 1u);
}

}  // namespace
}  // namespace zt
