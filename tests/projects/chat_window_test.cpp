// A long history reaches the page a window at a time, and reading it never holds the store's
// lock beyond opening the file.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <fcntl.h>
#include <sys/stat.h>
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
  std::optional<uint64_t> before;
  do {
    auto w = ask(before);
    EXPECT_TRUE(w) << w.error();
    if (!w) break;
    out.push_back(std::move(*w));
    before = out.back().before;
  } while (*before > 0 && !out.back().entries.empty());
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
    const auto known = windows([&](std::optional<uint64_t> before) { return store.chat_window(id, before); });
    const auto fresh = windows([&](std::optional<uint64_t> before) { return ProjectStore(dir.path()).chat_window(id, before); });
    ASSERT_EQ(known.size(), fresh.size());
    std::vector<ChatEntry> joined;
    for (size_t w = 0; w < known.size(); ++w) {
      EXPECT_EQ(known[w].entries, fresh[w].entries) << "window " << w;
      EXPECT_EQ(known[w].before, fresh[w].before) << "window " << w;
      EXPECT_LE(known[w].entries.size(), kChatWindowEntries);
      EXPECT_EQ(known[w].before + known[w].entries.size(), w == 0 ? c.count : known[w - 1].before);
      // Each window names the entry just after it, by which the page joins it to the newer one.
      const std::optional<std::string> next = w == 0 ? std::nullopt : std::optional(known[w - 1].entries.front().id);
      EXPECT_EQ(known[w].next_id, next) << "window " << w;
      EXPECT_EQ(fresh[w].next_id, next) << "window " << w;
      if (c.count > 0) EXPECT_FALSE(known[w].entries.empty()) << "at least one entry, however long";
      joined.insert(joined.begin(), known[w].entries.begin(), known[w].entries.end());
    }
    EXPECT_EQ(joined, all);
  }
  // A window asked for past the end is the newest; one before the first entry is empty.
  EXPECT_EQ(store.chat_window(id, 1000)->entries, store.chat_window(id)->entries);
  EXPECT_TRUE(store.chat_window(id, 0)->entries.empty());
  EXPECT_EQ(store.chat_window(id, 0)->before, 0u);
  EXPECT_EQ(store.chat_window(id, 0)->next_id, "e0");
}

// Whether the project has talked comes from what the store knows of its history, and that
// knowledge holds only for the very file it was taken from: a history replaced from outside by
// another of the same size (a new file, its time set back) is read again, so an entry stored
// again replaces its twin rather than doubling it, and the first-turn test sees the new file.
TEST_F(ChatWindows, AHistoryReplacedByOneOfTheSameSizeIsReadAgain) {
  auto assistant_only = [](size_t n) {
    std::vector<ChatEntry> all;
    for (size_t i = 0; i < n; ++i) {
      all.push_back(entry_of(i, 40));
      all.back().kind = "assistant";
    }
    return all;
  };
  std::vector<ChatEntry> mine = assistant_only(4);
  ASSERT_TRUE(write_file_atomic(chat, history_text(mine)));
  EXPECT_EQ(store.holds_user_entry(id), false);
  ASSERT_EQ(store.chat_window(id)->entries, mine);  // the store now knows the file

  // Same length, same entry sizes: the ids and the kinds differ.
  std::vector<ChatEntry> theirs = assistant_only(4);
  theirs[1].kind = "userxxxxx";  // as long as "assistant"
  for (auto& e : theirs) e.id[0] = 'f';
  const std::string text = history_text(theirs);
  ASSERT_EQ(text.size(), history_text(mine).size());
  struct stat before{};
  ASSERT_EQ(::stat(chat.c_str(), &before), 0);
  ASSERT_TRUE(write_file_atomic(chat, text));
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, chat.c_str(), times, 0), 0);

  ChatEntry again = theirs[2];
  again.text = std::string(40, 'z');
  ASSERT_TRUE(store.append_chat(id, again));
  auto all = store.load_chat(id).value();
  ASSERT_EQ(all.size(), 4u) << "an entry stored again doubled";
  EXPECT_EQ(all[2].text, again.text);

  // The first-turn test: a user entry in a replaced file of the same size is seen.
  theirs[1].kind = "user";
  theirs[1].text += "xxxxx";  // the five bytes the kind lost
  ASSERT_EQ(history_text(theirs).size(), history_text(all).size());
  ASSERT_TRUE(store.chat_window(id));
  struct stat now{};
  ASSERT_EQ(::stat(chat.c_str(), &now), 0);
  ASSERT_TRUE(write_file_atomic(chat, history_text(theirs)));
  const timespec same[2] = {now.st_atim, now.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, chat.c_str(), same, 0), 0);
  EXPECT_EQ(store.holds_user_entry(id), true);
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
