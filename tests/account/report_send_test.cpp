// report_send against a stand-in report endpoint on 127.0.0.1, with stand-in agents on PATH.
#include <gtest/gtest.h>

#include <httplib.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "account/report.hpp"
#include "app/app.hpp"
#include "render/engine.hpp"
#include "support/fake_service.hpp"
#include "support/fakes.hpp"
#include "util/fs.hpp"

namespace zt {
namespace {

namespace fs = std::filesystem;

// The expected JSON fixes the key order byte for byte. "os" is "Linux" here and in the next check,
// though no ReportFacts field sets it.
TEST(ReportBody, KeysInOrderAbsentOnesLeftOut) {
  ReportArgs args{.error = "boom", .context = "rendering", .agent = "Claude Code", .locale = "es", .timezone = "Europe/Madrid"};
  ReportFacts facts{.app_version = "5.0.6", .os_version = "Linux 6.1.0-18-amd64", .arch = "x86_64",
                    .claude = "2.0.1 (Claude Code)", .codex = "codex-cli 0.46.0", .engine = "0.9.84"};
  // agentVersions puts the display name before each agent's version line, joined by a newline,
  // with the first agent's line first.
  EXPECT_EQ(to_compact(build_problem_report(args, facts)),
            R"x({"error":"boom","context":"rendering","appVersion":"5.0.6","os":"Linux","osVersion":"Linux 6.1.0-18-amd64",)x"
            R"x("arch":"x86_64","agent":"Claude Code","agentVersions":"Claude Code 2.0.1 (Claude Code)\nChatGPT codex-cli 0.46.0",)x"
            R"x("engine":"0.9.84","locale":"es","timezone":"Europe/Madrid"})x");

  // With only app_version and arch, every optional key is left out, but "error" stays even when it
  // is empty.
  EXPECT_EQ(to_compact(build_problem_report(ReportArgs{.error = ""}, ReportFacts{.app_version = "5.0.6", .arch = "x86_64"})),
            R"({"error":"","appVersion":"5.0.6","os":"Linux","arch":"x86_64"})");
  // With only the second agent's version known, the text is that single line. With neither,
  // nullopt comes back and the key is dropped.
  EXPECT_EQ(agent_versions_text(std::nullopt, "codex-cli 0.46.0"), "ChatGPT codex-cli 0.46.0");
  EXPECT_EQ(agent_versions_text(std::nullopt, std::nullopt), std::nullopt);

  // The error is cut at 4000 characters, never inside one.
  std::string long_error(5000, 'e');
  // 5000 one-byte characters come back as their first 4000.
  EXPECT_EQ(build_problem_report(ReportArgs{.error = long_error}, {})["error"], std::string(4000, 'e'));
  std::string wide;
  for (int i = 0; i < 4000; ++i) wide += "\xE2\x82\xAC";  // 4000 euro signs, 12000 bytes
  // 4000 three-byte characters pass whole, so the limit counts characters, not bytes. One more
  // character makes 4001, and only that last one is cut.
  EXPECT_EQ(build_problem_report(ReportArgs{.error = wide}, {})["error"], wide);
  EXPECT_EQ(build_problem_report(ReportArgs{.error = wide + "x"}, {})["error"], wide);
}

// A code with a reason phrase gets it after the number. One without, such as 299, gets "<unknown
// status code>" instead.
TEST(ReportBody, StatusTexts) {
  EXPECT_EQ(http_status_text(404), "404 Not Found");
  EXPECT_EQ(http_status_text(500), "500 Internal Server Error");
  EXPECT_EQ(http_status_text(299), "299 <unknown status code>");
}

// The report endpoint: records each request and answers with the status the test sets.
class ReportService {
 public:
  // The handler is registered before binding. bind_to_any_port picks a free loopback port kept in
  // port_ for root(). Listening then runs on thread_, so the port is known before any request is
  // sent.
  ReportService() {
    server_.Post("/api/report", [this](const httplib::Request& req, httplib::Response& res) {
      // The handler runs on server threads. mutex_ guards the recorded vectors and the status and
      // delay that answer() sets from the test thread.
      std::lock_guard lock(mutex_);
      bodies_.push_back(req.body);
      content_types_.push_back(req.get_header_value("Content-Type"));
      // The request is recorded before the delay, so a client that gives up still counts. The
      // sleep holds the lock, so bodies() and answer() wait until it ends.
      if (delay_.count()) std::this_thread::sleep_for(delay_);
      res.status = status_;
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  // stop() must come before join(), since listen_after_bind blocks until the server is stopped.
  ~ReportService() {
    server_.stop();
    thread_.join();
  }
  std::string root() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Status and delay apply to every request after this call. A zero delay skips the sleep.
  void answer(int status, std::chrono::milliseconds delay = {}) {
    std::lock_guard lock(mutex_);
    status_ = status;
    delay_ = delay;
  }
  // Returns a copy taken under the lock, so the test never reads a vector the handler is appending
  // to.
  std::vector<std::string> bodies() const { std::lock_guard lock(mutex_); return bodies_; }
  std::vector<std::string> content_types() const { std::lock_guard lock(mutex_); return content_types_; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  // mutable so the const getters can lock it.
  mutable std::mutex mutex_;
  int status_ = 200;
  std::chrono::milliseconds delay_{0};
  std::vector<std::string> bodies_;
  std::vector<std::string> content_types_;
};

class ReportSend : public ::testing::Test {
 protected:
  test::EnvRestore env_{"PATH", "HOME", "NVM_DIR", "ZENTROPE_API_URL"};

  // HOME moves under the test folder and NVM_DIR is unset. PATH becomes bin_ alone, so only what
  // the test writes there can be found.
  void SetUp() override {
    setenv("HOME", (t.dir / "home").c_str(), 1);
    unsetenv("NVM_DIR");
    fs::create_directories(bin_);
    // Only the stand-in agents and `uname`; no Node.js, so no engine check runs.
    fs::create_symlink("/usr/bin/uname", bin_ / "uname");
    setenv("PATH", bin_.c_str(), 1);
    // report_send posts to the app's site_root, so this points every report at service.
    t.app->site_root = service.root();
  }
  // Writes a shell script into bin_, which SetUp made the whole PATH, so report_send finds it by
  // name.
  void program(const std::string& name, const std::string& body) { test::write_script(bin_ / name, "#!/bin/sh\n" + body + "\n"); }

  ReportService service;
  test::TestApp t;
  // bin_ must stay declared after t, since members initialise in declaration order and its
  // initializer reads t.dir.
  fs::path bin_ = t.dir / "bin";
};

// Only the codex script exists, so agentVersions holds that one line.
TEST_F(ReportSend, PostsTheReportWithTheSystemFacts) {
  program("codex", "echo codex-cli 0.46.0");
  // A stand-in engine is installed; with no Node.js its browser is not checked, but its version is sent.
  const fs::path engine = engine_dir(t.data());
  fs::create_directories(engine_script(engine).parent_path());
  ASSERT_TRUE(write_file_atomic(engine / "node_modules" / "hyperframes" / "package.json", R"({"version":"0.9.84"})"));
  ASSERT_TRUE(write_file_atomic(engine_script(engine), ""));
  setenv("ZENTROPE_API_URL", "http://127.0.0.1:9/elsewhere", 1);  // never moves the report

  // A null context is treated as absent: the body below has no "context" key.
  auto reply = t.call("report_send", {{"error", "Render failed"}, {"context", nullptr}, {"agent", "ChatGPT"},
                                      {"locale", "en"}, {"timezone", "UTC"}});
  // A sent report answers with JSON null.
  EXPECT_EQ(reply, Reply(ojson(nullptr)));
  auto bodies = service.bodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(service.content_types()[0], "application/json");
  auto body = json::parse(bodies[0]);
  // osVersion is checked against the real uname -sr output, through the symlink SetUp placed on
  // PATH.
  const std::string uname = *command_output("uname", {"-sr"});
  EXPECT_EQ(bodies[0], R"({"error":"Render failed","appVersion":"5.0.6","os":"Linux","osVersion":")" + uname +
                           R"(","arch":"x86_64","agent":"ChatGPT","agentVersions":"ChatGPT codex-cli 0.46.0",)"
                           R"("engine":"0.9.84","locale":"en","timezone":"UTC"})");
}

// A 201 counts as accepted like 200. 404 and 599 both fail, with the status text in the sentence.
TEST_F(ReportSend, ServiceAnswersDecideTheReply) {
  service.answer(201);
  EXPECT_EQ(t.call("report_send", {{"error", "x"}}), Reply(ojson(nullptr)));
  service.answer(404);
  EXPECT_EQ(t.call("report_send", {{"error", "x"}}).error(), "The report was not accepted (404 Not Found).");
  service.answer(599);
  EXPECT_EQ(t.call("report_send", {{"error", "x"}}).error(), "The report was not accepted (599 <unknown status code>).");

  // No answer in time, and nobody listening: the same sentence naming the built-in host.
  service.answer(200, std::chrono::milliseconds(1500));
  // Calls send_report directly with a 200 ms limit against a 1500 ms delay. A timeout gives the
  // same sentence as a refused connection.
  auto slow = send_report(t.app->data_dir, t.app->site_root, ReportArgs{.error = "x"}, ReportOptions{.timeout = std::chrono::milliseconds(200)});
  EXPECT_EQ(slow.error(), "Could not reach zentrope.app. Check your internet connection.");
  // Port 9 on loopback, where the test expects nothing to listen.
  t.app->site_root = "http://127.0.0.1:9";
  EXPECT_EQ(t.call("report_send", {{"error", "x"}}).error(), "Could not reach zentrope.app. Check your internet connection.");

  EXPECT_FALSE(t.call("report_send", {{"context", "no error key"}}));
  EXPECT_FALSE(t.call("report_send", {{"error", 42}}));
  // Four recorded requests: 201, 404, 599 and the slow one, which was recorded before its delay.
  // Port 9 never reached service, and the missing and non-string errors were refused before
  // sending.
  EXPECT_EQ(service.bodies().size(), 4u);  // refused calls sent nothing
}

// The answer is judged by its status alone: a body that stalls after it changes nothing, within
// a time limit far shorter than the stall.
TEST_F(ReportSend, AStalledBodyIsNeverWaitedFor) {
  test::FakeService stalling;
  t.app->site_root = stalling.base_url();
  // Five seconds, while stall_body holds the 4096-byte body back, so passing here shows the status
  // alone decided.
  const ReportOptions options{.timeout = std::chrono::milliseconds(5000)};
  struct Case { int status; std::optional<std::string> error; };
  for (const Case& c : {Case{200, std::nullopt}, Case{202, std::nullopt},
                        Case{500, "The report was not accepted (500 Internal Server Error)."}}) {
    SCOPED_TRACE(c.status);
    stalling.route("POST", "/api/report",
                   test::FakeRoute{.status = c.status, .body = std::string(4096, 'x'), .stall_body = true});
    auto sent = send_report(t.app->data_dir, t.app->site_root, ReportArgs{.error = "x"}, options);
    if (c.error) EXPECT_EQ(sent.error(), *c.error);
    else EXPECT_TRUE(sent) << sent.error();
  }
  // Each of the three cases posted exactly once.
  EXPECT_EQ(stalling.requests("POST", "/api/report").size(), 3u);
  stalling.release();
}

}  // namespace
}  // namespace zt
