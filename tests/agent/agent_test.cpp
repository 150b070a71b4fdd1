/*
 * Checks the helpers that prepare and read back an agent run. They turn a prompt into a chat title
 * and into the text sent to the agent, and build the program, arguments, folder and environment
 * the agent process starts with. They also read back its error output, lost-session messages and
 * model listing. Each test calls these functions directly with fixed input, and no agent process
 * is ever started.
 */
#include "agent/turn.hpp"

#include <gtest/gtest.h>

#include "agent/command.hpp"
#include "render/engine.hpp"
#include "support/fakes.hpp"

namespace zt {
namespace {

// A title is the first six words joined by single spaces, with an ellipsis when more follow. The
// first letter uses full Unicode case mapping, so ß becomes "SS". Any whitespace, including
// U+3000, U+00A0 and U+2003, separates words. A prompt with no words becomes "New video".
TEST(TitleFromPrompt, FirstSixWordsCapitalised) {
  const std::pair<const char*, const char*> cases[] = {
      {"make a video about my cat", "Make a video about my cat"},
      {"one two three four five six seven", "One two three four five six\u2026"},
      {"  hello\n\nworld\t", "Hello world"},
      {"", "New video"},
      {" \u3000\n\u00a0", "New video"},
      {"\u00dfpecial offer", "SSpecial offer"},
      {"\u00e9lan vital", "\u00c9lan vital"},
      {"42 reasons", "42 reasons"},
      {"one two three four five six", "One two three four five six"},
      {"a\u2003b", "A b"},
  };
  for (const auto& [prompt, title] : cases) EXPECT_EQ(title_from_prompt(prompt), title) << prompt;
}

// Attached paths are listed after a blank line, one "- " line each, unquoted even with spaces. A
// blank prompt with files is replaced by a default sentence.
TEST(ComposeAgentPrompt, ListsAttachedFiles) {
  EXPECT_EQ(compose_agent_prompt("Make it pop", {}), "Make it pop");
  EXPECT_EQ(compose_agent_prompt("", {}), "");
  EXPECT_EQ(compose_agent_prompt("Use my photo", {"assets/a.png", "assets/b b.mp4"}),
            "Use my photo\n\nI attached these files. They are in the project folder; use them with relative "
            "paths:\n- assets/a.png\n- assets/b b.mp4");
  EXPECT_EQ(compose_agent_prompt(" ", {"assets/a.png"}),
            "Use the attached files in the video.\n\nI attached these files. They are in the project folder; use "
            "them with relative paths:\n- assets/a.png");
}

// Each entry gets its own 36-character id and a millisecond time no earlier than the call.
TEST(NewChatEntry, FreshIdAndTime) {
  const int64_t before = now_ms();
  ChatEntry a = new_chat_entry("notice", "Stopped.");
  ChatEntry b = new_chat_entry("user", "");
  EXPECT_EQ(a.kind, "notice");
  EXPECT_EQ(a.text, "Stopped.");
  EXPECT_TRUE(a.activity.empty() && a.attachments.empty());
  EXPECT_GE(a.at, before);
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(a.id.size(), 36u);
}

// Blank lines are skipped and the rest trimmed. Of five non-blank lines only the last four are
// kept, so "x" drops out.
TEST(StderrTailText, LastFourNonBlankLinesOldestFirst) {
  EXPECT_EQ(stderr_tail_text({"x", "a", "  ", "b", "c", " d\t"}), "a\nb\nc\nd");
  EXPECT_EQ(stderr_tail_text({"only"}), "only");
  EXPECT_EQ(stderr_tail_text({"", " ", "\u3000"}), "");
  EXPECT_EQ(stderr_tail_text({}), "");
}

// Matches "no conversation found", or text holding both "session" and "not found" in either order,
// ignoring ASCII case. "session expired" and "file not found" each lack one half.
TEST(IsLostSessionError, CaseInsensitiveAsciiMatch) {
  EXPECT_TRUE(is_lost_session_error("No Conversation FOUND with session ID abc"));
  EXPECT_TRUE(is_lost_session_error("error: Session abc was Not Found"));
  EXPECT_TRUE(is_lost_session_error("not found: session"));
  EXPECT_FALSE(is_lost_session_error("session expired"));
  EXPECT_FALSE(is_lost_session_error("file not found"));
  EXPECT_FALSE(is_lost_session_error("Claude Code is not installed or could not start. Open Setup to check it."));
}

// The base line has 12 arguments. "--model" is added only for a non-empty model and "--resume"
// only with a session id. Any name other than "codex" gets this same line.
TEST(AgentArguments, ClaudeCodeLine) {
  const std::vector<std::string> base = {"-p",
                                         "--output-format",
                                         "stream-json",
                                         "--verbose",
                                         "--permission-mode",
                                         "acceptEdits",
                                         "--allowedTools",
                                         "Read,Write,Edit,MultiEdit,Glob,Grep,Bash(hyperframes lint:*),Bash(hyperframes "
                                         "snapshot:*),Bash(hyperframes check:*),Bash(zentrope-voice:*),Bash(zentrope-sfx:*)",
                                         "--max-turns",
                                         "60",
                                         "--append-system-prompt",
                                         "You are running inside the Zentrope desktop app. Follow CLAUDE.md (or "
                                         "AGENTS.md) in the current folder exactly: it is the authoring guide for this "
                                         "project."};
  EXPECT_EQ(agent_arguments("claude", "", std::nullopt), base);
  auto full = base;
  full.insert(full.end(), {"--model", "opus", "--resume", "s-1"});
  EXPECT_EQ(agent_arguments("claude", "opus", "s-1"), full);
  EXPECT_EQ(agent_arguments("something-else", "opus", "s-1"), full);
}

// A session id switches to "exec resume <id>" and drops the model. Without one, a non-empty model
// adds "--model". The same four flags always end the line.
TEST(AgentArguments, CodexLine) {
  using V = std::vector<std::string>;
  const std::string tail[] = {"--dangerously-bypass-approvals-and-sandbox", "--skip-git-repo-check", "--json", "-"};
  auto with = [&](V head) {
    head.insert(head.end(), std::begin(tail), std::end(tail));
    return head;
  };
  EXPECT_EQ(agent_arguments("codex", "gpt-5", "t-1"), with({"exec", "resume", "t-1"}));
  EXPECT_EQ(agent_arguments("codex", "gpt-5", std::nullopt), with({"exec", "--model", "gpt-5"}));
  EXPECT_EQ(agent_arguments("codex", "", std::nullopt), with({"exec"}));
}

// The program is found on the augmented PATH given as the second argument. The child's PATH is
// instead the agent path from the inputs, "AGENT:PATH" here. The sfx folders sit under the data
// folder.
TEST(AgentCommand, FolderEnvironmentAndProgram) {
  test::TempDir dir;
  test::write_script(dir / "bin/claude", "#!/bin/sh\n");
  const std::string augmented = (dir / "bin").string() + ":/usr/bin";
  AgentCommandInputs in{"claude", "", std::nullopt, dir / "project", dir / "data", "AGENT:PATH", std::nullopt, "http://x"};
  ProcCommand c = agent_command(in, augmented);
  EXPECT_EQ(c.program, (dir / "bin/claude").string());
  EXPECT_EQ(c.args.size(), 12u);
  EXPECT_EQ(c.cwd, dir / "project");
  EXPECT_EQ(c.env.at("PATH"), "AGENT:PATH");
  EXPECT_EQ(c.env.at("ZENTROPE_API_URL"), "http://x");
  EXPECT_EQ(c.env.at("ZENTROPE_SFX_DIR"), (dir / "data/sfx").string());
  EXPECT_EQ(c.env.at("ZENTROPE_SFX_CUSTOM_DIR"), (dir / "data/sfx-custom").string());
  // Present with no value: removed from what the child inherits.
  ASSERT_TRUE(c.env.contains("ZENTROPE_API_KEY"));
  EXPECT_EQ(c.env.at("ZENTROPE_API_KEY"), std::nullopt);

  in.api_key = "zt_key";
  EXPECT_EQ(agent_command(in, augmented).env.at("ZENTROPE_API_KEY"), "zt_key");
}

// The tools folder comes first, then the engine's node_modules/.bin, then augmented_path(), each
// joined with a colon.
TEST(AgentPathEnv, ToolsThenEngineThenAugmented) {
  const std::filesystem::path data = "/d/app.zentrope.desktop";
  EXPECT_EQ(prepend_path("/t", "/a:/b"), "/t:/a:/b");
  EXPECT_EQ(agent_path_env(data),
            "/d/app.zentrope.desktop/tools:/d/app.zentrope.desktop/engine/node_modules/.bin:" + augmented_path());
}

// The match is exact and case-sensitive: "Codex" falls back to the default name.
TEST(AgentDisplayName, CodexIsChatGpt) {
  EXPECT_EQ(agent_display_name("codex"), "ChatGPT");
  EXPECT_EQ(agent_display_name("claude"), "Claude Code");
  EXPECT_EQ(agent_display_name("Codex"), "Claude Code");
}

// Only entries with a string slug and visibility "list" are kept, and ties keep listing order.
// Entries without an integer priority that fits int64 follow the ranked ones in listing order. A
// missing display name becomes the slug, while "" is kept.
TEST(ParseCodexModels, FiltersAndSortsByPriority) {
  const char* listing = R"({"models":[
    {"slug":"five","display_name":"Five","visibility":"list","priority":5},
    {"slug":"one-a","display_name":"One A","visibility":"list","priority":1},
    {"slug":"none","visibility":"list"},
    {"slug":"one-b","display_name":"","visibility":"list","priority":1},
    {"slug":"neg","display_name":"Neg","visibility":"list","priority":-3},
    {"slug":"hidden","visibility":"hide","priority":0},
    {"slug":"nonstring","visibility":true,"priority":0},
    {"slug":7,"visibility":"list","priority":0},
    "junk",
    {"slug":"float","visibility":"list","priority":2.0},
    {"slug":"text","visibility":"list","priority":"0"},
    {"slug":"huge","visibility":"list","priority":9223372036854775808},
    {"slug":"max","visibility":"list","priority":9223372036854775807}
  ]})";
  std::vector<std::string> slugs;
  for (const auto& m : parse_codex_models(listing)) slugs.push_back(m.slug);
  EXPECT_EQ(slugs, (std::vector<std::string>{"neg", "one-a", "one-b", "five", "none", "float", "text", "huge", "max"}));

  auto models = parse_codex_models(listing);
  EXPECT_EQ(models[2], (CodexModel{"one-b", ""}));
  EXPECT_EQ(models[4], (CodexModel{"none", "none"}));
  EXPECT_EQ(to_compact(codex_models_json({models[1]})), R"([{"slug":"one-a","displayName":"One A"}])");
  EXPECT_EQ(to_compact(codex_models_json({})), "[]");

  // Empty text, the wrong shape, no "models" array, or trailing text after the JSON all give an
  // empty list.
  for (const char* bad : {"", "[]", R"({"data":[]})", R"({"models":{}})", "not json", R"({"models":[]} x)"})
    EXPECT_TRUE(parse_codex_models(bad).empty()) << bad;
}

}  // namespace
}  // namespace zt
