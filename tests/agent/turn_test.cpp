// Whole chat turns that run: entries, titles, sessions and their retries, the agent's errors.
#include "turn_fixture.hpp"

namespace zt::turn_test {
namespace {

// The fake agent writes index.html into its working folder, prints a stderr line and replays a
// fixture, and then exits 0. The stderr line never becomes an error, because the final done
// carries a null error.
TEST_F(AgentTurn, ClaudeTurnStoresReplyTitleAndSessionThenResumes) {
  ASSERT_TRUE(t.app->settings.set(Settings{"claude", "opus", "gpt-5", "looks"}));
  fake("claude", "echo '<html>cat</html>' > index.html\necho 'warming up' >&2\ncat \"$fixtures/claude_turn.jsonl\"");

  // The prompt is sent with surrounding spaces and a trailing newline. The stored user entry and
  // the agent's stdin both hold it trimmed.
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
  // The compact text pins the key order of the done message. It also shows that a missing error is
  // written as null rather than left out.
  EXPECT_EQ(to_compact(last->messages().back()), R"({"type":"done","error":null,"cancelled":false})");
  // Every message of the call arrives before its reply.
  EXPECT_EQ(last->log().back(), (ojson{{"reply", nullptr}}));

  auto entries = chat();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].kind, "user");
  EXPECT_EQ(entries[0].text, "make a video about my cat please now");
  EXPECT_EQ(entries[1].kind, "assistant");
  // Both texts of the turn are joined with one blank line into a single assistant entry. The
  // activity labels are kept in arrival order.
  EXPECT_EQ(entries[1].text, "On it.\n\nYour video about the cat is ready.");
  EXPECT_EQ(entries[1].activity, (std::vector<std::string>{"Built your video", "Made sure it plays well"}));
  EXPECT_LE(entries[0].at, entries[1].at);
  // The trimmed prompt becomes the title with its first letter capitalised, cut after "cat" and
  // ending in an ellipsis.
  EXPECT_EQ(meta().title, "Make a video about my cat\u2026");
  EXPECT_EQ(meta().sessionId, "sess-1");

  // What the agent was given.
  const fs::path dir = t.app->projects.project_dir(id).value();
  EXPECT_EQ(read_file(dir / "index.html").value(), "<html>cat</html>\n");
  // The agent runs in the project folder, recorded in its canonical form.
  EXPECT_EQ(recorded("cwd"), fs::canonical(dir).string() + "\n");
  EXPECT_EQ(recorded("stdin"), "make a video about my cat please now");
  auto args = lines_of(recorded("args"));
  // With a model set, the fourteen arguments end in the --model pair. The second turn drops the
  // model and ends in the --resume pair, still fourteen. The retry test shows that with neither
  // pair, twelve remain.
  ASSERT_EQ(args.size(), 14u);
  EXPECT_EQ(args[0], "-p");
  EXPECT_EQ(std::vector<std::string>(args.end() - 2, args.end()), (std::vector<std::string>{"--model", "opus"}));
  auto env = recorded_env();
  // The tools folder comes first and the engine's node_modules/.bin second, so their programs
  // shadow same-named ones further along the path.
  EXPECT_EQ(env["PATH"], (t.data() / "tools").string() + ":" + (t.data() / "engine/node_modules/.bin").string() + ":" +
                             augmented_path());
  // No account is stored here. The codex test shows the key is passed once an account exists.
  EXPECT_FALSE(env.contains("ZENTROPE_API_KEY"));
  EXPECT_EQ(env["ZENTROPE_API_URL"], "http://127.0.0.1:9/svc");
  EXPECT_EQ(env["ZENTROPE_SFX_DIR"], (t.data() / "sfx").string());
  EXPECT_EQ(env["ZENTROPE_SFX_CUSTOM_DIR"], (t.data() / "sfx-custom").string());
  // Every tool file is written into the data folder's tools directory with exactly the content
  // tool_files gives.
  for (const auto& f : tool_files()) EXPECT_EQ(read_file(t.data() / "tools" / f.name).value(), f.content);
  // Both guide files hold the same authoring guide, whichever agent runs.
  EXPECT_EQ(read_file(dir / "CLAUDE.md").value(), authoring_guide());
  EXPECT_EQ(read_file(dir / "AGENTS.md").value(), authoring_guide());

  // The next turn resumes the session, keeps the title and restores an edited guide.
  { std::ofstream(dir / "CLAUDE.md", std::ios::trunc) << "edited"; }
  // The inode tells whether AGENTS.md was replaced. A rewrite that goes through a new file would
  // change it.
  struct stat agents_before {};
  ASSERT_EQ(::stat((dir / "AGENTS.md").c_str(), &agents_before), 0);
  // The model is emptied so that the last two arguments of the second turn are the resume pair.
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
  // Two entries per turn: each turn adds one user entry and one assistant entry.
  EXPECT_EQ(chat().size(), 4u);
}

TEST_F(AgentTurn, OnlyANewVideoTakesItsTitleFromTheFirstPrompt) {
  // The fake prints nothing and exits 0.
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
  // Repeated labels are kept, one per activity.
  EXPECT_EQ(entries[1].activity,
            (std::vector<std::string>{"Looked through the sound effects", "Updated your video", "Updated your video"}));
  EXPECT_EQ(meta().sessionId, "thread-7");
  EXPECT_EQ(lines_of(recorded("args")),
            (std::vector<std::string>{"exec", "--model", "gpt-5", "--dangerously-bypass-approvals-and-sandbox",
                                      "--skip-git-repo-check", "--json", "-"}));
  EXPECT_EQ(recorded_env()["ZENTROPE_API_KEY"], kKey);

  ASSERT_EQ(send("again"), ojson(nullptr));
  // Resuming puts "resume thread-7" in place of the model pair, although the model is still set.
  EXPECT_EQ(lines_of(recorded("args", 2)),
            (std::vector<std::string>{"exec", "resume", "thread-7", "--dangerously-bypass-approvals-and-sandbox",
                                      "--skip-git-repo-check", "--json", "-"}));
}

TEST_F(AgentTurn, LostSessionIsRetriedOnceAsANewSession) {
  set_session("old-session");
  // Only the first call, when $n is 1, loses the session and exits 1. Every later call replays the
  // fresh-session fixture.
  fake("claude",
       "if [ $n = 1 ]; then cat \"$fixtures/claude_lost_session.jsonl\"; exit 1; fi\n"
       "cat \"$fixtures/claude_after_retry.jsonl\"");
  ASSERT_EQ(send("hello"), ojson(nullptr));

  EXPECT_EQ(calls(), 2);
  auto first = lines_of(recorded("args", 1));
  EXPECT_EQ(std::vector<std::string>(first.end() - 2, first.end()),
            (std::vector<std::string>{"--resume", "old-session"}));
  // Twelve arguments: no --resume pair, and no model pair because the default settings leave the
  // model empty. The prompt is sent again unchanged.
  EXPECT_EQ(lines_of(recorded("args", 2)).size(), 12u);
  EXPECT_EQ(recorded("stdin", 2), "hello");
  // The page sees both attempts, with a single "done" at the end.
  EXPECT_EQ(types(), (std::vector<std::string>{"error", "session", "text", "done"}));
  EXPECT_EQ(done()["error"], nullptr);
  EXPECT_EQ(meta().sessionId, "sess-new");
  auto entries = chat();
  // The failed attempt leaves no notice entry.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].text, "Starting fresh.");
}

TEST_F(AgentTurn, LostSessionIsNotRetriedTwiceNorWithoutASession) {
  // Both attempts lose the session: the second error is final, and no session remains.
  set_session("old-session");
  // The session is lost on both attempts, so the second error is final.
  fake("claude", "echo 'Error: Session old-session NOT FOUND' >&2; exit 1");
  ASSERT_EQ(send("hello"), ojson(nullptr));
  EXPECT_EQ(calls(), 2);
  EXPECT_EQ(done()["error"], "Error: Session old-session NOT FOUND");
  EXPECT_EQ(chat().back().kind, "notice");
  EXPECT_EQ(chat().back().text, "Error: Session old-session NOT FOUND");
  // The session is dropped even though the retry failed too.
  EXPECT_EQ(meta().sessionId, std::nullopt);

  // Without a session there is nothing to drop: one attempt.
  ASSERT_EQ(send("hello again"), ojson(nullptr));
  // One more call, so there is no retry when the turn has no session.
  EXPECT_EQ(calls(), 3);
}

TEST_F(AgentTurn, ErrorResultWithExitCodeZeroBecomesTheNotice) {
  fake("claude", "cat \"$fixtures/claude_error_result.jsonl\"");
  ASSERT_EQ(send("hello"), ojson(nullptr));
  // The error comes from the fixture's result even though the exit code is 0.
  EXPECT_EQ(done(), (ojson{{"type", "done"}, {"error", "Credit balance is too low"}, {"cancelled", false}}));
  auto entries = chat();
  ASSERT_EQ(entries.size(), 2u);  // no assistant entry: neither text nor activity
  EXPECT_EQ(entries[1].kind, "notice");
  EXPECT_EQ(entries[1].text, "Credit balance is too low");
  // The session id from the failed result is still stored.
  EXPECT_EQ(meta().sessionId, "sess-e");
}

TEST_F(AgentTurn, FailedExitUsesTheLastMeaningfulStderrLines) {
  fake("claude",
       "i=1; while [ $i -le 244 ]; do echo \"line $i\" >&2; i=$((i+1)); done\n"
       "printf 'x\\na\\n\\nb\\nc\\nd\\n' >&2; exit 1");
  ASSERT_EQ(send("hello"), ojson(nullptr));
  // From x, a, blank, b, c, d the error keeps a to d in order. The blank line is dropped, and x
  // with the 244 earlier lines is left out.
  EXPECT_EQ(done()["error"], "a\nb\nc\nd");
  EXPECT_EQ(chat().back().text, "a\nb\nc\nd");

  for (const auto& [agent, name] : {std::pair{"claude", "Claude Code"}, std::pair{"codex", "ChatGPT"}}) {
    set_agent(agent);
    // Stderr holds only whitespace and the exit code is 3, so the notice falls back to the agent's
    // display name.
    fake(agent, "printf '\\n   \\n\\t\\n' >&2; exit 3");
    ASSERT_EQ(send("hello"), ojson(nullptr));
    EXPECT_EQ(done()["error"], std::string(name) + " stopped unexpectedly.");
  }
}

TEST_F(AgentTurn, MissingOrUnknownAgentEndsWithTheNotInstalledNotice) {
  ASSERT_EQ(send("hello"), ojson(nullptr));
  const std::string claude_missing = "Claude Code is not installed or could not start. Open Setup to check it.";
  // No fake is installed, so the only message is a done carrying the not-installed error.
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
  // A fake named after the project's agent exists, yet the turn ends with Claude's notice.
  fake("evil", "touch \"$rec/ran\"");
  ASSERT_EQ(send("hello"), ojson(nullptr));
  EXPECT_EQ(done()["error"], claude_missing);
  // No call was recorded, so no fake ran, and no job is left running under the project's agent
  // key.
  EXPECT_FALSE(fs::exists(rec / "count"));
  EXPECT_FALSE(t.app->jobs.is_running(agent_job_key(id)));
}

}  // namespace
}  // namespace zt::turn_test
