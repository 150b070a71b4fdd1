#pragma once
// Appending to a stored chat history in time that does not grow with the history.
//
// The history file is one JSON list in the store's pretty form, rewritten whole by the store's
// writer. A long-lived project holds thousands of entries, so rewriting (and re-reading) all of
// it for every entry a turn adds would make each turn slower than the last. Instead the new
// entry overwrites the list's closing bytes in place. Before the file is touched, its old
// length goes into an undo record beside it ("chat.json.undo", written atomically and flushed);
// the record is removed once the new bytes are on disk. Whoever next opens the history under
// the store's lock and finds a record rolls the file back to that length, so a crash at any
// moment leaves the history as it was before the append or as it is after it, never torn.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/json.hpp"

namespace zt {

// The undo record of an in-place append to `chat`.
std::filesystem::path chat_undo_path(const std::filesystem::path& chat);

// Rolls back an interrupted in-place append, if one left its undo record. Call under the
// store's lock before reading or writing the history.
std::expected<void, std::string> recover_chat_append(const std::filesystem::path& chat);

// One list element as the store's pretty writer lays it out inside the list.
std::string chat_element_text(const ojson& entry);

enum class InPlaceAppend {
  appended,
  // Nothing changed: the file does not end like a non-empty list of the store's form; the
  // caller rewrites the history whole.
  not_in_form,
  // Nothing changed: the history would grow past `max_bytes`.
  full,
};

// Appends one element (from chat_element_text) to the history at `chat` in place, unless the
// file would then hold more than `max_bytes`: a file of `size` bytes becomes one of `size +
// element.size() + 2` bytes, with the element at offset `size`. The error is the system's text.
std::expected<InPlaceAppend, std::string> append_chat_in_place(const std::filesystem::path& chat,
                                                               std::string_view element, uint64_t max_bytes);

}  // namespace zt
