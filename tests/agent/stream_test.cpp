/*
 * Tests the agent stream parsers and the event serialiser. agent_event_json with to_compact
 * renders each AgentEvent variant. parse_claude_line turns one output line into events, and a
 * ClaudeStreamState carried across lines suppresses repeated session ids and pairs writes with
 * later user lines. parse_codex_line maps lines with no state kept between calls, and
 * command_activity_label maps a shell command to a label. The helpers claude_lines and tool_use
 * build multi-line runs and tool_use lines, so each case is a list of lines plus the expected
 * events, and many cases pin what malformed, mistyped or missing fields yield.
 */
#include "agent/stream.hpp"

#include <gtest/gtest.h>

namespace zt {
namespace {

using E = AgentEvent;
using namespace std::string_literals;

// Feeds the lines in order through one shared ClaudeStreamState and concatenates their events, so
// each call models one fresh attempt; session suppression and the files-changed pairing both rely
// on that state living across the lines.
std::vector<E> claude_lines(const std::vector<std::string>& lines) {
  ClaudeStreamState state;
  std::vector<E> out;
  for (const auto& line : lines) {
    auto events = parse_claude_line(state, line);
    out.insert(out.end(), events.begin(), events.end());
  }
  return out;
}

// Splices name and input_json in as raw text without escaping, so input_json must itself be JSON
// (or the literal null) and name must hold no quote; tool_use("Edit", "{}") gives an assistant
// line with one tool_use item whose input is {}.
std::string tool_use(const std::string& name, const std::string& input_json) {
  return R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":")" + name + R"(","input":)" +
         input_json + "}]}}";
}

// Each serialised event puts type first and then the variant's own fields; done carries both
// error, written as null when absent, and cancelled.
TEST(AgentEventJson, EachVariantIsCompactWithTypeFirst) {
  EXPECT_EQ(to_compact(agent_event_json(E::session("s1"))), R"({"type":"session","id":"s1"})");
  EXPECT_EQ(to_compact(agent_event_json(E::text("Hi"))), R"({"type":"text","text":"Hi"})");
  EXPECT_EQ(to_compact(agent_event_json(E::activity("Built your video"))),
            R"({"type":"activity","label":"Built your video"})");
  EXPECT_EQ(to_compact(agent_event_json(E::files_changed())), R"({"type":"filesChanged"})");
  EXPECT_EQ(to_compact(agent_event_json(E::error("bad"))), R"({"type":"error","message":"bad"})");
  EXPECT_EQ(to_compact(agent_event_json(E::done(std::nullopt, true))), R"({"type":"done","error":null,"cancelled":true})");
  EXPECT_EQ(to_compact(agent_event_json(E::done("x", false))), R"({"type":"done","error":"x","cancelled":false})");
}

// Every line here must yield no events: empty text, a banner, broken or non-object JSON, two
// values on one line, a non-string or missing type, bytes before the object, invalid UTF-8 inside
// a string, and bare null or string values.
TEST(ParseClaudeLine, LinesThatAreNotOneJsonObjectWithStringTypeYieldNothing) {
  for (const char* line : {"", "Welcome to Claude Code!", "{broken", "[1,2]", R"({"type":"system"} {"type":"system"})",
                           R"({"type":7,"session_id":"s"})", R"({"session_id":"s"})", "\xEF\xBB\xBF{\"type\":\"system\",\"session_id\":\"s\"}",
                           "{\"type\":\"system\",\"session_id\":\"\xFF\"}", "null", "\"text\""}) {
    // A new state per line keeps one case from affecting the next.
    ClaudeStreamState state;
    EXPECT_TRUE(parse_claude_line(state, line).empty()) << line;
  }
  // A NUL byte is in no JSON text: the whole line is skipped, not read up to the NUL.
  for (const std::string& line : {"{\"type\":\"system\",\"session_id\":\"s\"}\0 trailing"s,
                                  "{\"type\":\"system\",\"session_id\":\"s\"}\0"s,
                                  "{\"type\":\"thread.started\",\"thread_id\":\"t\"}\0{"s}) {
    ClaudeStreamState state;
    // The literals carry the s suffix, so each string keeps its NUL and the bytes after it; as a
    // const char* the line would end at the NUL.
    EXPECT_TRUE(parse_claude_line(state, line).empty()) << line;
    EXPECT_TRUE(parse_codex_line(line).empty()) << line;
  }
  ClaudeStreamState state;
  // Spaces and tabs around the object are allowed, so the padded line still yields its session.
  EXPECT_EQ(parse_claude_line(state, "  {\"type\":\"system\",\"session_id\":\"s\"}\t"), std::vector<E>{E::session("s")});
}

// A repeated key still makes one JSON value: the line is read, with the key's last value.
TEST(ParseAgentLines, ARepeatedKeyKeepsTheLine) {
  ClaudeStreamState state;
  // The parsed value keeps the last of a repeated key, so session b and text Hi are reported; the
  // Codex line repeats type with the same value.
  EXPECT_EQ(parse_claude_line(state, R"({"type":"system","session_id":"a","session_id":"b"})"),
            std::vector<E>{E::session("b")});
  EXPECT_EQ(parse_claude_line(state, R"({"type":"assistant","message":{"content":[{"type":"text","text":"x","text":"Hi"}]}})"),
            std::vector<E>{E::text("Hi")});
  EXPECT_EQ(parse_codex_line(R"({"type":"thread.started","type":"thread.started","thread_id":"t"})"),
            std::vector<E>{E::session("t")});
}

TEST(ParseClaudeLine, SessionIsReportedOncePerIdAndAttempt) {
  // abc arrives on the init line and again on the result line but is reported once; def on a later
  // result is still reported, so suppression is per id rather than a one-shot flag.
  EXPECT_EQ(claude_lines({R"({"type":"system","subtype":"init","session_id":"abc"})",
                          R"({"type":"result","is_error":false,"session_id":"abc"})",
                          R"({"type":"result","session_id":"def"})"}),
            (std::vector<E>{E::session("abc"), E::session("def")}));
  // A fresh state (a retry) reports the id again.
  EXPECT_EQ(claude_lines({R"({"type":"system","session_id":"abc"})"}), std::vector<E>{E::session("abc")});
}

TEST(ParseClaudeLine, ResultErrorsPickTheirMessage) {
  struct Case { const char* line; std::vector<E> events; };
  // The message is picked in order: a string result, even an empty one; otherwise the subtype when
  // result is no string; otherwise a default sentence. is_error must be the boolean true; the
  // string "true" or the number 1 yield nothing.
  const Case cases[] = {
      {R"({"type":"result","is_error":true,"session_id":"s","result":"Credit balance is too low"})",
       {E::session("s"), E::error("Credit balance is too low")}},
      {R"({"type":"result","is_error":true,"result":"","subtype":"x"})", {E::error("")}},
      {R"({"type":"result","is_error":true,"result":5,"subtype":"error_max_turns"})", {E::error("error_max_turns")}},
      {R"({"type":"result","is_error":true})", {E::error("The agent stopped with an error.")}},
      {R"({"type":"result","is_error":"true","result":"no"})", {}},
      {R"({"type":"result","is_error":1,"result":"no"})", {}},
      {R"({"type":"result","is_error":false,"result":"fine"})", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(claude_lines({c.line}), c.events) << c.line;
}

TEST(ParseClaudeLine, AssistantTextIsTrimmedAndBlankTextDropped) {
  // Only items with type text and a string text count; trimming removes Unicode spaces such as the
  // ideographic and no-break space as well as ASCII whitespace, so the first item becomes empty
  // and is dropped and the second becomes Done.; the string item, the untyped item, thinking and
  // the numeric text are skipped.
  EXPECT_EQ(claude_lines({R"({"type":"assistant","message":{"content":[{"type":"text","text":" \n\u3000 "},)"
                          R"({"type":"text","text":"\u00a0 Done. \n"},"junk",{"text":"no type"},{"type":"thinking"},)"
                          R"({"type":"text","text":42}]}})"}),
            std::vector<E>{E::text("Done.")});
  // A string content, a string message or no message at all yields nothing rather than an error.
  EXPECT_TRUE(claude_lines({R"({"type":"assistant","message":{"content":"text"}})",
                            R"({"type":"assistant","message":"x"})", R"({"type":"assistant"})"})
                  .empty());
}

TEST(ParseClaudeLine, ToolLabels) {
  struct Case { std::string name, input; std::string label; };
  // Read is split by extension: image extensions, matched in any case (PNG, JpEg, webp), give one
  // label, while other paths, a null input or a non-string path give another; Bash goes through
  // command_activity_label, whose match is case-sensitive, so the upper-case command gets the
  // default, as do unknown and empty names.
  const Case cases[] = {
      {"Write", R"({"file_path":"index.html"})", "Built your video"},
      {"Edit", "{}", "Updated your video"},
      {"MultiEdit", "{}", "Updated your video"},
      {"TodoWrite", "{}", "Planned your video"},
      {"LS", "{}", "Looked around your project"},
      {"Glob", "{}", "Looked around your project"},
      {"Grep", "{}", "Looked around your project"},
      {"Read", R"({"file_path":"assets/Photo.PNG"})", "Checked how it looks"},
      {"Read", R"({"file_path":"a.JpEg"})", "Checked how it looks"},
      {"Read", R"({"file_path":"a.webp"})", "Checked how it looks"},
      {"Read", R"({"file_path":"index.html"})", "Looked over your video"},
      {"Read", "null", "Looked over your video"},
      {"Read", R"({"file_path":7})", "Looked over your video"},
      {"Bash", R"({"command":"cd /p && npx hyperframes lint ."})", "Made sure it plays well"},
      {"Bash", R"({"command":"HYPERFRAMES LINT ."})", "Worked on your video"},
      {"Bash", "{}", "Worked on your video"},
      {"WebFetch", "{}", "Worked on your video"},
      {"", "{}", "Worked on your video"},
  };
  // Each tool_use line must yield exactly one activity event.
  for (const auto& c : cases)
    EXPECT_EQ(claude_lines({tool_use(c.name, c.input)}), std::vector<E>{E::activity(c.label)}) << c.name << c.input;
  // A missing input counts as null.
  EXPECT_EQ(claude_lines({R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Read"}]}})"}),
            std::vector<E>{E::activity("Looked over your video")});
}

TEST(ParseClaudeLine, FilesChangedComesWithTheFirstUserLineAfterAWrite) {
  // Trace: the first user line comes before any write and yields nothing; Write and Read give two
  // activities; the next user line emits filesChanged and clears the pending write, so the
  // following user line yields nothing; Edit arms it again and the user line with an empty message
  // emits it.
  EXPECT_EQ(claude_lines({R"({"type":"user"})", tool_use("Write", "{}"), tool_use("Read", "{}"), R"({"type":"user"})",
                          R"({"type":"user"})", tool_use("Edit", "{}"), R"({"type":"user","message":{}})"}),
            (std::vector<E>{E::activity("Built your video"), E::activity("Looked over your video"), E::files_changed(),
                            E::activity("Updated your video"), E::files_changed()}));
  // A Read alone arms nothing, so only its activity comes back.
  EXPECT_TRUE(claude_lines({tool_use("Read", "{}"), R"({"type":"user"})"}).size() == 1);
}

TEST(ParseCodexLine, Events) {
  struct Case { const char* line; std::vector<E> events; };
  // thread.started gives a session only for a string id; a started command gives its label; a
  // completed file_change gives one activity per change with a path (a and b here), then
  // filesChanged even for an empty or missing list, and a completed command also gives
  // filesChanged; turn.failed takes error.message when error is an object, and the Reconnecting
  // message is dropped while other error messages are passed on.
  const Case cases[] = {
      {R"({"type":"thread.started","thread_id":"t-1"})", {E::session("t-1")}},
      {R"({"type":"thread.started","thread_id":3})", {}},
      {R"({"type":"turn.started"})", {}},
      {R"({"type":"item.started","item":{"type":"command_execution","command":"bash -lc 'zentrope-sfx add whoosh'"}})",
       {E::activity("Added a sound effect")}},
      {R"({"type":"item.started","item":{"type":"command_execution"}})", {E::activity("Worked on your video")}},
      {R"({"type":"item.started","item":{"type":"agent_message","text":"hi"}})", {}},
      {R"({"type":"item.completed","item":{"type":"file_change","changes":[{"path":"a"},{"kind":"add"},{"path":"b"},7]}})",
       {E::activity("Updated your video"), E::activity("Updated your video"), E::files_changed()}},
      {R"({"type":"item.completed","item":{"type":"file_change","changes":[]}})", {E::files_changed()}},
      {R"({"type":"item.completed","item":{"type":"file_change"}})", {E::files_changed()}},
      {R"({"type":"item.completed","item":{"type":"agent_message","text":"  Made it.\n"}})", {E::text("Made it.")}},
      {R"({"type":"item.completed","item":{"type":"agent_message","text":" "}})", {}},
      {R"({"type":"item.completed","item":{"type":"command_execution","command":"ls"}})", {E::files_changed()}},
      {R"({"type":"item.completed","item":{"type":"reasoning"}})", {}},
      {R"({"type":"item.completed","item":"file_change"})", {}},
      {R"({"type":"item.completed"})", {}},
      {R"({"type":"turn.failed","error":{"message":"Quota exceeded"}})", {E::error("Quota exceeded")}},
      {R"({"type":"turn.failed","error":{"message":""}})", {E::error("")}},
      {R"({"type":"turn.failed","error":["message"]})", {E::error("The agent stopped with an error.")}},
      {R"({"type":"turn.failed"})", {E::error("The agent stopped with an error.")}},
      {R"({"type":"error","message":"Reconnecting... 2/5"})", {}},
      {R"({"type":"error","message":"stream disconnected"})", {E::error("stream disconnected")}},
      {R"({"type":"error"})", {E::error("The agent reported an error.")}},
      {R"({"type":"error","message":null,"item":{"type":"x"}})", {E::error("The agent reported an error.")}},
      {R"([{"type":"error"}])", {}},
      {R"({"type":"error"}{"type":"error"})", {}},
      {"Reading prompt from stdin...", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_codex_line(c.line), c.events) << c.line;
  // No memory between lines: the same thread id is reported every time.
  EXPECT_EQ(parse_codex_line(R"({"type":"thread.started","thread_id":"t"})").size(), 1u);
  // The same id is reported on both calls, unlike parse_claude_line with a shared state.
  EXPECT_EQ(parse_codex_line(R"({"type":"thread.started","thread_id":"t"})").size(), 1u);
}

TEST(CommandActivityLabel, FirstMatchingRowWins) {
  // The pattern is found anywhere in the command, as after the cd prefix; when lint and snapshot
  // both appear the lint label is given; matching is case-sensitive, and render or an empty
  // command get the default.
  const std::pair<const char*, const char*> cases[] = {
      {"cd /x/project && hyperframes lint .", "Made sure it plays well"},
      {"hyperframes check", "Made sure it plays well"},
      {"hyperframes snapshot . --at 1,2", "Took a peek at the video"},
      {"hyperframes lint . && hyperframes snapshot .", "Made sure it plays well"},
      {"zentrope-voice say --voice v --out assets/a.mp3 Hi", "Recorded the voice"},
      {"zentrope-voice voices", "Picked a voice"},
      {"zentrope-sfx add boom", "Added a sound effect"},
      {"zentrope-sfx list --search boom", "Looked through the sound effects"},
      {"hyperframes render", "Worked on your video"},
      {"Hyperframes lint .", "Worked on your video"},
      {"", "Worked on your video"},
  };
  for (const auto& [command, label] : cases) EXPECT_EQ(command_activity_label(command), label) << command;
}

}  // namespace
}  // namespace zt
