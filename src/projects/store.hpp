#pragma once
// The project store: one folder per video under the data folder's "projects", its metadata
// ("project.json") and chat history ("chat.json") in the project's ".zentrope" folder.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <sys/types.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "projects/trash.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"

namespace zt {

// The most bytes of a project's stored files that are read (sizes no real one reaches: a
// history of 256 MiB is hundreds of thousands of turns); a bigger one is a damaged file.
inline constexpr ReadLimit kProjectMetaLimit{.max_bytes = uint64_t{4} << 20};
inline constexpr ReadLimit kChatHistoryLimit{.max_bytes = uint64_t{256} << 20};

struct ProjectMeta {
  std::string id;
  std::string title;
  int64_t createdAt = 0;
  int64_t updatedAt = 0;
  std::string agent;
  std::optional<std::string> sessionId;
  std::optional<std::string> lastRender;
  bool operator==(const ProjectMeta&) const = default;
};

struct ChatEntry {
  std::string id;
  std::string kind;  // "user", "assistant", "notice"
  std::string text;
  std::vector<std::string> activity;
  std::vector<std::string> attachments;
  int64_t at = 0;
  bool operator==(const ChatEntry&) const = default;
};

// The page's share of a history: entries in stored order, and how many older ones come before
// them. A long history reaches the page a window at a time, newest first, so opening a project
// costs what one screen of it costs, however long it has grown.
// A window's bound is `before`: the number of entries older than it, which is also the index of
// its first entry; the next older window is the one asked for with that same `before`.
struct ChatWindow {
  std::vector<ChatEntry> entries;
  uint64_t before = 0;
  // The id of the entry just after the window, none when the window ends the history: the page
  // joins a window to what it shows only when this is the first entry it shows, so a history
  // changed meanwhile (older entries removed from outside) never shows an entry twice.
  std::optional<std::string> next_id;
};
// A window holds at most this many entries, and they start within this many bytes of the file
// (at least one entry, however long).
inline constexpr size_t kChatWindowEntries = 100;
inline constexpr uint64_t kChatWindowBytes = uint64_t{512} << 10;

// What an append answers when the history would grow past the reader's ceiling: the app never
// writes a history it would then refuse to read.
inline constexpr std::string_view kChatFullSentence =
    "This video's chat history is full. Start a new video to go on.";

// Milliseconds since the Unix epoch (UTC), sub-millisecond part dropped.
int64_t now_ms();
// A random lower-case hyphenated UUID version 4 from the system's random source.
std::string new_uuid_v4();
// The fixed "hyperframes.json" written into every new project.
std::string_view hyperframes_file_text();

// The compact reply form and the stored form of "project.json" (same keys, same order).
ojson meta_to_json(const ProjectMeta& meta);
std::string meta_file_text(const ProjectMeta& meta);
// An entry as JSON; "attachments" is left out when empty, in files and replies alike.
ojson chat_entry_to_json(const ChatEntry& entry);
std::string chat_file_text(const std::vector<ChatEntry>& entries);

// A history file as the store last saw it: its identity, size and time of change.
struct ChatFileState {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  int64_t mtime_ns = 0;
  bool operator==(const ChatFileState&) const = default;
};

// What the store knows of a history file it has read or written, while the file is as it last
// saw it: the ids it holds, so an append need not read it again, and where each entry starts,
// so a window of the page need not either.
struct ChatIndex {
  ChatFileState file;
  std::unordered_set<std::string> ids;
  std::vector<uint64_t> starts;
  uint64_t end = 0;  // just past the last entry
  bool has_user = false;  // an entry of kind "user" is there: the project has talked before
};

// A project moved into the trash folder: its name there, and the sweep that removes it.
struct DeletedProject {
  std::string entry;
  uint64_t sweep = 0;
};

class ProjectStore {
 public:
  // Clears what deletions left in the trash folder when the app last ended.
  explicit ProjectStore(std::filesystem::path root);
  const std::filesystem::path& root() const { return root_; }

  std::expected<std::filesystem::path, std::string> project_dir(const std::string& id) const;
  std::expected<std::filesystem::path, std::string> meta_path(const std::string& id) const;
  static std::expected<ProjectMeta, std::string> read_meta(const std::filesystem::path& path);
  static std::expected<void, std::string> write_meta(const std::filesystem::path& path, const ProjectMeta& meta);

  std::expected<ProjectMeta, std::string> create_project(const std::string& title, const std::string& agent);
  // Takes the project out of the list at once (its folder is moved into the trash folder in one
  // rename) and has its files removed off the caller's thread (see trash.hpp). It does not look
  // at the project's work: whoever calls it has stopped that, and waited for its end, first.
  std::expected<DeletedProject, std::string> delete_project(const std::string& id);
  TrashSweeper& trash() { return trash_; }
  std::vector<ProjectMeta> list_projects() const;
  std::expected<ProjectMeta, std::string> set_last_render(const std::string& id, const std::string& path);
  std::expected<ProjectMeta, std::string> set_project_title(const std::string& id, const std::string& title);
  // The update pattern: under the lock, read, change, stamp updatedAt, write.
  template <class F>
  std::expected<ProjectMeta, std::string> update(const std::string& id, F&& change);

  // Chat history. load_chat treats only a missing file as an empty history. The lock is held
  // only to open the file and to look up or replace what the store knows of it: reading and
  // checking a history of any length happens outside it, on the caller's thread.
  std::expected<std::filesystem::path, std::string> chat_path(const std::string& id) const;
  std::expected<std::vector<ChatEntry>, std::string> load_chat(const std::string& id) const;
  // The newest window of the history, or (with `before`) the window just before entry `before`.
  // Checks the whole history the first time, as load_chat does; later windows of an unchanged
  // history are read from where the store noted their entries lie.
  std::expected<ChatWindow, std::string> chat_window(const std::string& id,
                                                     std::optional<uint64_t> before = std::nullopt) const;
  // Whether the history holds an entry of kind "user" (a turn's first-turn test), from what the
  // store knows of it; only a history it does not know yet (or that changed behind its back) is
  // read, once, as a stream, and then known.
  std::expected<bool, std::string> holds_user_entry(const std::string& id) const;
  static std::expected<std::vector<ChatEntry>, std::string> parse_chat(const std::filesystem::path& path);
  static std::expected<void, std::string> write_chat(const std::filesystem::path& path,
                                                     const std::vector<ChatEntry>& entries);
  // Replaces the entry with the same id, or appends it; under the lock. A new entry is added
  // in place, in time independent of the history's length (see chat_append.hpp). A history
  // that would grow past kChatHistoryLimit is left as it is, with kChatFullSentence.
  std::expected<void, std::string> append_chat(const std::string& id, const ChatEntry& entry);

  std::unique_lock<std::mutex> lock() const { return std::unique_lock(mutex_); }

 private:
  std::expected<ProjectMeta, std::string> update_locked(const std::string& id,
                                                        const std::function<void(ProjectMeta&)>& change);
  template <class Visit>
  std::expected<void, std::string> read_history(const std::filesystem::path& path, Visit&& visit) const;
  std::optional<ChatWindow> window_from_index(const std::filesystem::path& path, std::optional<uint64_t> before) const;
  void remember_chat(const std::filesystem::path& path, ChatIndex index) const;
  ChatIndex* known_chat(const std::filesystem::path& path) const;

  std::filesystem::path root_;
  mutable std::mutex mutex_;
  mutable std::unordered_map<std::string, ChatIndex> chats_;
  TrashSweeper trash_;
};

template <class F>
std::expected<ProjectMeta, std::string> ProjectStore::update(const std::string& id, F&& change) {
  return update_locked(id, std::function<void(ProjectMeta&)>(std::forward<F>(change)));
}

// The reply of projects_list: every readable project, newest updatedAt first.
ojson projects_list_json(const ProjectStore& store);


}  // namespace zt
