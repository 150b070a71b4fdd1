/*
 * Parses JSON with nlohmann's reader under stricter rules and turns its errors into short messages
 * ending in a line and column. parse_impl refuses a byte-order mark and any NUL byte first, then,
 * unless repeated keys may let the last win, keeps a stack of key sets through the parser callback
 * and throws on a repeat. describe rewrites the reader's errors so that none of the text it read
 * appears in them. The other helpers replace lone surrogate escapes, give positions as text and
 * print values with invalid UTF-8 replaced.
 */
#include "util/json.hpp"

#include <charconv>
#include <optional>
#include <unordered_set>
#include <vector>

namespace zt {
namespace {

struct Position {
  size_t line = 1;
  size_t column = 1;
};

// Line and column (both from 1) of the byte at `offset`.
Position position_of(std::string_view text, size_t offset) {
  Position p;
  // Columns count bytes, not characters, so a two-byte character moves the column by two.
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++p.line;
      p.column = 1;
    } else {
      ++p.column;
    }
  }
  return p;
}

std::string at(Position p) {
  return " at line " + std::to_string(p.line) + " column " + std::to_string(p.column);
}

// The offset just past the `index`-th object key (from 0) of a text that parsed up to there.
size_t key_end(std::string_view text, size_t index) {
  // Walks the strings of the text and counts those followed by a colon, which are keys; for
  // {"a":1,"b":{"a":2}} index 2 is the inner "a", and the offset is just past its closing quote.
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '"') continue;
    size_t j = i + 1;
    while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
    const size_t end = std::min(j + 1, text.size());
    size_t k = end;
    while (k < text.size() && (text[k] == ' ' || text[k] == '\t' || text[k] == '\n' || text[k] == '\r')) ++k;
    if (k < text.size() && text[k] == ':' && seen++ == index) return end;
    i = end - 1;
  }
  return text.size();
}

// The reader's complaint without its library tag and without the text it last read (which
// may be a piece of a secret), followed by the position.
std::string describe(const nlohmann::json::parse_error& e, std::string_view text) {
  std::string_view what = e.what();
  // e.byte - 1 is the offset of the last byte read; a byte of 0 stays at the start.
  Position p = position_of(text, e.byte == 0 ? 0 : e.byte - 1);
  constexpr std::string_view kLine = "parse error at line ";
  // When the reader's message holds its own line and column, they replace the computed position
  // and the text before them is dropped.
  if (auto l = what.find(kLine); l != std::string_view::npos) {
    std::string_view rest = what.substr(l + kLine.size());
    size_t line = 0, column = 0;
    auto [a, ea] = std::from_chars(rest.data(), rest.data() + rest.size(), line);
    constexpr std::string_view kColumn = ", column ";
    std::string_view after = rest.substr(static_cast<size_t>(a - rest.data()));
    if (ea == std::errc() && after.starts_with(kColumn)) {
      after.remove_prefix(kColumn.size());
      auto [b, eb] = std::from_chars(after.data(), after.data() + after.size(), column);
      if (eb == std::errc()) {
        p = {line, column};
        what = after.substr(static_cast<size_t>(b - after.data()));
      }
    }
  } else if (auto tag = what.find("] "); tag != std::string_view::npos) {
    what.remove_prefix(tag + 2);
  }
  if (what.starts_with(": ")) what.remove_prefix(2);
  if (what.starts_with("parse error: ")) what.remove_prefix(13);
  std::string message(what);
  constexpr std::string_view kLastRead = "; last read: '";
  // Cuts from "; last read: '" up to the quote before "; expected", or to the end when that is
  // missing, so no read text is left.
  if (auto from = message.find(kLastRead); from != std::string::npos) {
    auto expected = message.rfind("'; expected ");
    if (expected != std::string::npos && expected >= from + kLastRead.size())
      message.erase(from, expected + 1 - from);
    else
      message.erase(from);
  }
  return message + at(p);
}

struct RepeatedKey {
  std::string key;
  size_t index;
};

template <class Json>
std::expected<Json, std::string> parse_impl(std::string_view text, RepeatedKeys repeated) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected("a byte-order mark is not allowed" + at({1, 1}));
  // The reader would take a NUL byte for the end of the text and accept whatever follows it;
  // no valid JSON text holds one, even inside a string.
  if (auto nul = text.find('\0'); nul != std::string_view::npos)
    return std::unexpected("a NUL byte is not allowed" + at(position_of(text, nul)));
  // One set per open object, innermost last, so a key is checked only against keys of its own
  // object.
  std::vector<std::unordered_set<std::string>> keys;
  size_t key_count = 0;
  typename Json::parser_callback_t cb = [&](int /*depth*/, typename Json::parse_event_t event,
                                            Json& parsed) -> bool {
    using E = typename Json::parse_event_t;
    switch (event) {
      case E::object_start: keys.emplace_back(); break;
      case E::object_end: if (!keys.empty()) keys.pop_back(); break;
      case E::key: {
        const auto& k = parsed.template get_ref<const std::string&>();
        // Thrown rather than returning false so parsing stops at once; the count of keys before it
        // lets key_end find the repeat's position.
        if (!keys.empty() && !keys.back().insert(k).second) throw RepeatedKey{k, key_count};
        ++key_count;
        break;
      }
      default: break;
    }
    return true;
  };
  try {
    // With no callback, a later repeat of a key overwrites the earlier value.
    if (repeated == RepeatedKeys::LastWins) return Json::parse(text.begin(), text.end(), nullptr, true);
    return Json::parse(text.begin(), text.end(), cb, /*allow_exceptions=*/true);
  } catch (const RepeatedKey& r) {
    return std::unexpected("duplicate key `" + r.key + "`" + at(position_of(text, key_end(text, r.index))));
  } catch (const nlohmann::json::parse_error& e) {
    return std::unexpected(describe(e, text));
  } catch (const std::exception& e) {
    // Any other exception from the reader is reported with its own text.
    return std::unexpected(std::string(e.what()));
  }
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The code unit of a "\uXXXX" escape starting at `i`, when there is one.
std::optional<unsigned> escape_at(std::string_view text, size_t i) {
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return std::nullopt;
  unsigned v = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    if (!is_hex(text[k])) return std::nullopt;
    // (c | 0x20) lowers an uppercase hex letter, so one formula covers both cases.
    v = v * 16 + static_cast<unsigned>(text[k] <= '9' ? text[k] - '0' : (text[k] | 0x20) - 'a' + 10);
  }
  return v;
}

}  // namespace

std::expected<json, std::string> parse_strict(std::string_view text, RepeatedKeys repeated) {
  return parse_impl<json>(text, repeated);
}
std::expected<ojson, std::string> parse_strict_ordered(std::string_view text) {
  return parse_impl<ojson>(text, RepeatedKeys::Refuse);
}

std::string json_error_text(const nlohmann::json::exception& error) {
  if (const auto* parse = dynamic_cast<const nlohmann::json::parse_error*>(&error)) return describe(*parse, {});
  return error.what();
}

std::string json_position_text(size_t line, size_t column) { return at({line, column}); }

std::string json_end_position(std::string_view text) {
  // Points just past the last non-blank byte, so an error at the end is not placed after trailing
  // blank lines.
  size_t end = text.size();
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\n' || text[end - 1] == '\r'))
    --end;
  return at(position_of(text, end));
}

std::string replace_lone_surrogates(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      out.push_back(c);
      continue;
    }
    if (c == '"') {
      in_string = false;
      out.push_back(c);
      continue;
    }
    if (c != '\\' || i + 1 >= text.size()) {
      out.push_back(c);
      continue;
    }
    auto unit = escape_at(text, i);
    if (!unit || *unit < 0xD800 || *unit > 0xDFFF) {
      // Any other escape: copied with the character it escapes.
      out.append(text.substr(i, 2));
      ++i;
      continue;
    }
    if (*unit <= 0xDBFF) {
      auto low = escape_at(text, i + 6);
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
        out.append(text.substr(i, 12));
        i += 11;
        continue;
      }
    }
    // A lone surrogate: i += 5 and the loop's ++i step past all six bytes of its escape.
    out.append("\\uFFFD");
    i += 5;
  }
  return out;
}

std::string to_compact(const ojson& value) {
  // error_handler_t::replace prints invalid UTF-8 in strings as U+FFFD instead of throwing.
  return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}
std::string to_compact(const json& value) {
  return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}
std::string to_pretty(const ojson& value) {
  return value.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
}

}  // namespace zt
