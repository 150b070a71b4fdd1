#pragma once
// Reading one request message of the page bridge: `{"k": kind, "id": n, …}` as JSON text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.hpp"

namespace zt {

struct PageRequest {
  uint64_t id = 0;
  std::string kind;
  ojson message;                   // the whole message object, when it could be read
  std::optional<std::string> refusal;  // set: the message cannot be read; answer this instead
};

// Every request the page sends waits for its answer, so a message is refused for its id rather
// than dropped. Lone surrogate halves (which JSON.stringify writes for broken JavaScript
// strings) read as U+FFFD. Nothing only when no id can be found to answer.
std::optional<PageRequest> read_page_request(std::string_view text);

}  // namespace zt
