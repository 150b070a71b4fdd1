#pragma once
// Reading a stored chat history ("chat.json") as a stream.
//
// A history grows with every turn and may reach hundreds of megabytes. Reading it into one text
// and a tree of JSON values cost several times its size and seconds of work; this reader takes
// the file in pieces, checks it as strictly as the rest of the stored files (the whole list,
// every entry), and hands each entry to the caller, which keeps only what it needs: the page's
// window of entries, the ids, or all of them. It also notes where each entry starts in the file,
// so a later window can be read from there without reading the file again.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "projects/store.hpp"

namespace zt {

// The bytes of a history: `size` bytes of the file behind `fd` from offset 0, except that the
// last `tail.size()` of them are taken from `tail` instead (they were read under the store's
// lock, before an append could overwrite them; everything before them never changes).
struct ChatBytes {
  int fd = -1;
  uint64_t size = 0;
  std::string_view tail;
};

// Where a history's entries lie in its file: the offset of each entry's opening brace, and the
// offset just past the last entry's closing brace.
struct ChatLayout {
  std::vector<uint64_t> starts;
  uint64_t end = 0;
};

// Called with each entry in stored order, its index and the offsets of its first and just past
// its last byte.
using ChatVisitor = std::function<void(ChatEntry&& entry, uint64_t index, uint64_t from, uint64_t to)>;

// Why a read failed: the file breaks the reading rules (`damaged`, with the reader's complaint
// and where it lies, " at line L column C"), or it could not be read (the system's text).
struct ChatReadError {
  bool damaged = true;
  std::string text;
};

// Reads a whole history. Any fault of the file makes the whole read fail; the caller names the
// file. Entries are handed over only while the file is sound so far; a fault found later still
// fails the read.
std::expected<ChatLayout, ChatReadError> read_chat(const ChatBytes& bytes, const ChatVisitor& visit);

// The same for a history held as text (a test, or a slice of a file wrapped in brackets; the
// offsets are then those of the text).
std::expected<ChatLayout, std::string> read_chat(std::string_view text, const ChatVisitor& visit);

}  // namespace zt
