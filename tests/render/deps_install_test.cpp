// deps_install_engine with stand-in npm programs, and with the real npm against a stand-in
// registry on 127.0.0.1 that fails or never answers.
#include <gtest/gtest.h>

#include <httplib.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "app/app.hpp"
#include "render/deps.hpp"
#include "render/engine.hpp"
#include "support/fakes.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace zt {
namespace {

namespace fs = std::filesystem;
using test::RecordingPort;

class InstallEngine : public ::testing::Test {
 protected:
  // Lists every variable a test here sets or unsets, including the npm_config ones that only the
  // real-npm tests change.
  test::EnvRestore env_{"PATH", "HOME", "NVM_DIR", "npm_config_registry", "npm_config_cache", "npm_config_fetch_retries"};

  void SetUp() override {
    fs::create_directories(bin_);
    // HOME goes into the test folder and NVM_DIR is removed, so the outcome rests only on what the
    // test sets up.
    setenv("HOME", (t.dir / "home").c_str(), 1);
    unsetenv("NVM_DIR");
    // The stand-ins, Node.js and the few tools the scripts use; the real npm only where a test
    // puts it back.
    const fs::path tools = t.dir / "tools";
    fs::create_directories(tools);
    // mkdir and cp are the only commands the script from npm_installing runs besides echo.
    for (const char* tool : {"mkdir", "cp"}) fs::create_symlink(fs::path("/usr/bin") / tool, tools / tool);
    setenv("PATH", (bin_.string() + ":" ZT_NODE_BIN ":" + tools.string()).c_str(), 1);
  }

  // A stand-in npm: a shell script run in the engine folder.
  void npm(const std::string& body) { test::write_script(bin_ / "npm", "#!/bin/sh\n" + body + "\n"); }
  // The body of a stand-in npm that "installs" an engine whose browser set-up runs `ensure_js`.
  std::string npm_installing(const std::string& ensure_js) {
    const fs::path script = engine_script(engine_dir(t.data()));
    test::write_script(t.dir / "ensure.mjs", ensure_js);
    return "echo \"$PWD $*\" > ../npm-call\necho added 1 package\nmkdir -p " + script.parent_path().string() +
           "\ncp " + (t.dir / "ensure.mjs").string() + " " + script.string() + "\n";
  }

  // Keeps the reply in reply_ and returns the port, so the test can read both the reply and the
  // channel messages.
  std::shared_ptr<RecordingPort> install() {
    auto port = std::make_shared<RecordingPort>();
    reply_ = t.call("deps_install_engine", {{"onEvent", test::channel_ref()}}, port);
    return port;
  }
  // Reduces messages to their "type" members, so a test can compare just the order of steps, lines
  // and endings.
  static std::vector<std::string> types(const std::vector<ojson>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(m["type"]);
    return out;
  }

  test::TestApp t;
  fs::path bin_ = t.dir / "bin";
  Reply reply_;
};

// The seven log entries are: step, npm's line, step, one line each from ensure.mjs's stdout and
// stderr, done, and last the reply itself, null on success.
TEST_F(InstallEngine, BothStepsSucceed) {
  npm(npm_installing("console.log('Looking for an existing browser...');\nconsole.error('Browser found');\n"));
  auto port = install();
  EXPECT_EQ(reply_, Reply(ojson(nullptr)));
  auto log = port->log();
  ASSERT_EQ(log.size(), 7u) << to_compact(ojson(log));
  EXPECT_EQ(log[0], ojson({{"type", "step"}, {"label", "Installing the video engine"}}));
  EXPECT_EQ(log[1], ojson({{"type", "line"}, {"text", "added 1 package"}}));
  EXPECT_EQ(log[2], ojson({{"type", "step"}, {"label", "Downloading the renderer"}}));
  EXPECT_EQ(log[3]["type"], "line");
  EXPECT_EQ(log[4]["type"], "line");
  EXPECT_EQ(log[5], ojson({{"type", "done"}}));
  EXPECT_EQ(log[6], ojson({{"reply", nullptr}}));

  const fs::path engine = engine_dir(t.data());
  EXPECT_EQ(*read_file(engine / "package.json"), R"({ "name": "zentrope-engine", "private": true })");
  // npm ran in the engine folder with the pinned version and the exact-save flags.
  EXPECT_EQ(*read_file(t.data() / "npm-call"),
            engine.string() + " install hyperframes@0.9.84 --no-audit --no-fund --save-exact\n");
  // Once the installation has ended, the job key is released.
  EXPECT_FALSE(t.app->jobs.is_running("install:engine"));
}

// A page that went away cannot take the progress: the installation still runs both steps and
// leaves its engine.
TEST_F(InstallEngine, FailedSendsNeverStopTheInstallation) {
  npm(npm_installing("console.log('Browser found');\n"));
  auto port = std::make_shared<RecordingPort>();
  port->fail_sends();
  // Every send fails, yet the reply is still null rather than an error.
  EXPECT_EQ(t.call("deps_install_engine", {{"onEvent", test::channel_ref()}}, port), Reply(ojson(nullptr)));
  EXPECT_GE(port->failed_sends(), 4);  // both steps, their lines and the final message
  const fs::path engine = engine_dir(t.data());
  EXPECT_TRUE(fs::exists(engine_script(engine)));
  EXPECT_EQ(*read_file(engine / "package.json"), R"({ "name": "zentrope-engine", "private": true })");
  EXPECT_FALSE(t.app->jobs.is_running("install:engine"));
}

// With no output, the failure message is the heading plus a newline. No second step starts after
// the first one fails.
TEST_F(InstallEngine, FailedStepsReportTheirOwnLastEightLines) {
  // Nothing printed.
  npm("exit 1");
  auto port = install();
  EXPECT_EQ(reply_, Reply(ojson(nullptr)));
  EXPECT_EQ(port->messages().back(), ojson({{"type", "failed"}, {"message", "Installing the video engine failed:\n"}}));
  EXPECT_EQ(types(port->messages()), (std::vector<std::string>{"step", "failed"}));

  // Twenty lines: all sent, the last eight kept, untrimmed.
  npm("i=1; while [ $i -le 20 ]; do echo \" npm ERR! $i\"; i=$((i+1)); done; exit 1");
  port = install();
  auto messages = port->messages();
  ASSERT_EQ(messages.size(), 22u);
  std::string expected = "Installing the video engine failed:";
  for (int i = 13; i <= 20; ++i) expected += "\n npm ERR! " + std::to_string(i);
  EXPECT_EQ(messages.back()["message"], expected);

  // The second step starts with an empty buffer.
  npm(npm_installing("for (let i = 1; i <= 3; i++) console.log('browser ' + i);\nprocess.exit(2);\n"));
  port = install();
  // The second step's lines come from node's stdout and appear as they are printed.
  EXPECT_EQ(types(port->messages()), (std::vector<std::string>{"step", "line", "step", "line", "line", "line", "failed"}));
  EXPECT_EQ(port->messages().back()["message"], "Downloading the renderer failed:\nbrowser 1\nbrowser 2\nbrowser 3");
}

// npm fails here. An existing package.json, and even a directory at that path, is neither replaced
// nor removed by the preparation.
TEST_F(InstallEngine, ExistingManifestIsLeftAlone) {
  npm("exit 1");
  const fs::path manifest = engine_dir(t.data()) / "package.json";
  fs::create_directories(manifest.parent_path());
  ASSERT_TRUE(write_file_atomic(manifest, R"({"name":"mine"})"));
  install();
  EXPECT_EQ(*read_file(manifest), R"({"name":"mine"})");
  fs::remove(manifest);
  fs::create_directory(manifest);
  install();
  EXPECT_TRUE(fs::is_directory(manifest));
}

// Preparation failures, unlike step failures, come back as the reply's error, and no message goes
// to the channel.
TEST_F(InstallEngine, PreparationFailuresAreTheReplyAndSendNothing) {
  npm("exit 0");
  ASSERT_TRUE(write_file_atomic(t.data() / "engine", "a file where the folder belongs"));
  auto port = install();
  ASSERT_FALSE(reply_);
  EXPECT_EQ(reply_.error(), "Could not create " + (t.data() / "engine").string() + ": Not a directory");
  EXPECT_TRUE(port->messages().empty());
}

// SetUp leaves bin_ empty, so no npm is on PATH for the first install.
TEST_F(InstallEngine, StartFailuresBusyKeyAndGarbageEndAsFailed) {
  // npm found nowhere.
  auto port = install();
  EXPECT_EQ(reply_, Reply(ojson(nullptr)));
  EXPECT_EQ(port->messages().back()["message"],
            "Installing the video engine could not start. Is Node.js installed? (Could not start the process: No such "
            "file or directory)");
  // Another installation holds the key.
  npm("exit 0");
  // Holding the key makes the next install report the busy sentence inside the same "could not
  // start" message.
  auto held = t.app->jobs.try_register("install:engine");
  ASSERT_TRUE(held);
  port = install();
  EXPECT_EQ(port->messages().back()["message"],
            "Installing the video engine could not start. Is Node.js installed? (This project is already busy. Wait for "
            "it to finish or stop it.)");
  // The key is given back so the third install can run.
  t.app->jobs.unregister(*held);
  // Output that is not text.
  npm("printf 'ok line\\n\\377\\376 broken\\n'; echo 'npm ERR! real cause' >&2; exit 1");
  port = install();
  const std::string message = port->messages().back()["message"];
  EXPECT_TRUE(is_valid_utf8(message));
  EXPECT_NE(message.find("npm ERR! real cause"), std::string::npos) << message;
  for (const auto& m : port->messages()) {
    if (m["type"] == "line") EXPECT_TRUE(is_valid_utf8(m["text"].get<std::string>()));
  }
}

// A stand-in npm registry: every request fails, or is held until the test ends.
class Registry {
 public:
  // Each GET is counted. With hang set, it then blocks until the destructor sets closing_, and
  // only then answers 500 with a JSON error body. bind_to_any_port picks a free local port, and
  // listening runs on a thread of its own.
  explicit Registry(bool hang) {
    server_.Get(".*", [this, hang](const httplib::Request&, httplib::Response& res) {
      ++requests_;
      if (hang) {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return closing_; });
      }
      res.status = 500;
      res.set_content("{\"error\":\"registry is down\"}", "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  // Releases any handler held on cv_ before stopping the server and joining its thread, so a
  // request still waiting can return.
  ~Registry() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    cv_.notify_all();
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  int requests() const { return requests_; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool closing_ = false;
  // Atomic because handler threads increment it while the test thread reads it.
  std::atomic<int> requests_{0};
};

void use_real_npm() { setenv("PATH", ZT_NODE_BIN ":/usr/bin:/bin", 1); }

TEST_F(InstallEngine, RealNpmAgainstAFailingRegistryFails) {
  use_real_npm();
  Registry registry(/*hang=*/false);
  setenv("npm_config_registry", registry.url().c_str(), 1);
  setenv("npm_config_cache", (t.dir / "npm-cache").c_str(), 1);
  // With no fetch retries, npm gives up after the first 500. The cache in the test folder keeps it
  // from answering from the user's cache.
  setenv("npm_config_fetch_retries", "0", 1);
  auto port = install();
  EXPECT_EQ(reply_, Reply(ojson(nullptr)));
  const auto messages = port->messages();
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages.back()["type"], "failed");
  const std::string message = messages.back()["message"];
  EXPECT_TRUE(message.starts_with("Installing the video engine failed:\n")) << message;
  // npm's error output, kept in the message, names the 500 status.
  EXPECT_NE(message.find("500"), std::string::npos) << message;
  EXPECT_GE(registry.requests(), 1);
}

// t.start returns at once. The loop then waits up to 3000 × 10 ms = 30 s for npm's first request,
// so the cancel lands while the step is held by the registry.
TEST_F(InstallEngine, CancelStopsAStepThatNeverEnds) {
  use_real_npm();
  Registry registry(/*hang=*/true);
  setenv("npm_config_registry", registry.url().c_str(), 1);
  setenv("npm_config_cache", (t.dir / "npm-cache").c_str(), 1);
  auto port = t.start("deps_install_engine", {{"onEvent", test::channel_ref()}});
  for (int i = 0; i < 3000 && registry.requests() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GE(registry.requests(), 1);
  EXPECT_TRUE(t.app->jobs.cancel("install:engine"));
  // A cancelled install still replies null and reports the stop as its "failed" message.
  EXPECT_EQ(port->wait(), Reply(ojson(nullptr)));
  EXPECT_EQ(port->messages().back(), ojson({{"type", "failed"}, {"message", "Installing the video engine was stopped."}}));
  // The job is gone once the installation ends, so a second cancel finds nothing.
  EXPECT_FALSE(t.app->jobs.cancel("install:engine"));
}

}  // namespace
}  // namespace zt
