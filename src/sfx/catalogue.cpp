/*
 * Reads, checks and writes a catalogue manifest of clips. Parsing is strict and all-or-nothing:
 * through fields, each record may be an object with named members or an array of its members in
 * order, and one bad clip rejects the whole manifest. write_manifest lays out the JSON by hand,
 * with seconds_text spelling each duration, and store_manifest writes the result atomically.
 * is_valid_clip_file checks a clip's file name on its own.
 */
#include "sfx/catalogue.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "util/fs.hpp"
#include "util/json.hpp"

namespace zt {
namespace {

// Accepts only non-negative whole JSON numbers no larger than max; a number the parser holds as
// floating point, such as 3.0, is refused.
std::optional<uint64_t> whole_number(const json& v, uint64_t max) {
  if (v.is_number_unsigned()) {
    const uint64_t n = v.get<uint64_t>();
    if (n > max) return std::nullopt;
    return n;
  }
  // "-0" is the only negative whole number that reads (as 0).
  if (v.is_number_integer() && v.get<int64_t>() == 0) return 0;
  return std::nullopt;
}

std::optional<std::string> text(const json& v) {
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

// The members of a record, by name for an object or by position for an array of its fields.
std::optional<std::vector<const json*>> fields(const json& v, std::initializer_list<const char*> names) {
  std::vector<const json*> out;
  // The object form needs every name and ignores extra members; the array form needs exactly as
  // many items, taken by position.
  if (v.is_object()) {
    for (const char* name : names) {
      auto it = v.find(name);
      if (it == v.end()) return std::nullopt;
      out.push_back(&*it);
    }
    return out;
  }
  if (v.is_array() && v.size() == names.size()) {
    for (const auto& item : v) out.push_back(&item);
    return out;
  }
  return std::nullopt;
}

std::optional<Clip> parse_clip(const json& v) {
  auto f = fields(v, {"id", "name", "file", "category", "seconds", "bytes"});
  if (!f) return std::nullopt;
  Clip clip;
  auto id = text(*(*f)[0]), name = text(*(*f)[1]), file = text(*(*f)[2]), category = text(*(*f)[3]);
  // seconds may be any finite number, negative or fractional, while bytes must be a whole number.
  if (!id || !name || !file || !category || !(*f)[4]->is_number()) return std::nullopt;
  auto bytes = whole_number(*(*f)[5], std::numeric_limits<uint64_t>::max());
  if (!bytes) return std::nullopt;
  const double seconds = (*f)[4]->get<double>();
  if (!std::isfinite(seconds)) return std::nullopt;
  return Clip{std::move(*id), std::move(*name), std::move(*file), std::move(*category), seconds, *bytes};
}

std::string quoted(const std::string& s) {
  // Invalid UTF-8 in a text is replaced instead of throwing, and non-ASCII characters are written
  // as they are, not escaped.
  return json(s).dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

std::optional<Manifest> parse_manifest(std::string_view bytes) {
  auto value = parse_strict(bytes);
  if (!value) return std::nullopt;
  auto f = fields(*value, {"version", "files"});
  if (!f) return std::nullopt;
  // The version must fit in 32 bits; files must be an array, possibly empty.
  auto version = whole_number(*(*f)[0], std::numeric_limits<uint32_t>::max());
  if (!version || !(*f)[1]->is_array()) return std::nullopt;
  Manifest m;
  m.version = static_cast<uint32_t>(*version);
  for (const auto& item : *(*f)[1]) {
    auto clip = parse_clip(item);
    if (!clip) return std::nullopt;
    m.files.push_back(std::move(*clip));
  }
  return m;
}

// Tens of thousands of clips, beyond the largest catalogue the service may send (4 MiB) laid
// out as the writer lays it out.
constexpr ReadLimit kCatalogueFileLimit{.max_bytes = 16 << 20};

std::optional<Manifest> read_manifest(const std::filesystem::path& folder) {
  auto bytes = read_file(folder / kManifestFile, kCatalogueFileLimit);
  if (!bytes) return std::nullopt;
  return parse_manifest(*bytes);
}

std::string seconds_text(double seconds) {
  if (!std::isfinite(seconds)) seconds = 0;  // outside the data model; never written as such
  char buf[64];
  const double magnitude = std::fabs(seconds);
  // Numbers from 1e16 up, or below 1e-5, go scientific. The exponent is rewritten without its plus
  // sign and leading zeros, so "1.5e-07" becomes "1.5e-7" and "1e+16" becomes "1e16".
  if (magnitude != 0 && (magnitude >= 1e16 || magnitude < 1e-5)) {
    auto end = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::scientific).ptr;
    std::string s(buf, end);  // "1e+16", "1.5e-07"
    const size_t e = s.find('e');
    std::string exponent = s.substr(e + 1);
    std::string sign;
    if (exponent[0] == '-') sign = "-";
    exponent.erase(0, exponent.find_first_not_of("+-"));
    // The min keeps one digit even when every digit is zero.
    exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
    return s.substr(0, e) + "e" + sign + exponent;
  }
  auto end = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::fixed).ptr;
  std::string s(buf, end);
  // Fixed notation of a whole number has no point, so 3 is written as "3.0", while 0.25 stays
  // "0.25".
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

std::string write_manifest(const Manifest& m) {
  std::string out = "{\n  \"version\": " + std::to_string(m.version) + ",\n  \"files\": [";
  // An empty list is written as "[]" on the same line; the text never ends with a newline.
  if (m.files.empty()) return out + "]\n}";
  out += "\n";
  for (size_t i = 0; i < m.files.size(); ++i) {
    const Clip& c = m.files[i];
    out += "    {\n";
    out += "      \"id\": " + quoted(c.id) + ",\n";
    out += "      \"name\": " + quoted(c.name) + ",\n";
    out += "      \"file\": " + quoted(c.file) + ",\n";
    out += "      \"category\": " + quoted(c.category) + ",\n";
    out += "      \"seconds\": " + seconds_text(c.seconds) + ",\n";
    out += "      \"bytes\": " + std::to_string(c.bytes) + "\n";
    out += i + 1 < m.files.size() ? "    },\n" : "    }\n";
  }
  return out + "  ]\n}";
}

std::expected<void, std::string> store_manifest(const std::filesystem::path& folder, const Manifest& manifest) {
  return write_file_atomic(folder / kManifestFile, write_manifest(manifest));
}

bool is_valid_clip_file(std::string_view name) {
  // Accepts names of 1 to 119 characters that do not start with a dot and use only ASCII letters,
  // digits, '-', '_' and '.', so a valid name never holds a slash.
  if (name.empty() || name.size() > 119 || name.front() == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

}  // namespace zt
