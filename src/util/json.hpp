#pragma once
// JSON helpers shared by every stored file and every answer to the page.
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zt {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// What a key repeated in one object means: a fault, or (for outside programs' output, which is
// read as JSON.parse would) the last of its values counts.
enum class RepeatedKeys { Refuse, LastWins };

// Parses one JSON value strictly: no byte-order mark, no repeated key in any object (unless
// `repeated` says otherwise), nothing but blanks, tabs, carriage returns and line feeds around
// the value, valid UTF-8. The error names the first problem found (a repeated key between
// backticks) and ends with " at line L column C", where reading stopped. A NUL byte anywhere is
// refused.
std::expected<json, std::string> parse_strict(std::string_view text, RepeatedKeys repeated = RepeatedKeys::Refuse);
std::expected<ojson, std::string> parse_strict_ordered(std::string_view text);

// The reader's complaint about a text it stopped reading, worded as parse_strict words it (for a
// caller that reads a stream with the reader's SAX interface): "... at line L column C".
std::string json_error_text(const nlohmann::json::exception& error);

// " at line L column C": a position as the complaints above name it (both from 1).
std::string json_position_text(size_t line, size_t column);

// " at line L column C" just past the last character of a text that parsed: where reading
// stopped, for a complaint about the value read (a missing or mistyped field).
std::string json_end_position(std::string_view text);

// The JSON text with every "\uXXXX" escape of an unpaired surrogate replaced by "\uFFFD":
// JavaScript strings may hold such halves, and their text is still meant to be read.
std::string replace_lone_surrogates(std::string_view text);

// Compact text as the page receives it (no whitespace, UTF-8 kept as is).
std::string to_compact(const ojson& value);
std::string to_compact(const json& value);

// The stored-file form: two-space indentation, "\n" line ends, no final line break.
std::string to_pretty(const ojson& value);

}  // namespace zt
