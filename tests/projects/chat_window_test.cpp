// A long history reaches the page a window at a time, and reading it never holds the store's
// lock beyond opening the file.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <unistd.h>

#include "projects/chat_append.hpp"
#include "projects/store.hpp"
#include "support/fakes.hpp"
#include "util/fs.hpp"

namespace zt {
namespace {

namespace fs = std::filesystem;

ChatEntry entry_of(size_t i, size_t text_bytes) {
  return ChatEntry{.id = "e" + std::to_string(i),
                   .kind = i % 2 == 0 ? "user" : "assistant",
                   .text = std::string(text_bytes, static_cast<char>('a' + i % 26)),
                   .activity = i % 2 == 0 ? std::vector<std::string>{} : std::vector<std::string>{"Built your video"},
                   .at = static_cast<int64_t>(i)};
}

// The history as the store's writer lays it out, built without a tree of every entry.
std::string history_text(const std::vector<ChatEntry>& entries) {
  if (entries.empty()) return "[]";
  std::string text = "[\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) text += ",\n";
    text += chat_element_text(chat_entry_to_json(entries[i]));
  }
  return text + "\n]";
}

// Every window from the newest back to the first, as the page asks for them.
std::vector<ChatWindow> windows(const std::function<std::expected<ChatWindow, std::string>(std::optional<uint64_t>)>& ask) {
  std::vector<ChatWindow> out;
  std::optional<uint64_t> end;
  do {
    auto w = ask(end);
    EXPECT_TRUE(w) << w.error();
    if (!w) break;
    out.push_back(std::move(*w));
    end = out.back().before;
  } while (*end > 0 && !out.back().entries.empty());
  return out;
}

struct ChatWindows : ::testing::Test {
  test::TempDir dir;
  ProjectStore store{dir.path()};
  std::string id = store.create_project("x", "claude").value().id;
  fs::path chat = store.chat_path(id).value();
};

TEST_F(ChatWindows, WalkTheWholeHistoryNewestFirst) {
  struct Case {
    const char* name;
    size_t count;
    std::function<size_t(size_t)> text_bytes;
  };
  const Case cases[] = {
      {"no entries", 0, [](size_t) { return size_t{0}; }},
      {"fewer than a window", 7, [](size_t) { return size_t{30}; }},
      {"short entries", 1000, [](size_t) { return size_t{20}; }},
      {"entries of every size", 300, [](size_t i) { return (i * 7919) % 20000; }},
      {"entries larger than a window", 5, [](size_t i) { return i == 3 ? size_t(2 * kChatWindowBytes) : size_t{10}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ChatEntry> all;
    for (size_t i = 0; i < c.count; ++i) all.push_back(entry_of(i, c.text_bytes(i)));
    ASSERT_TRUE(write_file_atomic(chat, history_text(all)));
    ASSERT_EQ(*store.load_chat(id), all);

    // Read whole the first time, then from where the store noted the entries lie; a store that
    // knows nothing of the file reads it whole for every window. Both give the same windows.
    const auto known = windows([&](std::optional<uint64_t> end) { return store.chat_window(id, end); });
    const auto fresh = windows([&](std::optional<uint64_t> end) { return ProjectStore(dir.path()).chat_window(id, end); });
    ASSERT_EQ(known.size(), fresh.size());
    std::vector<ChatEntry> joined;
    for (size_t w = 0; w < known.size(); ++w) {
      EXPECT_EQ(known[w].entries, fresh[w].entries) << "window " << w;
      EXPECT_EQ(known[w].before, fresh[w].before) << "window " << w;
      EXPECT_LE(known[w].entries.size(), kChatWindowEntries);
      EXPECT_EQ(known[w].before + known[w].entries.size(), w == 0 ? c.count : known[w - 1].before);
      if (c.count > 0) EXPECT_FALSE(known[w].entries.empty()) << "at least one entry, however long";
      joined.insert(joined.begin(), known[w].entries.begin(), known[w].entries.end());
    }
    EXPECT_EQ(joined, all);
  }
  // A window asked for past the end is the newest; one before the first entry is empty.
  EXPECT_EQ(store.chat_window(id, 1000)->entries, store.chat_window(id)->entries);
  EXPECT_TRUE(store.chat_window(id, 0)->entries.empty());
  EXPECT_EQ(store.chat_window(id, 0)->before, 0u);
}

TEST_F(ChatWindows, FollowAppendsAndChangesMadeElsewhere) {
  std::vector<ChatEntry> all;
  for (size_t i = 0; i < 250; ++i) all.push_back(entry_of(i, 40));
  ASSERT_TRUE(write_file_atomic(chat, history_text(all)));
  ASSERT_EQ(store.chat_window(id)->before, 250 - kChatWindowEntries);

  // The store's own appends keep what it knows of the file up to date.
  for (size_t i = 250; i < 253; ++i) {
    all.push_back(entry_of(i, 40));
    ASSERT_TRUE(store.append_chat(id, all.back()));
  }
  auto same_as_fresh = [&](std::optional<uint64_t> end) {
    auto mine = store.chat_window(id, end);
    auto theirs = ProjectStore(dir.path()).chat_window(id, end);
    ASSERT_TRUE(mine && theirs);
    EXPECT_EQ(mine->entries, theirs->entries);
    EXPECT_EQ(mine->before, theirs->before);
  };
  same_as_fresh(std::nullopt);
  same_as_fresh(153);
  EXPECT_EQ(store.chat_window(id)->entries.back(), all.back());

  // Another writer (another store, the agent) changes the file: what this store knew is dropped.
  ProjectStore other(dir.path());
  all.push_back(entry_of(253, 40));
  ASSERT_TRUE(other.append_chat(id, all.back()));
  EXPECT_EQ(store.chat_window(id)->entries.back(), all.back());
  all[252].text = "replaced";
  ASSERT_TRUE(other.append_chat(id, all[252]));
  same_as_fresh(std::nullopt);
  EXPECT_EQ(store.chat_window(id)->entries.at(kChatWindowEntries - 2).text, "replaced");

  // A damaged history is refused as loading refuses it.
  ASSERT_TRUE(write_file_atomic(chat, history_text(all) + ","));
  auto damaged = store.chat_window(id);
  ASSERT_FALSE(damaged);
  EXPECT_TRUE(damaged.error().starts_with(chat.string() + " is damaged: ")) << damaged.error();
}

TEST_F(ChatWindows, AnAppendPastTheCeilingChangesNothing) {
  const std::vector<ChatEntry> two{entry_of(0, 5), entry_of(1, 5)};
  const std::string bytes = history_text(two);
  const std::string element = chat_element_text(chat_entry_to_json(entry_of(2, 5)));
  const uint64_t after = bytes.size() + element.size() + 2;
  ASSERT_TRUE(write_file_atomic(chat, bytes));
  EXPECT_EQ(append_chat_in_place(chat, element, after - 1), InPlaceAppend::full);
  EXPECT_EQ(*read_file(chat), bytes);
  EXPECT_FALSE(fs::exists(chat_undo_path(chat)));
  EXPECT_EQ(append_chat_in_place(chat, element, after), InPlaceAppend::appended);
  EXPECT_EQ(read_file(chat)->size(), after);
  EXPECT_EQ(ProjectStore::parse_chat(chat)->size(), 3u);
}

// Whether this process holds `path` open.
bool held_open(const fs::path& path) {
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(fd.path(), ec) == path) return true;
  }
  return false;
}

// A history of 100 MB, as a project that has talked for years holds: while it is read and
// checked (which takes a while), another caller gets the store's lock at once. Reads used to
// hold it throughout, and every short command that needs it waited on the main loop.
TEST(ChatHistoryAtSize, ReadingTakesTheStoreLockOnlyToOpenTheFile) {
  test::TempDir dir;
  ProjectStore setup(dir.path());
  const std::string id = setup.create_project("long", "claude").value().id;
  const fs::path chat = fs::canonical(setup.chat_path(id).value());
  std::vector<ChatEntry> all;
  for (size_t i = 0; i < 25000; ++i) all.push_back(entry_of(i, 4000));
  ASSERT_TRUE(write_file_atomic(chat, history_text(all)));
  ASSERT_GE(fs::file_size(chat), 100000000u);

  struct Op {
    const char* name;
    std::function<bool(ProjectStore&)> run;
  };
  const ChatEntry next = entry_of(25000, 10);
  const Op ops[] = {
      {"the newest window", [&](ProjectStore& s) { return s.chat_window(id).value().entries.back() == all.back(); }},
      {"an append", [&](ProjectStore& s) { return s.append_chat(id, next).has_value(); }},
  };
  for (const Op& op : ops) {
    SCOPED_TRACE(op.name);
    ProjectStore store(dir.path());  // knows nothing of the history yet
    auto running = std::async(std::launch::async, [&] { return op.run(store); });
    const auto ceiling = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!held_open(chat) && running.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < ceiling)
      std::this_thread::yield();
    { auto guard = store.lock(); }
    EXPECT_NE(running.wait_for(std::chrono::seconds(0)), std::future_status::ready)
        << "the lock was free only once the history had been read";
    EXPECT_TRUE(running.get());
  }
  EXPECT_EQ(ProjectStore(dir.path()).chat_window(id)->entries.back(), next);
}

}  // namespace
}  // namespace zt
