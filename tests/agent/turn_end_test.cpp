// How chat turns end otherwise: cut off, stopped, closed with the app, followed by a page loaded
// anew, refused, noisy; and the Codex model list.
#include "turn_fixture.hpp"

namespace zt::turn_test {
namespace {

// An agent that started and was then cut off from outside (its job's supervisor killed, as the
// kernel short of memory may) is no missing agent: the turn ends with a sentence of its own, and
// nothing of the agent is left.
TEST_F(AgentTurn, AnAgentCutOffFromOutsideEndsWithASentenceOfItsOwn) {
  fake("claude",
       "echo '{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"Working.\"}]}}'\n"
       "echo $$ > \"$rec/agent.pid\"; echo $PPID > \"$rec/supervisor.pid\"\ntrap '' TERM\nwhile :; do sleep 1; done");
  auto port = t.start("agent_send", send_args("hello"));
  last = port;
  ASSERT_TRUE(wait_for_file(rec / "agent.pid"));
  ASSERT_TRUE(wait_for_file(rec / "supervisor.pid"));
  const pid_t agent = std::stoi(read_file(rec / "agent.pid").value());
  const pid_t supervisor = std::stoi(read_file(rec / "supervisor.pid").value());
  // Killed only as the supervisor below a reaper of this process's, checked by its start time.
  const auto st = procfs::read_stat(supervisor);
  ASSERT_TRUE(supervisor > 1 && st);
  const auto reaper = procfs::read_stat(st->ppid);
  ASSERT_TRUE(reaper && reaper->ppid == ::getpid());
  ASSERT_TRUE(procfs::signal_process(supervisor, st->start, SIGKILL));
  ASSERT_EQ(port->wait(), ojson(nullptr));

  const std::string cut_off = "The agent was stopped by something outside Zentrope. Send your message again to continue.";
  EXPECT_EQ(done(), (ojson{{"type", "done"}, {"error", cut_off}, {"cancelled", false}}));
  EXPECT_EQ(chat().back().kind, "notice");
  EXPECT_EQ(chat().back().text, cut_off);
  EXPECT_TRUE(process_gone(agent));
  EXPECT_EQ(t.call("agent_running", {{"projectId", id}}), ojson(false));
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
}  // namespace zt::turn_test
