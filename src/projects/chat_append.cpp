#include "projects/chat_append.hpp"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/fs.hpp"

namespace zt {
namespace {

// A non-empty list in the pretty form ends with its last element's closing brace, a line
// feed and the list's bracket.
constexpr std::string_view kListEnd = "}\n]";
// The undo record holds one decimal length.
constexpr ReadLimit kUndoRecordLimit{.max_bytes = 1 << 10};
// The history as both the append and its rollback open it: only a regular file that is there
// (a pipe or a link the agent put in its place is refused, never waited on or made anew), read
// as well, since the append looks at how the list ends.
constexpr WriteTarget kHistoryInPlace{.how = WriteOpen::existing, .read = true};

void sync_folder(const fs::path& file) {
  int dfd = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

std::expected<void, std::string> pwrite_all(int fd, std::string_view bytes, off_t at) {
  while (!bytes.empty()) {
    ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
    at += n;
  }
  return {};
}

std::expected<void, std::string> remove_undo(const fs::path& chat) {
  if (::unlink(chat_undo_path(chat).c_str()) != 0 && errno != ENOENT) return std::unexpected(errno_text(errno));
  sync_folder(chat);
  return {};
}

}  // namespace

fs::path chat_undo_path(const fs::path& chat) {
  fs::path undo = chat;
  undo += ".undo";
  return undo;
}

std::expected<void, std::string> recover_chat_append(const fs::path& chat) {
  const fs::path undo = chat_undo_path(chat);
  auto record = read_file(undo, kUndoRecordLimit);
  if (!record) {
    if (record.error() == std::errc::no_such_file_or_directory) return {};
    // Not ours (the writer makes a small regular file): left alone, and the history with it.
    if (record.error().category() == read_refusal_category())
      return std::unexpected(read_failure_sentence(undo, kUndoRecordLimit, record.error()));
    return std::unexpected(error_text(record.error()));
  }
  // The record is written atomically, so it is whole; anything else is not ours to act on.
  off_t old_size = 0;
  const char* end = record->data() + record->size();
  auto [ptr, ec] = std::from_chars(record->data(), end, old_size);
  if (ec != std::errc{} || ptr == record->data() || old_size < static_cast<off_t>(kListEnd.size()))
    return remove_undo(chat);
  auto opened = open_for_writing(chat, kHistoryInPlace);
  // A history removed from outside since leaves nothing to roll back; kept, the record would
  // fail every later load of the project.
  if (!opened && opened.error() == std::errc::no_such_file_or_directory) return remove_undo(chat);
  if (!opened) return std::unexpected(error_text(opened.error()));
  UniqueFd f(*opened);
  // The append overwrote only the bracket's line feed and the bracket itself.
  if (auto w = pwrite_all(f.get(), "\n]", old_size - 2); !w) return w;
  if (::ftruncate(f.get(), old_size) != 0 || ::fsync(f.get()) != 0) return std::unexpected(errno_text(errno));
  return remove_undo(chat);
}

std::string chat_element_text(const ojson& entry) {
  ojson list = ojson::array();
  list.push_back(entry);
  std::string text = to_pretty(list);
  // "[\n" + element + "\n]"
  return text.substr(2, text.size() - 4);
}

std::expected<InPlaceAppend, std::string> append_chat_in_place(const fs::path& chat, std::string_view element,
                                                               uint64_t max_bytes) {
  auto opened = open_for_writing(chat, kHistoryInPlace);
  if (!opened) return std::unexpected(error_text(opened.error()));
  UniqueFd f(*opened);
  struct stat st{};
  if (::fstat(f.get(), &st) != 0) return std::unexpected(errno_text(errno));
  if (st.st_size < static_cast<off_t>(kListEnd.size()) + 2) return InPlaceAppend::not_in_form;
  char tail[3];
  if (::pread(f.get(), tail, sizeof tail, st.st_size - 3) != 3 || std::string_view(tail, 3) != kListEnd)
    return InPlaceAppend::not_in_form;
  if (static_cast<uint64_t>(st.st_size) + element.size() + 2 > max_bytes) return InPlaceAppend::full;

  if (auto w = write_file_atomic(chat_undo_path(chat), std::to_string(st.st_size)); !w) return std::unexpected(w.error());
  std::string bytes;
  bytes.reserve(element.size() + 4);
  bytes += ",\n";
  bytes += element;
  bytes += "\n]";
  if (auto w = pwrite_all(f.get(), bytes, st.st_size - 2); !w) {
    (void)recover_chat_append(chat);
    return std::unexpected(w.error());
  }
  if (::fsync(f.get()) != 0) {
    const int err = errno;
    (void)recover_chat_append(chat);
    return std::unexpected(errno_text(err));
  }
  if (auto removed = remove_undo(chat); !removed) return std::unexpected(removed.error());
  return InPlaceAppend::appended;
}

}  // namespace zt
