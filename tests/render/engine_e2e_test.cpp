// The real engine end to end: installed once per build folder by deps_install_engine itself
// (from the npm registry), run by Node.js 22 with Debian's Chromium and FFmpeg.
// These tests are slow (tens of seconds each); filter them with EngineSlow*.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#include "app/app.hpp"
#include "app/setup.hpp"
#include "render/deps.hpp"
#include "render/engine.hpp"
#include "render/render.hpp"
#include "support/fakes.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"

namespace zt {
namespace {

namespace fs = std::filesystem;
using test::RecordingPort;

// This folder is shared by every EngineSlow test and every test process of this build tree.
// Nothing here removes it, so a later run finds the engine already installed and skips the
// download.
const fs::path kSharedData = fs::path(ZT_SOURCE_DIR) / "build" / "dev" / "test-engine";
const fs::path kFixtures = fs::path(ZT_SOURCE_DIR) / "tests" / "fixtures" / "render";

// The node folder is put first on PATH only when it is not already there, so SetUp running before
// each test does not keep growing PATH. The browser variable is set with overwrite 0, so a value
// already in the environment is kept.
void prepare_environment() {
  const std::string node_bin = ZT_NODE_BIN;
  const char* path = std::getenv("PATH");
  std::string current = path ? path : "";
  if (!current.starts_with(node_bin + ":")) setenv("PATH", (node_bin + ":" + current).c_str(), 1);
  // No browser download here: the engine uses Debian's Chromium.
  setenv("HYPERFRAMES_BROWSER_PATH", "/usr/bin/chromium", 0);
}

// Installs the engine into the shared data folder unless a previous test already did; the
// lock keeps parallel test processes from installing at the same time.
void ensure_shared_engine() {
  // Creating the data folder also creates its parent, where the ".lock" file beside it lives.
  fs::create_directories(kSharedData);
  const int fd = ::open((kSharedData.string() + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  // LOCK_EX waits for any other test process that holds the lock. The version is read only after
  // the lock is taken, so the first process installs and the others then find the version and
  // skip.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  // A different version already in place is reinstalled, not just a missing one.
  if (engine_version(engine_dir(kSharedData)) != std::string(ENGINE_VERSION)) {
    test::FakeShell shell;
    auto app = setup_app(kSharedData, shell);
    auto port = std::make_shared<RecordingPort>();
    // The install goes through the same dispatch path the app uses and streams its events to the
    // port. The fifteen-minute wait leaves room for the download from the npm registry.
    ASSERT_TRUE(dispatch(*app, command_table(), "deps_install_engine", {{"onEvent", test::channel_ref()}}, port));
    EXPECT_EQ(port->wait(std::chrono::minutes(15)), Reply(ojson(nullptr)));
    auto messages = port->messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), ojson({{"type", "step"}, {"label", "Installing the video engine"}}));
    EXPECT_EQ(messages.back(), ojson({{"type", "done"}})) << to_compact(ojson(messages));
    // The install must announce exactly two steps in all, the first labelled as checked above, and
    // must end with "done".
    int steps = 0;
    for (const auto& m : messages) steps += m["type"] == "step";
    EXPECT_EQ(steps, 2);
  }
  ::flock(fd, LOCK_UN);
  ::close(fd);
  // The version is checked again after unlocking, so a failed install stops SetUp instead of
  // letting each test fail in its own way.
  ASSERT_EQ(engine_version(engine_dir(kSharedData)), std::string(ENGINE_VERSION));
}

// Processes whose command line carries `needle` (the browsers this test's engine started).
std::vector<std::string> processes_with(const std::string& needle) {
  std::vector<std::string> found;
  std::error_code ec;
  // The error_code overload turns an unreadable /proc into an empty list rather than an exception.
  // Entries that are not processes, and processes that exit meanwhile, give an empty cmdline and
  // never match.
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string cmdline((std::istreambuf_iterator<char>(in)), {});
    // cmdline separates arguments with NUL bytes, so the needle matches only within one argument.
    // "--hyperframes-owner=<owner>" is a single argument.
    if (cmdline.find(needle) != std::string::npos) found.push_back(entry.path().filename().string());
  }
  return found;
}

// Every test gets its own TestApp, whose data folder receives a symlink to the shared engine, so
// no test installs it again.
class EngineSlow : public ::testing::Test {
 protected:
  void SetUp() override {
    prepare_environment();
    ensure_shared_engine();
    // An ASSERT that fails inside ensure_shared_engine returns only from that helper. SetUp
    // therefore checks for it here and stops before linking to an engine that is not there.
    if (HasFatalFailure()) return;
    fs::create_symlink(engine_dir(kSharedData), engine_dir(t.data()));
    // Tags every browser this test's engine starts, so the test can look for leftovers.
    std::random_device rd;
    // Two draws from random_device make the tag unlikely to repeat between tests or processes. It
    // is overwritten for each test, so processes_with finds only this test's browsers.
    owner_ = "zt-test-" + std::to_string(rd()) + std::to_string(rd());
    setenv("HYPERFRAMES_OWNER", owner_.c_str(), 1);
  }
  // The tag is unset so it does not reach renders started by later tests in this process.
  void TearDown() override { unsetenv("HYPERFRAMES_OWNER"); }

  std::string project(const std::string& fixture, const std::string& title) {
    auto meta = t.app->projects.create_project(title, "claude");
    EXPECT_TRUE(meta);
    // The fixture's index.html is copied into the new project's folder as the composition to
    // render.
    fs::copy_file(kFixtures / fixture / "index.html", t.app->projects.root() / meta->id / "index.html");
    return meta->id;
  }
  std::shared_ptr<RecordingPort> render(const std::string& id) {
    return t.start("render_start", {{"projectId", id}, {"onEvent", test::channel_ref()}});
  }

  test::TestApp t;
  std::string owner_;
};

TEST_F(EngineSlow, StatusSeesTheInstalledEngineAndItsBrowser) {
  // Status runs against the real install. The FFmpeg version depends on the machine, so only its
  // presence is checked.
  auto status = t.call("deps_status");
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["engine"], ENGINE_VERSION);
  EXPECT_EQ((*status)["engineExpected"], ENGINE_VERSION);
  EXPECT_EQ((*status)["nodeOk"], true);
  EXPECT_EQ((*status)["chrome"], true);
  EXPECT_NE((*status)["ffmpeg"], nullptr);
}

TEST_F(EngineSlow, RendersTheFixtureToAnMp4) {
  // Draft quality keeps the render short. This fixture is expected to come out at 320 by 180
  // pixels and about 2 seconds long.
  ASSERT_TRUE(t.app->settings.set(Settings{.renderQuality = "draft"}));
  const std::string id = project("moving-title", "Moving Title");
  auto port = render(id);
  ASSERT_EQ(port->wait(std::chrono::minutes(15)), Reply(ojson(nullptr)));
  auto messages = port->messages();
  ASSERT_FALSE(messages.empty());
  ASSERT_EQ(messages.back()["type"], "done") << to_compact(ojson(messages));
  bool drew_frames = false;
  // Every message except the last must be progress with a percent between 0 and 100, and at least
  // one must report drawing frames.
  for (size_t i = 0; i + 1 < messages.size(); ++i) {
    EXPECT_EQ(messages[i]["type"], "progress");
    EXPECT_GE(messages[i]["percent"].get<double>(), 0);
    EXPECT_LE(messages[i]["percent"].get<double>(), 100);
    drew_frames |= messages[i]["label"] == "Drawing frames";
  }
  EXPECT_TRUE(drew_frames);

  const std::string path = messages.back()["path"];
  auto meta = ProjectStore::read_meta(*t.app->projects.meta_path(id));
  // lastRender must hold exactly the path the done message carried. The file name starts with the
  // project title in lower case, joined by hyphens.
  EXPECT_EQ(meta->lastRender, path);
  EXPECT_TRUE(fs::path(path).filename().string().starts_with("moving-title-"));
  // ffprobe prints the first video stream's size and the container's duration as JSON. The
  // duration arrives as a string, hence the stod.
  auto probe = command_output("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                          "stream=width,height:format=duration", "-of", "json", path});
  ASSERT_TRUE(probe);
  auto info = json::parse(*probe);
  EXPECT_EQ(info["streams"][0]["width"], 320);
  EXPECT_EQ(info["streams"][0]["height"], 180);
  EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), 2.0, 0.15);
  // Only the video is left in the renders folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path).parent_path()), fs::directory_iterator()), 1);
}

TEST_F(EngineSlow, CancelLeavesNoFileNoWorkFolderAndNoBrowser) {
  const std::string id = project("long-moving", "Long Moving");
  auto port = render(id);
  // Stop once frames are being drawn, when the engine's browser is running.
  for (int i = 0; i < 90000 && !port->replied(); ++i) {
    bool drawing = false;
    for (const auto& m : port->messages()) drawing |= m["label"] == "Drawing frames";
    if (drawing) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A reply here means the render ended before it could be cancelled, which would leave nothing to
  // test.
  ASSERT_FALSE(port->replied()) << to_compact(ojson(port->messages()));
  // The browser must be seen running before the cancel, or its absence afterwards would prove
  // nothing.
  EXPECT_FALSE(processes_with("--hyperframes-owner=" + owner_).empty());
  EXPECT_EQ(t.call("render_cancel", {{"projectId", id}}), Reply(ojson(true)));
  // render_start still replies null after a cancel; the cancel shows up only as its last message.
  ASSERT_EQ(port->wait(std::chrono::minutes(10)), Reply(ojson(nullptr)));
  EXPECT_EQ(port->messages().back(), ojson({{"type", "cancelled"}}));

  // The renders folder must end up empty, with no partial video and no leftover folder of the
  // engine.
  const fs::path renders = t.app->projects.root() / id / "renders";
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(renders)) left.push_back(e.path().filename().string());
  EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
  EXPECT_TRUE(processes_with("--hyperframes-owner=" + owner_).empty());
  auto meta = ProjectStore::read_meta(*t.app->projects.meta_path(id));
  EXPECT_FALSE(meta->lastRender);
}

TEST_F(EngineSlow, ABrokenCompositionFailsWithItsLastLines) {
  // The no-timeline fixture makes the engine fail. The message must not be the fallback sentence,
  // must have at most six lines, and must have progress markers and trace lines filtered out. The
  // browser must be gone afterwards.
  const std::string id = project("no-timeline", "Broken");
  auto port = render(id);
  ASSERT_EQ(port->wait(std::chrono::minutes(15)), Reply(ojson(nullptr)));
  auto messages = port->messages();
  ASSERT_FALSE(messages.empty());
  ASSERT_EQ(messages.back()["type"], "failed");
  const std::string message = messages.back()["message"];
  EXPECT_NE(message, "The render stopped without saying why.");
  EXPECT_LE(std::count(message.begin(), message.end(), '\n'), 5) << message;
  EXPECT_EQ(message.find("@hf-progress"), std::string::npos);
  EXPECT_EQ(message.find("[Render:trace]"), std::string::npos);
  EXPECT_TRUE(processes_with("--hyperframes-owner=" + owner_).empty());
}

}  // namespace
}  // namespace zt
