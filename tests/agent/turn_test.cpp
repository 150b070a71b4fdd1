// Chat turns against fake `claude` and `codex` programs that the tests write: they replay
// JSON-lines fixtures, record what they were given, write into the project and can hang
// (with a child of their own) until the turn is stopped.
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "agent/tools.hpp"
#include "agent/turn.hpp"
#include "app/shutdown.hpp"
#include "projects/authoring_guide.hpp"
#include "support/fakes.hpp"
#include "util/fs.hpp"

namespace zt {
namespace {

namespace fs = std::filesystem;
using test::RecordingPort;

const fs::path kFixtures = fs::path(ZT_SOURCE_DIR) / "tests/fixtures/agent";
const std::string kKey = "zt_" + std::string(43, 'k');

bool process_gone(pid_t pid) {
  for (int i = 0; i < 3000; ++i) {
    if (::kill(pid, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), {});
    auto close = content.rfind(')');
    if (close != std::string::npos && content.size() > close + 2 && content[close + 2] == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool wait_for_file(const fs::path& path) {
  for (int i = 0; i < 2000 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return fs::exists(path);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class AgentTurn : public ::testing::Test {
 protected:
  test::TestApp t;
  test::TempDir tmp;
  fs::path bin = tmp / "bin";
  fs::path rec = tmp / "rec";
  test::ScopedEnv home{"HOME", (tmp / "home").string()};
  test::ScopedEnv path_env{"PATH", (tmp / "bin").string() + ":/usr/bin:/bin"};
  test::ScopedEnv key{"ZENTROPE_API_KEY", "zt_inherited_secret"};
  test::ScopedEnv url{"ZENTROPE_API_URL", "http://127.0.0.1:9/svc///"};
  std::string id;

  void SetUp() override {
    fs::create_directories(bin);
    fs::create_directories(rec);
    auto meta = t.app->projects.create_project("New video", "claude");
    ASSERT_TRUE(meta) << meta.error();
    id = meta->id;
  }

  // A fake agent: records its call number n, arguments, folder, environment and standard
  // input, then runs `body` (a shell fragment that may use $n, $rec and $fixtures).
  void fake(const std::string& program, const std::string& body) {
    test::write_script(bin / program,
                       "#!/bin/sh\n"
                       "rec='" + rec.string() + "'\n"
                       "fixtures='" + kFixtures.string() + "'\n"
                       "n=$(cat \"$rec/count\" 2>/dev/null || echo 0); n=$((n+1)); echo $n > \"$rec/count\"\n"
                       "printf '%s\\n' \"$@\" > \"$rec/args.$n\"\n"
                       "pwd > \"$rec/cwd.$n\"\n"
                       "env > \"$rec/env.$n\"\n"
                       "cat > \"$rec/stdin.$n\"\n" +
                           body + "\n");
  }

  void set_agent(const std::string& agent) {
    ASSERT_TRUE(t.app->projects.update(id, [&](ProjectMeta& m) { m.agent = agent; }));
  }
  void set_session(std::optional<std::string> session) {
    ASSERT_TRUE(t.app->projects.update(id, [&](ProjectMeta& m) { m.sessionId = std::move(session); }));
  }

  ojson send_args(const std::string& prompt, std::vector<std::string> attachments = {}) {
    ojson args = {{"projectId", id}, {"prompt", prompt}, {"onEvent", test::channel_ref()}};
    if (!attachments.empty()) args["attachments"] = attachments;
    return args;
  }
  // Runs one turn through the dispatcher; the port holds its messages.
  Reply send(const std::string& prompt, std::shared_ptr<RecordingPort> port = nullptr,
             std::vector<std::string> attachments = {}) {
    if (!port) port = std::make_shared<RecordingPort>();
    last = port;
    return t.call("agent_send", send_args(prompt, std::move(attachments)), port);
  }
  Reply run_direct(const std::string& prompt, AgentTurnOptions options) {
    last = std::make_shared<RecordingPort>();
    return run_agent({t.app->data_dir, t.app->projects, t.app->settings, t.app->account, t.app->jobs, t.app->feeds}, {id, prompt, {}, last->channel(1)}, options);
  }

  std::vector<ChatEntry> chat() { return t.app->projects.load_chat(id).value(); }
  ProjectMeta meta() { return ProjectStore::read_meta(t.app->projects.meta_path(id).value()).value(); }
  std::string recorded(const std::string& what, int n = 1) {
    return read_file(rec / (what + "." + std::to_string(n))).value_or("<missing>");
  }
  int calls() {
    auto c = read_file(rec / "count");
    return c ? std::stoi(*c) : 0;
  }
  std::map<std::string, std::string> recorded_env(int n = 1) {
    std::map<std::string, std::string> env;
    for (const auto& line : lines_of(recorded("env", n))) {
      auto eq = line.find('=');
      if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return env;
  }
  std::vector<std::string> types() {
    std::vector<std::string> out;
    for (const auto& m : last->messages()) out.push_back(m["type"].get<std::string>());
    return out;
  }
  ojson done() { return last->messages().back(); }

  std::shared_ptr<RecordingPort> last;
};

TEST_F(AgentTurn, ClaudeTurnStoresReplyTitleAndSessionThenResumes) {
  ASSERT_TRUE(t.app->settings.set(Settings{"claude", "opus", "gpt-5", "looks"}));
  fake("claude", "echo '<html>cat</html>' > index.html\necho 'warming up' >&2\ncat \"$fixtures/claude_turn.jsonl\"");

  ASSERT_EQ(send("  make a video about my cat please now \n"), ojson(nullptr));

  const std::vector<ojson> expected = {
      {{"type", "session"}, {"id", "sess-1"}},
      {{"type", "text"}, {"text", "On it."}},
      {{"type", "activity"}, {"label", "Built your video"}},
      {{"type", "filesChanged"}},
      {{"type", "activity"}, {"label", "Made sure it plays well"}},
      {{"type", "text"}, {"text", "Your video about the cat is ready."}},
      {{"type", "done"}, {"error", nullptr}, {"cancelled", false}},
  };
  EXPECT_EQ(last->messages(), expected);
  EXPECT_EQ(to_compact(last->messages().back()), R"({"type":"done","error":null,"cancelled":false})");
  // Every message of the call arrives before its reply.
  EXPECT_EQ(last->log().back(), (ojson{{"reply", nullptr}}));

  auto entries = chat();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].kind, "user");
  EXPECT_EQ(entries[0].text, "make a video about my cat please now");
  EXPECT_EQ(entries[1].kind, "assistant");
  EXPECT_EQ(entries[1].text, "On it.\n\nYour video about the cat is ready.");
  EXPECT_EQ(entries[1].activity, (std::vector<std::string>{"Built your video", "Made sure it plays well"}));
  EXPECT_LE(entries[0].at, entries[1].at);
  EXPECT_EQ(meta().title, "Make a video about my cat\u2026");
  EXPECT_EQ(meta().sessionId, "sess-1");

  // What the agent was given.
  const fs::path dir = t.app->projects.project_dir(id).value();
  EXPECT_EQ(read_file(dir / "index.html").value(), "<html>cat</html>\n");
  EXPECT_EQ(recorded("cwd"), fs::canonical(dir).string() + "\n");
  EXPECT_EQ(recorded("stdin"), "make a video about my cat please now");
  auto args = lines_of(recorded("args"));
  ASSERT_EQ(args.size(), 14u);
  EXPECT_EQ(args[0], "-p");
  EXPECT_EQ(std::vector<std::string>(args.end() - 2, args.end()), (std::vector<std::string>{"--model", "opus"}));
  auto env = recorded_env();
  EXPECT_EQ(env["PATH"], (t.data() / "tools").string() + ":" + (t.data() / "engine/node_modules/.bin").string() + ":" +
                             augmented_path());
  EXPECT_FALSE(env.contains("ZENTROPE_API_KEY"));
  EXPECT_EQ(env["ZENTROPE_API_URL"], "http://127.0.0.1:9/svc");
  EXPECT_EQ(env["ZENTROPE_SFX_DIR"], (t.data() / "sfx").string());
  EXPECT_EQ(env["ZENTROPE_SFX_CUSTOM_DIR"], (t.data() / "sfx-custom").string());
  for (const auto& f : tool_files()) EXPECT_EQ(read_file(t.data() / "tools" / f.name).value(), f.content);
  EXPECT_EQ(read_file(dir / "CLAUDE.md").value(), authoring_guide());
  EXPECT_EQ(read_file(dir / "AGENTS.md").value(), authoring_guide());

  // The next turn resumes the session, keeps the title and restores an edited guide.
  { std::ofstream(dir / "CLAUDE.md", std::ios::trunc) << "edited"; }
  struct stat agents_before {};
  ASSERT_EQ(::stat((dir / "AGENTS.md").c_str(), &agents_before), 0);
  ASSERT_TRUE(t.app->settings.set(Settings{"claude", "", "", "looks"}));
  ASSERT_EQ(send("shorter"), ojson(nullptr));
  auto second = lines_of(recorded("args", 2));
  ASSERT_EQ(second.size(), 14u);
  EXPECT_EQ(std::vector<std::string>(second.end() - 2, second.end()), (std::vector<std::string>{"--resume", "sess-1"}));
  EXPECT_EQ(meta().title, "Make a video about my cat\u2026");
  EXPECT_EQ(read_file(dir / "CLAUDE.md").value(), authoring_guide());
  struct stat agents_after {};
  ASSERT_EQ(::stat((dir / "AGENTS.md").c_str(), &agents_after), 0);
  EXPECT_EQ(agents_after.st_ino, agents_before.st_ino);  // an untouched guide is not rewritten
  EXPECT_EQ(chat().size(), 4u);
}

TEST_F(AgentTurn, OnlyANewVideoTakesItsTitleFromTheFirstPrompt) {
  fake("claude", "true");
  ASSERT_TRUE(t.app->projects.update(id, [](ProjectMeta& m) { m.title = "Cats"; }));
  ASSERT_EQ(send("make a video about dogs"), ojson(nullptr));
  EXPECT_EQ(meta().title, "Cats");
  // Neither text nor activity, no error: no assistant entry and no notice.
  EXPECT_EQ(chat().size(), 1u);
  EXPECT_EQ(last->messages(), (std::vector<ojson>{{{"type", "done"}, {"error", nullptr}, {"cancelled", false}}}));

  // A later turn leaves even the default title alone.
  ASSERT_TRUE(t.app->projects.update(id, [](ProjectMeta& m) { m.title = "New video"; }));
  ASSERT_EQ(send("now about birds"), ojson(nullptr));
  EXPECT_EQ(meta().title, "New video");
}

TEST_F(AgentTurn, CodexTurnWithAccountAndResume) {
  set_agent("codex");
  ASSERT_TRUE(t.app->settings.set(Settings{"codex", "opus", "gpt-5", "looks"}));
  ASSERT_TRUE(t.app->account.store(StoredAccount{kKey, std::nullopt}));
  fake("codex", "cat \"$fixtures/codex_turn.jsonl\"");

  ASSERT_EQ(send("a cat video"), ojson(nullptr));
  EXPECT_EQ(types(), (std::vector<std::string>{"session", "activity", "filesChanged", "activity", "activity",
                                               "filesChanged", "text", "done"}));
  EXPECT_EQ(done(), (ojson{{"type", "done"}, {"error", nullptr}, {"cancelled", false}}));
  auto entries = chat();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].text, "Done: a short cat video.");
  EXPECT_EQ(entries[1].activity,
            (std::vector<std::string>{"Looked through the sound effects", "Updated your video", "Updated your video"}));
  EXPECT_EQ(meta().sessionId, "thread-7");
  EXPECT_EQ(lines_of(recorded("args")),
            (std::vector<std::string>{"exec", "--model", "gpt-5", "--dangerously-bypass-approvals-and-sandbox",
                                      "--skip-git-repo-check", "--json", "-"}));
  EXPECT_EQ(recorded_env()["ZENTROPE_API_KEY"], kKey);

  ASSERT_EQ(send("again"), ojson(nullptr));
  EXPECT_EQ(lines_of(recorded("args", 2)),
            (std::vector<std::string>{"exec", "resume", "thread-7", "--dangerously-bypass-approvals-and-sandbox",
                                      "--skip-git-repo-check", "--json", "-"}));
}

TEST_F(AgentTurn, LostSessionIsRetriedOnceAsANewSession) {
  set_session("old-session");
  fake("claude",
       "if [ $n = 1 ]; then cat \"$fixtures/claude_lost_session.jsonl\"; exit 1; fi\n"
       "cat \"$fixtures/claude_after_retry.jsonl\"");
  ASSERT_EQ(send("hello"), ojson(nullptr));

  EXPECT_EQ(calls(), 2);
  auto first = lines_of(recorded("args", 1));
  EXPECT_EQ(std::vector<std::string>(first.end() - 2, first.end()),
            (std::vector<std::string>{"--resume", "old-session"}));
  EXPECT_EQ(lines_of(recorded("args", 2)).size(), 12u);
  EXPECT_EQ(recorded("stdin", 2), "hello");
  // The page sees both attempts, with a single "done" at the end.
  EXPECT_EQ(types(), (std::vector<std::string>{"error", "session", "text", "done"}));
  EXPECT_EQ(done()["error"], nullptr);
  EXPECT_EQ(meta().sessionId, "sess-new");
  auto entries = chat();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].text, "Starting fresh.");
}

TEST_F(AgentTurn, LostSessionIsNotRetriedTwiceNorWithoutASession) {
  // Both attempts lose the session: the second error is final, and no session remains.
  set_session("old-session");
  fake("claude", "echo 'Error: Session old-session NOT FOUND' >&2; exit 1");
  ASSERT_EQ(send("hello"), ojson(nullptr));
  EXPECT_EQ(calls(), 2);
  EXPECT_EQ(done()["error"], "Error: Session old-session NOT FOUND");
  EXPECT_EQ(chat().back().kind, "notice");
  EXPECT_EQ(chat().back().text, "Error: Session old-session NOT FOUND");
  EXPECT_EQ(meta().sessionId, std::nullopt);

  // Without a session there is nothing to drop: one attempt.
  ASSERT_EQ(send("hello again"), ojson(nullptr));
  EXPECT_EQ(calls(), 3);
}

TEST_F(AgentTurn, ErrorResultWithExitCodeZeroBecomesTheNotice) {
  fake("claude", "cat \"$fixtures/claude_error_result.jsonl\"");
  ASSERT_EQ(send("hello"), ojson(nullptr));
  EXPECT_EQ(done(), (ojson{{"type", "done"}, {"error", "Credit balance is too low"}, {"cancelled", false}}));
  auto entries = chat();
  ASSERT_EQ(entries.size(), 2u);  // no assistant entry: neither text nor activity
  EXPECT_EQ(entries[1].kind, "notice");
  EXPECT_EQ(entries[1].text, "Credit balance is too low");
  EXPECT_EQ(meta().sessionId, "sess-e");
}

TEST_F(AgentTurn, FailedExitUsesTheLastMeaningfulStderrLines) {
  fake("claude",
       "i=1; while [ $i -le 244 ]; do echo \"line $i\" >&2; i=$((i+1)); done\n"
       "printf 'x\\na\\n\\nb\\nc\\nd\\n' >&2; exit 1");
  ASSERT_EQ(send("hello"), ojson(nullptr));
  EXPECT_EQ(done()["error"], "a\nb\nc\nd");
  EXPECT_EQ(chat().back().text, "a\nb\nc\nd");

  for (const auto& [agent, name] : {std::pair{"claude", "Claude Code"}, std::pair{"codex", "ChatGPT"}}) {
    set_agent(agent);
    fake(agent, "printf '\\n   \\n\\t\\n' >&2; exit 3");
    ASSERT_EQ(send("hello"), ojson(nullptr));
    EXPECT_EQ(done()["error"], std::string(name) + " stopped unexpectedly.");
  }
}

TEST_F(AgentTurn, MissingOrUnknownAgentEndsWithTheNotInstalledNotice) {
  ASSERT_EQ(send("hello"), ojson(nullptr));
  const std::string claude_missing = "Claude Code is not installed or could not start. Open Setup to check it.";
  EXPECT_EQ(last->messages(), (std::vector<ojson>{{{"type", "done"}, {"error", claude_missing}, {"cancelled", false}}}));
  auto entries = chat();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].kind, "user");
  EXPECT_EQ(entries[1].kind, "notice");
  EXPECT_EQ(entries[1].text, claude_missing);

  set_agent("codex");
  ASSERT_EQ(send("hello"), ojson(nullptr));
  EXPECT_EQ(done()["error"], "ChatGPT is not installed or could not start. Open Setup to check it.");

  // A project file that names another program never gets it started.
  set_agent("evil");
  fake("evil", "touch \"$rec/ran\"");
  ASSERT_EQ(send("hello"), ojson(nullptr));
  EXPECT_EQ(done()["error"], claude_missing);
  EXPECT_FALSE(fs::exists(rec / "count"));
  EXPECT_FALSE(t.app->jobs.is_running(agent_job_key(id)));
}

TEST_F(AgentTurn, CancelStopsTheAgentAndEveryChildOfIt) {
  set_session("before");
  fake("claude",
       "echo '{\"type\":\"system\",\"session_id\":\"during\"}'\n"
       "echo '{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"Working.\"}]}}'\n"
       "sleep 1000 & echo $! > \"$rec/child.pid\"\nwait");
  auto port = t.start("agent_send", send_args("hello"));
  last = port;
  ASSERT_TRUE(wait_for_file(rec / "child.pid"));
  const pid_t child = std::stoi(read_file(rec / "child.pid").value());
  // The cancel must come after the reply text has been read, or there is nothing to keep.
  for (int i = 0; i < 2000; ++i) {
    auto msgs = port->messages();
    if (std::any_of(msgs.begin(), msgs.end(), [](const ojson& m) { return m["type"] == "text"; })) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(t.call("agent_running", {{"projectId", id}}), ojson(true));
  EXPECT_EQ(t.call("agent_cancel", {{"projectId", id}}), ojson(true));
  ASSERT_EQ(port->wait(), ojson(nullptr));

  EXPECT_TRUE(process_gone(child));
  EXPECT_EQ(done(), (ojson{{"type", "done"}, {"error", nullptr}, {"cancelled", true}}));
  auto entries = chat();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].text, "Working.");
  EXPECT_EQ(entries[2].kind, "notice");
  EXPECT_EQ(entries[2].text, "Stopped.");
  EXPECT_EQ(meta().sessionId, "during");
  EXPECT_EQ(calls(), 1);
  EXPECT_EQ(t.call("agent_running", {{"projectId", id}}), ojson(false));
  EXPECT_EQ(t.call("agent_cancel", {{"projectId", id}}), ojson(false));
}

// Closing the app stops a running turn (the agent, and a child of it in a session of its own that
// shrugs off SIGTERM) within the short grace, and the turn is stored as stopped.
TEST_F(AgentTurn, ClosingTheAppStopsTheTurnAndStoresItAsStopped) {
  fake("claude",
       "echo '{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"Working.\"}]}}'\n"
       "setsid sh -c 'trap \"\" TERM; while :; do sleep 1; done' </dev/null >/dev/null 2>&1 &\n"
       "echo $! > \"$rec/child.pid\"\ntrap '' TERM\nwhile :; do sleep 1; done");
  auto port = t.start("agent_send", send_args("hello"));
  last = port;
  ASSERT_TRUE(wait_for_file(rec / "child.pid"));
  const pid_t child = std::stoi(read_file(rec / "child.pid").value());
  for (int i = 0; i < 2000; ++i) {
    auto msgs = port->messages();
    if (std::any_of(msgs.begin(), msgs.end(), [](const ojson& m) { return m["type"] == "text"; })) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(stop_all_work(*t.app, {.grace = std::chrono::milliseconds(100), .wait = std::chrono::seconds(60)}));
  ASSERT_TRUE(port->replied());
  EXPECT_TRUE(process_gone(child));
  EXPECT_EQ(done(), (ojson{{"type", "done"}, {"error", nullptr}, {"cancelled", true}}));
  EXPECT_EQ(chat().back().kind, "notice");
  EXPECT_EQ(chat().back().text, "Stopped.");
  EXPECT_EQ(t.call("agent_running", {{"projectId", id}}), ojson(false));
}

TEST_F(AgentTurn, CancelDuringPreparationOrBetweenAttemptsIsHonoured) {
  fake("claude", "cat \"$fixtures/claude_lost_session.jsonl\"; exit 1");
  const std::string job = agent_job_key(id);

  bool running = false, cancelled = false;
  ASSERT_EQ(run_direct("hello", {[&](int) {
              running = t.app->jobs.is_running(job);
              cancelled = t.app->jobs.cancel(job);
            }}),
            ojson(nullptr));
  EXPECT_TRUE(running);
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(calls(), 0);
  EXPECT_EQ(done(), (ojson{{"type", "done"}, {"error", nullptr}, {"cancelled", true}}));
  EXPECT_EQ(chat().back().text, "Stopped.");

  set_session("old-session");
  ASSERT_EQ(run_direct("hello", {[&](int attempt) {
              if (attempt == 1) cancelled = t.app->jobs.cancel(job);
            }}),
            ojson(nullptr));
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(calls(), 1);
  EXPECT_EQ(types(), (std::vector<std::string>{"error", "done"}));
  EXPECT_EQ(done()["cancelled"], true);
  EXPECT_EQ(chat().back().text, "Stopped.");
  EXPECT_FALSE(t.app->jobs.is_running(job));
}

// A page loaded anew while the agent works takes the turn up where it stands: what it streamed
// so far, then the rest of it, then its end; the agent runs once and the turn is stored once.
TEST_F(AgentTurn, APageLoadedAnewFollowsTheRunningTurnToItsEnd) {
  fake("claude",
       "head -n 3 \"$fixtures/claude_turn.jsonl\"\n"
       "while [ ! -e \"$rec/go\" ]; do sleep 0.02; done\n"
       "tail -n +4 \"$fixtures/claude_turn.jsonl\"");
  auto starter = t.start("agent_send", send_args("make a video about my cat"));
  last = starter;
  for (int i = 0; i < 2000 && starter->messages().size() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(starter->messages().size(), 4u);  // session, text, activity, filesChanged
  EXPECT_EQ(t.call("jobs_running"), (ojson{{{"kind", "agent"}, {"projectId", id}}}));

  auto follower = t.start("agent_watch", {{"projectId", id}, {"onEvent", test::channel_ref()}});
  for (int i = 0; i < 2000 && follower->messages().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  { std::ofstream(rec / "go") << "go"; }
  ASSERT_EQ(starter->wait(), ojson(nullptr));
  ASSERT_EQ(follower->wait(), ojson(true));

  const std::vector<ojson> expected = {
      {{"type", "snapshot"}, {"text", "On it."}, {"activity", {"Built your video"}}},
      {{"type", "activity"}, {"label", "Made sure it plays well"}},
      {{"type", "text"}, {"text", "Your video about the cat is ready."}},
      {{"type", "done"}, {"error", nullptr}, {"cancelled", false}},
      {{"reply", true}},
  };
  EXPECT_EQ(follower->log(), expected);
  EXPECT_EQ(starter->messages().size(), 7u);  // the page that started it still got every message
  EXPECT_EQ(calls(), 1);
  EXPECT_EQ(chat().size(), 2u);
  EXPECT_EQ(t.call("jobs_running"), ojson::array());
  auto after = std::make_shared<RecordingPort>();
  EXPECT_EQ(t.call("agent_watch", {{"projectId", id}, {"onEvent", test::channel_ref()}}, after), ojson(false));
  EXPECT_TRUE(after->messages().empty());
}

TEST_F(AgentTurn, ASecondSendForABusyProjectIsRefusedAndStoresNothing) {
  fake("claude", "sleep 1000 & echo $! > \"$rec/child.pid\"\nwait");
  auto first = t.start("agent_send", send_args("first"));
  ASSERT_TRUE(wait_for_file(rec / "child.pid"));

  auto second = std::make_shared<RecordingPort>();
  EXPECT_EQ(send("second", second), Reply(std::unexpected(std::string(kTurnBusySentence))));
  EXPECT_TRUE(second->messages().empty());
  ASSERT_EQ(chat().size(), 1u);
  EXPECT_EQ(chat()[0].text, "first");

  EXPECT_EQ(t.call("agent_cancel", {{"projectId", id}}), ojson(true));
  ASSERT_EQ(first->wait(), ojson(nullptr));
  EXPECT_EQ(calls(), 1);
}

TEST_F(AgentTurn, EmptyPromptIsRefusedUnlessFilesAreAttached) {
  fake("claude", "true");
  for (const char* prompt : {"", " \n\t\u3000"}) {
    auto port = std::make_shared<RecordingPort>();
    EXPECT_EQ(send(prompt, port), Reply(std::unexpected(std::string("Write what the video should be about."))));
    EXPECT_TRUE(port->messages().empty());
  }
  EXPECT_TRUE(chat().empty());
  EXPECT_EQ(calls(), 0);

  { std::ofstream(tmp / "photo.png") << "png"; }
  ASSERT_EQ(send("  ", nullptr, {(tmp / "photo.png").string()}), ojson(nullptr));
  auto entries = chat();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text, "");
  ASSERT_EQ(entries[0].attachments.size(), 1u);
  EXPECT_EQ(recorded("stdin"),
            "Use the attached files in the video.\n\nI attached these files. They are in the project folder; use them "
            "with relative paths:\n- " + entries[0].attachments[0]);
  EXPECT_EQ(meta().title, "New video");
}

TEST_F(AgentTurn, NoisyOutputNeverBreaksTheTurn) {
  // Banners, arrays, broken JSON and two values on a line are skipped; a line that is not
  // UTF-8 ends what is read of its stream, and the turn still ends normally.
  fake("claude", "cat \"$fixtures/claude_noise.jsonl\"\nprintf 'first problem\\nbad \\377 byte\\nlater\\n' >&2\nexit 1");
  ASSERT_EQ(send("hello"), ojson(nullptr));
  EXPECT_EQ(last->messages(),
            (std::vector<ojson>{{{"type", "text"}, {"text", "Still here."}},
                                {{"type", "done"}, {"error", "first problem"}, {"cancelled", false}}}));
  EXPECT_EQ(chat().back().text, "first problem");
}

TEST_F(AgentTurn, ShortCommandsForProjectsWithoutATurn) {
  EXPECT_EQ(t.call("agent_cancel", {{"projectId", id}}), ojson(false));
  EXPECT_EQ(t.call("agent_cancel", {{"projectId", "../no such project"}}), ojson(false));
  EXPECT_EQ(t.call("agent_running", {{"projectId", id}}), ojson(false));
}

class CodexModels : public AgentTurn {};

TEST_F(CodexModels, ListingFailuresAndHangs) {
  fake("codex", "cat \"$fixtures/codex_models.json\"");
  EXPECT_EQ(t.call("agent_codex_models"),
            ojson::parse(R"([{"slug":"gpt-5","displayName":"GPT-5"},{"slug":"gpt-5-codex","displayName":"GPT-5 Codex"}])"));
  EXPECT_EQ(lines_of(recorded("args")), (std::vector<std::string>{"debug", "models"}));

  fake("codex", "cat \"$fixtures/codex_models.json\"; exit 1");
  EXPECT_TRUE(codex_models().empty());

  // A listing that never ends counts as none, even when a whole listing came before the hang;
  // the stand-in's child is noted first, so even an early time-out leaves its pid.
  fake("codex", "sleep 1000 & echo $! > \"$rec/child.pid\"\ncat \"$fixtures/codex_models.json\"\nwait");
  EXPECT_TRUE(codex_models(std::chrono::milliseconds(2000)).empty());
  ASSERT_TRUE(fs::exists(rec / "child.pid"));
  EXPECT_TRUE(process_gone(std::stoi(read_file(rec / "child.pid").value())));

  fs::remove(bin / "codex");
  EXPECT_EQ(t.call("agent_codex_models"), ojson::array());
}

}  // namespace
}  // namespace zt
