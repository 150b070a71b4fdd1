// A project's chat history ("chat.json"): its file form, and reading and adding to it through
// the store.
//
// The store's lock guards what the store knows of each history (ChatIndex) and orders the
// writers; it is held to open a history and to look up or replace that knowledge, never while a
// history is read or checked. A reader opens the file under the lock and takes its last two
// bytes there: an append in place overwrites only those (the list's closing line) and adds
// after them, and a rewrite replaces the file by a rename, so everything else the reader reads
// later, outside the lock, is exactly what the file held when it was opened.
#include <algorithm>
#include <cerrno>
#include <deque>
#include <sys/stat.h>
#include <unistd.h>

#include "projects/chat_append.hpp"
#include "projects/chat_read.hpp"
#include "projects/store.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace zt {
namespace {

std::string path_text(const fs::path& p) { return utf8_lossy(p.native()); }

int64_t mtime_ns(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// How many histories the store keeps its knowledge of; one more forgets another.
constexpr size_t kKnownHistories = 64;

// A history opened under the lock, to be read outside it. No descriptor: there is no history.
struct ChatSnapshot {
  UniqueFd fd;
  ChatFileState file;
  std::string tail;
};

ChatFileState file_state(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, mtime_ns(st)};
}

std::optional<ChatFileState> file_state_now(const fs::path& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return file_state(st);
}

// Call under the store's lock. A missing file is a project that has not talked yet; any other
// failure is reported, so a caller never mistakes an unreadable history for an empty one.
std::expected<ChatSnapshot, std::string> open_snapshot(const fs::path& path) {
  if (auto recovered = recover_chat_append(path); !recovered)
    return std::unexpected("Could not read " + path_text(path) + ": " + recovered.error());
  ChatSnapshot snapshot;
  struct stat st{};
  auto fd = open_for_reading(path, kChatHistoryLimit, st);
  if (!fd) {
    if (fd.error() == std::errc::no_such_file_or_directory) return snapshot;
    return std::unexpected(read_failure_sentence(path, kChatHistoryLimit, fd.error()));
  }
  snapshot.fd = UniqueFd(*fd);
  snapshot.file = file_state(st);
  if (st.st_size >= 2) {
    char tail[2];
    if (::pread(*fd, tail, sizeof tail, st.st_size - 2) != 2)
      return std::unexpected("Could not read " + path_text(path) + ": " + errno_text(errno));
    snapshot.tail.assign(tail, sizeof tail);
  }
  return snapshot;
}

// Reads the history of a snapshot (outside the lock), noting what the store keeps of it.
std::expected<void, std::string> scan(const fs::path& path, const ChatSnapshot& snapshot,
                                      ChatIndex& index, const ChatVisitor& visit) {
  index.file = snapshot.file;
  auto layout = read_chat(ChatBytes{snapshot.fd.get(), static_cast<uint64_t>(snapshot.file.size), snapshot.tail},
                          [&](ChatEntry&& entry, uint64_t i, uint64_t from, uint64_t to) {
                            index.ids.insert(entry.id);
                            if (entry.kind == "user") index.has_user = true;
                            visit(std::move(entry), i, from, to);
                          });
  if (!layout) {
    if (layout.error().damaged) return std::unexpected(path_text(path) + " is damaged: " + layout.error().text);
    return std::unexpected("Could not read " + path_text(path) + ": " + layout.error().text);
  }
  index.starts = std::move(layout->starts);
  index.end = layout->end;
  return {};
}

// The first entry of the window that ends before entry `b`: at most kChatWindowEntries
// entries, starting within kChatWindowBytes of the last one's start, and at least one.
size_t window_start(const std::vector<uint64_t>& starts, size_t b) {
  size_t a = b - 1;
  while (a > 0 && b - (a - 1) <= kChatWindowEntries && starts[b - 1] - starts[a - 1] <= kChatWindowBytes) --a;
  return a;
}

// Gathers the window that ends before entry `before` (all of them: the newest) while a whole
// history is read, by the same rule as window_start, and the id of entry `before`.
class WindowCollector {
 public:
  explicit WindowCollector(std::optional<uint64_t> before) : before_(before) {}
  void add(ChatEntry&& entry, uint64_t index, uint64_t from) {
    if (before_ && index >= *before_) {
      if (index == *before_) next_id_ = std::move(entry.id);
      return;
    }
    kept_.push_back({std::move(entry), index, from});
    while (kept_.size() > kChatWindowEntries ||
           (kept_.size() > 1 && kept_.back().from - kept_.front().from > kChatWindowBytes))
      kept_.pop_front();
  }
  ChatWindow take(uint64_t count) {
    ChatWindow window;
    window.before = kept_.empty() ? std::min(before_.value_or(count), count) : kept_.front().index;
    for (auto& k : kept_) window.entries.push_back(std::move(k.entry));
    window.next_id = std::move(next_id_);
    return window;
  }

 private:
  struct Kept {
    ChatEntry entry;
    uint64_t index;
    uint64_t from;
  };
  std::optional<uint64_t> before_;
  std::deque<Kept> kept_;
  std::optional<std::string> next_id_;
};

}  // namespace

ojson chat_entry_to_json(const ChatEntry& e) {
  ojson o = ojson::object();
  o["id"] = e.id;
  o["kind"] = e.kind;
  o["text"] = e.text;
  o["activity"] = e.activity;
  if (!e.attachments.empty()) o["attachments"] = e.attachments;
  o["at"] = e.at;
  return o;
}

std::string chat_file_text(const std::vector<ChatEntry>& entries) {
  ojson list = ojson::array();
  for (const auto& e : entries) list.push_back(chat_entry_to_json(e));
  return to_pretty(list);
}

std::expected<fs::path, std::string> ProjectStore::chat_path(const std::string& id) const {
  auto dir = project_dir(id);
  if (!dir) return std::unexpected(dir.error());
  return *dir / ".zentrope" / "chat.json";
}

template <class Visit>
std::expected<void, std::string> ProjectStore::read_history(const fs::path& path, Visit&& visit) const {
  std::unique_lock guard(mutex_);
  auto snapshot = open_snapshot(path);
  guard.unlock();
  if (!snapshot) return std::unexpected(snapshot.error());
  if (!snapshot->fd) return {};
  ChatIndex index;
  if (auto read = scan(path, *snapshot, index, visit); !read) return read;
  remember_chat(path, std::move(index));
  return {};
}

std::expected<std::vector<ChatEntry>, std::string> ProjectStore::load_chat(const std::string& id) const {
  auto path = chat_path(id);
  if (!path) return std::unexpected(path.error());
  std::vector<ChatEntry> entries;
  auto read = read_history(*path, [&](ChatEntry&& e, uint64_t, uint64_t, uint64_t) { entries.push_back(std::move(e)); });
  if (!read) return std::unexpected(read.error());
  return entries;
}

std::expected<ChatWindow, std::string> ProjectStore::chat_window(const std::string& id,
                                                                 std::optional<uint64_t> before) const {
  auto path = chat_path(id);
  if (!path) return std::unexpected(path.error());
  if (auto window = window_from_index(*path, before)) return std::move(*window);
  WindowCollector collector(before);
  uint64_t count = 0;
  auto read = read_history(*path, [&](ChatEntry&& e, uint64_t i, uint64_t from, uint64_t) {
    collector.add(std::move(e), i, from);
    count = i + 1;
  });
  if (!read) return std::unexpected(read.error());
  return collector.take(count);
}

std::expected<bool, std::string> ProjectStore::holds_user_entry(const std::string& id) const {
  auto path = chat_path(id);
  if (!path) return std::unexpected(path.error());
  {
    std::lock_guard guard(mutex_);
    if (recover_chat_append(*path)) {
      if (const ChatIndex* index = known_chat(*path)) return index->has_user;
    }
  }
  bool user = false;
  auto read = read_history(*path, [&](ChatEntry&& e, uint64_t, uint64_t, uint64_t) { user = user || e.kind == "user"; });
  if (!read) return std::unexpected(read.error());
  return user;
}

// A window read from where the store noted its entries lie, with the entry just after it for
// its next_id; none when the store knows nothing of the history as it is now (the caller then
// reads it whole).
std::optional<ChatWindow> ProjectStore::window_from_index(const fs::path& path, std::optional<uint64_t> before) const {
  UniqueFd fd;
  uint64_t from = 0, stop = 0;
  size_t first = 0, count = 0;
  bool next = false;
  {
    std::lock_guard guard(mutex_);
    if (!recover_chat_append(path)) return std::nullopt;
    ChatIndex* index = known_chat(path);
    if (index == nullptr) return std::nullopt;
    struct stat st{};
    auto opened = open_for_reading(path, kChatHistoryLimit, st);
    if (!opened) return std::nullopt;
    fd = UniqueFd(*opened);
    if (file_state(st) != index->file) return std::nullopt;
    const size_t n = index->starts.size();
    const size_t b = static_cast<size_t>(std::min<uint64_t>(before.value_or(n), n));
    next = b < n;
    if (b == 0) {
      if (!next) return ChatWindow{{}, 0, std::nullopt};
      first = 0;
      count = 0;
    } else {
      first = window_start(index->starts, b);
      count = b - first;
    }
    from = index->starts[first];
    const size_t last = next ? b + 1 : b;  // just past the last entry read
    stop = last < n ? index->starts[last] : index->end;
  }
  // Whole entries and what separates them; the list's brackets are put around them.
  std::string text(stop - from + 1, '[');
  size_t got = 1;
  while (got < text.size()) {
    const ssize_t n = ::pread(fd.get(), text.data() + got, text.size() - got, static_cast<off_t>(from + got - 1));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    got += static_cast<size_t>(n);
  }
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (text.size() > 1 && blank(text.back())) text.pop_back();
  if (text.back() == ',') text.pop_back();
  text += ']';
  ChatWindow window{{}, first, std::nullopt};
  auto read = read_chat(text, [&](ChatEntry&& e, uint64_t, uint64_t, uint64_t) { window.entries.push_back(std::move(e)); });
  if (!read || window.entries.size() != count + (next ? 1 : 0)) return std::nullopt;
  if (next) {
    window.next_id = std::move(window.entries.back().id);
    window.entries.pop_back();
  }
  return window;
}

void ProjectStore::remember_chat(const fs::path& path, ChatIndex index) const {
  std::lock_guard guard(mutex_);
  // Only a history still as it was read: an append meanwhile made what was read out of date.
  if (file_state_now(path) != index.file) return;
  if (chats_.size() >= kKnownHistories && !chats_.contains(path.native())) chats_.erase(chats_.begin());
  chats_[path.native()] = std::move(index);
}

// The index of a history file, when the file is still exactly as the store last saw it.
ChatIndex* ProjectStore::known_chat(const fs::path& path) const {
  auto it = chats_.find(path.native());
  if (it == chats_.end()) return nullptr;
  if (file_state_now(path) != it->second.file) {
    chats_.erase(it);
    return nullptr;
  }
  return &it->second;
}

std::expected<std::vector<ChatEntry>, std::string> ProjectStore::parse_chat(const fs::path& path) {
  ChatSnapshot snapshot;
  struct stat st{};
  auto fd = open_for_reading(path, kChatHistoryLimit, st);
  if (!fd) return std::unexpected(read_failure_sentence(path, kChatHistoryLimit, fd.error()));
  snapshot.fd = UniqueFd(*fd);
  snapshot.file = file_state(st);
  std::vector<ChatEntry> entries;
  ChatIndex index;
  auto read = scan(path, snapshot, index, [&](ChatEntry&& e, uint64_t, uint64_t, uint64_t) { entries.push_back(std::move(e)); });
  if (!read) return std::unexpected(read.error());
  return entries;
}

std::expected<void, std::string> ProjectStore::write_chat(const fs::path& path, const std::vector<ChatEntry>& entries) {
  if (auto w = write_file_atomic(path, chat_file_text(entries)); !w)
    return std::unexpected("Could not save " + path_text(path) + ": " + w.error());
  return {};
}

std::expected<void, std::string> ProjectStore::append_chat(const std::string& id, const ChatEntry& entry) {
  std::unique_lock guard(mutex_);
  auto path = chat_path(id);
  if (!path) return std::unexpected(path.error());
  if (auto recovered = recover_chat_append(*path); !recovered)
    return std::unexpected("Could not save " + path_text(*path) + ": " + recovered.error());

  // What the history holds, when the store does not know it yet: read outside the lock, and
  // taken only if no other writer changed the file meanwhile (else read again; the third time
  // under the lock, so that a history changed without end still gets its entry).
  ChatIndex* index = known_chat(*path);
  for (int attempt = 0; index == nullptr; ++attempt) {
    auto snapshot = open_snapshot(*path);
    if (!snapshot) return std::unexpected(snapshot.error());
    if (!snapshot->fd) break;
    const bool unlocked = attempt < 2;
    if (unlocked) guard.unlock();
    ChatIndex fresh;
    auto read = scan(*path, *snapshot, fresh, [](ChatEntry&&, uint64_t, uint64_t, uint64_t) {});
    if (unlocked) guard.lock();
    if (!read) return std::unexpected(read.error());
    if (file_state_now(*path) != fresh.file) {
      if (attempt >= 2) break;  // changed under the lock: a writer outside the app
      continue;
    }
    if (chats_.size() >= kKnownHistories && !chats_.contains(path->native())) chats_.erase(chats_.begin());
    index = &(chats_[path->native()] = std::move(fresh));
  }

  if (index != nullptr && !index->ids.contains(entry.id)) {
    const std::string element = chat_element_text(chat_entry_to_json(entry));
    auto appended = append_chat_in_place(*path, element, kChatHistoryLimit.max_bytes);
    if (!appended) {
      chats_.erase(path->native());
      return std::unexpected("Could not save " + path_text(*path) + ": " + appended.error());
    }
    if (*appended == InPlaceAppend::full) return std::unexpected(std::string(kChatFullSentence));
    if (*appended == InPlaceAppend::appended) {
      const uint64_t old_size = static_cast<uint64_t>(index->file.size);
      auto now = file_state_now(*path);
      if (!now || static_cast<uint64_t>(now->size) != old_size + element.size() + 2) {
        chats_.erase(path->native());
        return {};
      }
      index->file = *now;
      index->ids.insert(entry.id);
      if (entry.kind == "user") index->has_user = true;
      index->starts.push_back(old_size + element.find('{'));
      index->end = old_size + element.size();
      return {};
    }
  }

  // Replacing an entry, or a history that is empty or not in the writer's form: rewritten whole,
  // under the lock (no turn does either with a long history: its entries are new, and the
  // store's writer made the file).
  chats_.erase(path->native());
  std::vector<ChatEntry> entries;
  auto snapshot = open_snapshot(*path);
  if (!snapshot) return std::unexpected(snapshot.error());
  if (snapshot->fd) {
    ChatIndex ignored;
    auto read = scan(*path, *snapshot, ignored, [&](ChatEntry&& e, uint64_t, uint64_t, uint64_t) { entries.push_back(std::move(e)); });
    if (!read) return std::unexpected(read.error());
  }
  auto same = std::find_if(entries.begin(), entries.end(), [&](const ChatEntry& e) { return e.id == entry.id; });
  if (same != entries.end()) *same = entry;
  else entries.push_back(entry);
  const std::string text = chat_file_text(entries);
  if (text.size() > kChatHistoryLimit.max_bytes) return std::unexpected(std::string(kChatFullSentence));
  if (auto w = write_file_atomic(*path, text); !w)
    return std::unexpected("Could not save " + path_text(*path) + ": " + w.error());
  return {};
}

}  // namespace zt
