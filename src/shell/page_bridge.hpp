#pragma once
// What the page bridge shares with the rest of the shell.
#include <memory>
#include <string>
#include <string_view>

#include "app/dispatcher.hpp"

namespace zt::shell {

// The commands only the end-to-end tests see (started with the test switch).
std::unique_ptr<CommandTable> make_test_table();

// A JavaScript string literal of `text`.
inline std::string js_string(std::string_view text) { return to_compact(ojson(std::string(text))); }

}  // namespace zt::shell
