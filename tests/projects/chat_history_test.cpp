/*
 * Pins down the chat history file and ProjectStore's handling of it. The static write_chat and
 * parse_chat are checked against exact bytes, against texts to accept or refuse, and against the
 * wording of complaints. load_chat and append_chat are then checked through a project id: a
 * missing file reads as empty, an append replaces the entry with the same id, a damaged or blocked
 * history is never overwritten, appends re-read what another store wrote, an undo record left by
 * an interrupted append is rolled back by the next reader or writer, and concurrent callers lose
 * no entry.
 */
#include <gtest/gtest.h>

#include <thread>

#include "projects/chat_append.hpp"
#include "projects/store.hpp"
#include "support/fakes.hpp"
#include "util/fs.hpp"

namespace zt {
namespace {

namespace fs = std::filesystem;

TEST(ChatFile, WriterBytesAreExact) {
  struct Case {
    std::vector<ChatEntry> entries;
    std::string bytes;
  };
  const Case cases[] = {
      {{}, "[]"},
      {{ChatEntry{.id = "u1", .kind = "user", .text = "Make it \"pop\"\n/ \xC3\xA9\x01", .attachments = {"assets/a.png", "assets/b c.mp4"}, .at = 42}},
       "[\n"
       "  {\n"
       "    \"id\": \"u1\",\n"
       "    \"kind\": \"user\",\n"
       "    \"text\": \"Make it \\\"pop\\\"\\n/ \xC3\xA9\\u0001\",\n"
       "    \"activity\": [],\n"
       "    \"attachments\": [\n"
       "      \"assets/a.png\",\n"
       "      \"assets/b c.mp4\"\n"
       "    ],\n"
       "    \"at\": 42\n"
       "  }\n"
       "]"},
      {{ChatEntry{.id = "a1", .kind = "assistant", .text = "", .activity = {"Writing index.html"}, .at = -1},
        ChatEntry{.id = "n1", .kind = "notice", .text = "Stopped.", .at = 9223372036854775807}},
       "[\n"
       "  {\n"
       "    \"id\": \"a1\",\n"
       "    \"kind\": \"assistant\",\n"
       "    \"text\": \"\",\n"
       "    \"activity\": [\n"
       "      \"Writing index.html\"\n"
       "    ],\n"
       "    \"at\": -1\n"
       "  },\n"
       "  {\n"
       "    \"id\": \"n1\",\n"
       "    \"kind\": \"notice\",\n"
       "    \"text\": \"Stopped.\",\n"
       "    \"activity\": [],\n"
       "    \"at\": 9223372036854775807\n"
       "  }\n"
       "]"},
  };
  test::TempDir dir;
  const auto path = dir / "chat.json";
  for (const auto& c : cases) {
    // Formatter, writer and reader agree: chat_file_text gives the very bytes write_chat writes,
    // and parse_chat gives the entries back unchanged.
    EXPECT_EQ(chat_file_text(c.entries), c.bytes);
    ASSERT_TRUE(ProjectStore::write_chat(path, c.entries));
    EXPECT_EQ(*read_file(path), c.bytes);
    EXPECT_EQ(*ProjectStore::parse_chat(path), c.entries);
  }
  // The compact form used in replies follows the same key order and omission.
  EXPECT_EQ(to_compact(chat_entry_to_json(cases[2].entries[1])),
            R"({"id":"n1","kind":"notice","text":"Stopped.","activity":[],"at":9223372036854775807})");
}

// The reader takes the file in pieces; its complaints still name the problem and where reading
// stopped, and a fault of the text itself comes before a broken rule of an earlier entry.
TEST(ChatFile, ComplaintsNameTheProblemAndWhereItLies) {
  struct Case {
    std::string bytes;
    std::string complaint;
  };
  const std::string no_at = R"([{"id":"1","kind":"user","text":"t"}])";
  // Here at (1.5) is wrong too, but text comes before at in the field order, so the complaint is
  // about text.
  const std::string reordered = "[\n{\"at\": 1.5, \"text\": 5, \"kind\": \"k\", \"id\": \"1\"}\n]\n";
  // The length argument keeps the embedded NUL, which would otherwise end the literal; in "[]\0[]"
  // the NUL is the third byte, hence column 3.
  const Case cases[] = {
      {no_at, "missing field `at` in entry 1" + json_end_position(no_at)},
      // Fields are judged in their order, whatever the file's order of keys.
      {reordered, "invalid type for `text`: a number, expected a string in entry 1" + json_end_position(reordered)},
      {std::string("[]\0[]", 5), "a NUL byte is not allowed at line 1 column 3"},
      {std::string("[\"a\0\"]", 6), "a NUL byte is not allowed at line 1 column 4"},
      {R"([{"id":"1","kind":"k","text":"t","at":1,"other":{"a":1,"a":2}}])", "duplicate key `a` at line 1 column 59"},
      {R"([{"id":1},)", "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1 column 11"},
      {"\xEF\xBB\xBF[]", "a byte-order mark is not allowed at line 1 column 1"},
  };
  test::TempDir dir;
  const auto path = dir / "chat.json";
  for (const auto& c : cases) {
    ASSERT_TRUE(write_file_atomic(path, c.bytes));
    auto r = ProjectStore::parse_chat(path);
    ASSERT_FALSE(r) << c.bytes;
    EXPECT_EQ(r.error(), path.string() + " is damaged: " + c.complaint);
  }
}

TEST(ChatFile, ReaderAcceptsAndRefuses) {
  struct Case {
    std::string bytes;
    bool ok;
  };
  // Whitespace around the list and unknown keys of any shape pass. at must be an integer within
  // int64, so 1.5 and 2^63 fail while -2^63 passes. text and attachments may not be null, and
  // activity items must be strings. A repeated key, a second value after the list, a byte-order
  // mark, invalid UTF-8 and an empty file all fail.
  const Case cases[] = {
      {R"([{"id":"1","kind":"user","text":"t","at":1}])", true},
      {R"( [{"at":1,"text":"t","kind":"k","id":"1","attachments":["a"],"activity":[],"seventh":{}}] )" "\n", true},
      {"[]", true},
      {R"([{"id":"1","kind":"user","text":"t"}])", false},                        // no "at"
      {R"([{"id":"1","kind":"user","text":"t","at":1.5}])", false},
      {R"([{"id":"1","kind":"user","text":"t","at":9223372036854775808}])", false},
      {R"([{"id":"1","kind":"user","text":"t","at":1,"attachments":null}])", false},
      {R"([{"id":"1","kind":"user","text":"t","at":1,"activity":[1]}])", false},
      {R"([{"id":"1","kind":"user","text":"t","at":1,"activity":[[]]}])", false},
      {R"([{"id":"1","kind":"user","text":"t","at":-9223372036854775808,"x":[{"y":[null]}]}])", true},
      {R"([{"id":"1","kind":"user","text":null,"at":1}])", false},
      {R"([{"id":"1","id":"2","kind":"user","text":"t","at":1}])", false},      // repeated key
      {R"([{"id":"1","kind":"user","text":"t","at":1},5])", false},             // not an object
      {R"({"id":"1","kind":"user","text":"t","at":1})", false},                 // not a list
      {"[][]", false},
      {"\xEF\xBB\xBF[]", false},
      {"[\"\xFF\"]", false},
      {"", false},
  };
  test::TempDir dir;
  const auto path = dir / "chat.json";
  for (const auto& c : cases) {
    ASSERT_TRUE(write_file_atomic(path, c.bytes));
    auto r = ProjectStore::parse_chat(path);
    EXPECT_EQ(r.has_value(), c.ok) << c.bytes;
    if (!r) EXPECT_TRUE(r.error().starts_with(path.string() + " is damaged: ")) << r.error();
  }
  ASSERT_TRUE(write_file_atomic(path, cases[1].bytes));
  auto read = ProjectStore::parse_chat(path);
  ASSERT_TRUE(read);
  EXPECT_EQ((*read)[0].attachments, std::vector<std::string>{"a"});
  // The unknown key is gone once the history is saved again.
  ASSERT_TRUE(ProjectStore::write_chat(path, *read));
  EXPECT_EQ(read_file(path)->find("seventh"), std::string::npos);
}

struct ChatProject : ::testing::Test {
  test::TempDir dir;
  ProjectStore store{dir.path()};
  std::string id = store.create_project("x", "claude").value().id;
  fs::path chat = store.chat_path(id).value();
};

TEST_F(ChatProject, LoadTreatsOnlyAMissingFileAsEmpty) {
  EXPECT_TRUE(store.load_chat(id)->empty());  // the new project's "[]"
  fs::remove(chat);
  EXPECT_TRUE(store.load_chat(id)->empty());

  // Anything else that stands in the way is an error, and an append must not paper over it.
  fs::create_directory(chat);
  // A folder at the history's path is a read error rather than an empty history, and the append is
  // refused without removing the folder.
  auto r = store.load_chat(id);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Could not read " + chat.string() + ": ")) << r.error();
  EXPECT_FALSE(store.append_chat(id, ChatEntry{.id = "1", .kind = "user", .text = "t", .at = 1}));
  EXPECT_TRUE(fs::is_directory(chat));
  fs::remove(chat);

  // ".zentrope" replaced by a file: the look-up fails with something other than "missing".
  const auto store_dir = chat.parent_path();
  // With a file in place of .zentrope the system reports Not a directory rather than a missing
  // file, so this too is an error and not an empty history.
  fs::remove_all(store_dir);
  ASSERT_TRUE(write_file_atomic(store_dir, "not a folder"));
  r = store.load_chat(id);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Could not read " + chat.string() + ": Not a directory");

  // x.y is refused by its form; abcd is well formed but names no project.
  EXPECT_EQ(store.load_chat("x.y").error(), "That project id is not valid.");
  EXPECT_EQ(store.load_chat("abcd").error(), "That project no longer exists.");
}

TEST_F(ChatProject, AppendReplacesByIdOrAppends) {
  const ChatEntry u{.id = "u", .kind = "user", .text = "hi", .attachments = {"assets/x.png"}, .at = 1};
  ChatEntry a{.id = "a", .kind = "assistant", .text = "", .activity = {"Thinking"}, .at = 2};
  const ChatEntry n{.id = "n", .kind = "notice", .text = "Stopped.", .at = 3};
  ASSERT_TRUE(store.append_chat(id, u));
  ASSERT_TRUE(store.append_chat(id, a));
  ASSERT_TRUE(store.append_chat(id, n));
  a.text = "Done.";
  a.activity.push_back("Writing index.html");
  // Appending a again under its id replaces it in place, so the order stays u, a, n.
  ASSERT_TRUE(store.append_chat(id, a));
  EXPECT_EQ(*store.load_chat(id), (std::vector<ChatEntry>{u, a, n}));
  EXPECT_EQ(*read_file(chat), chat_file_text({u, a, n}));

  // A project without a history starts one.
  fs::remove(chat);
  ASSERT_TRUE(store.append_chat(id, n));
  EXPECT_EQ(*store.load_chat(id), std::vector<ChatEntry>{n});
}

TEST_F(ChatProject, AppendNeverOverwritesADamagedHistory) {
  const std::string damaged = R"([{"id":"1","kind":"user","text":"the only copy"}])";
  ASSERT_TRUE(write_file_atomic(chat, damaged));
  auto r = store.append_chat(id, ChatEntry{.id = "2", .kind = "user", .text = "t", .at = 1});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find(" is damaged: "), std::string::npos);
  EXPECT_EQ(*read_file(chat), damaged);
}

TEST_F(ChatProject, InPlaceAppendsKeepTheWritersBytesAndNoticeChangesMadeElsewhere) {
  std::vector<ChatEntry> expected;
  // After each append the file must equal a full rewrite of everything so far, so an in-place
  // append writes the writer's exact bytes. at takes the count before the push: 0, 1, 2 and so on.
  // An ASSERT in here only returns from the lambda.
  auto add = [&](ProjectStore& s, std::string entry_id, std::string text) {
    ChatEntry e{.id = std::move(entry_id), .kind = "assistant", .text = std::move(text), .activity = {"Reading a.html"},
                .at = static_cast<int64_t>(expected.size())};
    ASSERT_TRUE(s.append_chat(id, e));
    expected.push_back(e);
    ASSERT_EQ(*read_file(chat), chat_file_text(expected));
  };
  add(store, "1", "first");
  // Quotes, a newline, a tab and multi-byte characters check that the appended piece escapes text
  // the way the writer does.
  add(store, "2", "caf\xC3\xA9 \"quoted\"\nline\t\xF0\x9F\x8E\xAC");
  add(store, "3", "");
  // A second store (another process, the agent's own edit) changes the file behind our back:
  // the next append must see its entry instead of trusting what it saw before.
  ProjectStore other(dir.path());
  add(other, "4", "from elsewhere");
  add(store, "5", "after");
  expected[1].text = "replaced";
  // Replacing entry 2 changes the middle of the file, not its end.
  ASSERT_TRUE(store.append_chat(id, expected[1]));
  EXPECT_EQ(*read_file(chat), chat_file_text(expected));
  EXPECT_EQ(*ProjectStore(dir.path()).load_chat(id), expected);
}

TEST_F(ChatProject, AnInterruptedAppendIsRolledBackByTheNextReaderOrWriter) {
  const std::vector<ChatEntry> before{{.id = "1", .kind = "user", .text = "a", .at = 1},
                                      {.id = "2", .kind = "assistant", .text = "b", .at = 2}};
  const std::string old_bytes = chat_file_text(before);
  const ChatEntry next{.id = "3", .kind = "notice", .text = "c", .at = 3};
  const std::string new_tail = ",\n" + chat_element_text(chat_entry_to_json(next)) + "\n]";
  struct Case {
    const char* name;
    size_t written;  // how much of the new tail reached the file before the crash
  };
  for (const Case& c : {Case{"before any byte", 0}, Case{"torn mid-entry", 9}, Case{"all but the bracket", new_tail.size() - 1},
                        Case{"complete but not yet confirmed", new_tail.size()}}) {
    for (bool by_reader : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (by_reader ? ", read" : ", appended"));
      ASSERT_TRUE(ProjectStore::write_chat(chat, before));
      // The undo record holds the old length in decimal, the size the rollback cuts the file back
      // to.
      ASSERT_TRUE(write_file_atomic(chat_undo_path(chat), std::to_string(old_bytes.size())));
      // The old text without its closing \n], plus the first written bytes of the tail, is what a
      // crash would leave. With 9 bytes written the file is 7 bytes longer than old_bytes: the
      // ",\n" and then 7 bytes of the entry.
      std::string torn = old_bytes.substr(0, old_bytes.size() - 2) + new_tail.substr(0, c.written);
      // The torn text is shorter than the old text only when 0 bytes were written. The old ending
      // is then put back, so that case is the old file unchanged with a record beside it.
      if (torn.size() < old_bytes.size()) torn += old_bytes.substr(torn.size());
      ASSERT_TRUE(write_file_atomic(chat, torn));

      ProjectStore fresh(dir.path());
      if (by_reader) {
        // Even a complete new entry is dropped while the record stands: the reader cuts the file
        // back to exactly old_bytes.
        EXPECT_EQ(*fresh.load_chat(id), before);
        EXPECT_EQ(*read_file(chat), old_bytes);
      } else {
        // Whatever the torn state, the append leaves exactly three entries.
        ASSERT_TRUE(fresh.append_chat(id, next));
        EXPECT_EQ(fresh.load_chat(id)->size(), 3u);
      }
      // Both the reader and the writer remove the record.
      EXPECT_FALSE(fs::exists(chat_undo_path(chat)));
    }
  }
}

// A history removed from outside after a crash mid-append: the project opens with an empty
// history and takes new entries, rather than failing on the record for good.
TEST_F(ChatProject, AnUndoRecordWithoutItsHistoryIsDropped) {
  for (bool by_reader : {true, false}) {
    SCOPED_TRACE(by_reader ? "read" : "appended");
    ASSERT_TRUE(write_file_atomic(chat_undo_path(chat), "100"));
    fs::remove(chat);
    ProjectStore fresh(dir.path());
    if (by_reader) {
      EXPECT_EQ(fresh.load_chat(id)->size(), 0u);
    } else {
      ASSERT_TRUE(fresh.append_chat(id, ChatEntry{.id = "1", .kind = "user", .text = "a", .at = 1}));
      EXPECT_EQ(fresh.load_chat(id)->size(), 1u);
    }
    EXPECT_FALSE(fs::exists(chat_undo_path(chat)));
  }
}

// Four threads add 15 entries each under unique ids t:i, so none replaces another and 60 must
// remain. An ASSERT inside a thread only returns from its lambda.
TEST_F(ChatProject, ConcurrentAppendsKeepEveryEntry) {
  std::vector<std::jthread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 15; ++i)
        ASSERT_TRUE(store.append_chat(id, ChatEntry{.id = std::to_string(t) + ":" + std::to_string(i),
                                                    .kind = "user", .text = "x", .at = i}));
    });
  }
  // Metadata updates share the lock and may interleave with the appends.
  threads.emplace_back([&] {
    for (int i = 0; i < 15; ++i) ASSERT_TRUE(store.set_project_title(id, std::to_string(i)));
  });
  // Clearing the vector joins every jthread before the entries are counted.
  threads.clear();
  EXPECT_EQ(store.load_chat(id)->size(), 60u);
}

}  // namespace
}  // namespace zt
