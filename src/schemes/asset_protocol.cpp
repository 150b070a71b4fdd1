#include "schemes/asset_protocol.hpp"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "desktop/desktop.hpp"
#include "sfx/library.hpp"
#include "util/fs.hpp"

namespace zt {
namespace fs = std::filesystem;

namespace {

std::optional<uint64_t> parse_u64(std::string_view s) {
  if (s.empty() || s.size() > 19) return std::nullopt;
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto l = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (l(a[i]) != l(b[i])) return false;
  }
  return true;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The folders whose files the page shows: a project's (attached images) and the two
// sound-effects folders (clips it plays). Nothing at the data folder's root, where the account
// key and the stores' temporary files live, lies in any of them.
bool in_served_folder(const fs::path& real_root, const fs::path& real) {
  for (std::string_view folder : {std::string_view("projects"), kSfxFolder, kSfxCustomFolder})
    if (lies_inside(real_root / folder, real)) return true;
  return false;
}

// The account key is for the back end alone; no page shows it, by whatever name it is asked
// for. Checked on the path before anything is opened, and on the open file after.
bool is_withheld_path(const fs::path& real_root, const fs::path& real) {
  return real == real_root / "account.json" || is_atomic_temp_name(real.filename().string());
}

// The file itself, whatever names lead to it: the account file's identity; a temporary file
// of the stores' writer (a killed writer of the account file leaves the key in one); any file
// with a second name, since a hard link can give the key, or any other file, a name that no
// path check sees through; and a file its owner may not read, as a replaced or forgotten
// account file is left, so that the last name a hard link kept of it gives nothing.
bool is_withheld_file(const fs::path& real_root, const fs::path& opened, const struct stat& st) {
  if (is_withheld_path(real_root, opened) || st.st_nlink > 1 || (st.st_mode & S_IRUSR) == 0) return true;
  struct stat key{};
  return ::stat((real_root / "account.json").c_str(), &key) == 0 && key.st_dev == st.st_dev && key.st_ino == st.st_ino;
}

}  // namespace

RangeRequest parse_byte_range(std::optional<std::string_view> header, uint64_t size) {
  RangeRequest whole;
  if (!header) return whole;
  std::string_view h = trim_blanks(*header);
  const size_t eq = h.find('=');
  if (eq == std::string_view::npos || !iequals(trim_blanks(h.substr(0, eq)), "bytes")) return whole;
  std::string_view ranges = trim_blanks(h.substr(eq + 1));
  if (ranges.find(',') != std::string_view::npos) return whole;
  const size_t dash = ranges.find('-');
  if (dash == std::string_view::npos) return whole;
  const std::string_view a = trim_blanks(ranges.substr(0, dash)), b = trim_blanks(ranges.substr(dash + 1));
  RangeRequest unsatisfiable{RangeRequest::Kind::Unsatisfiable, {}};
  if (a.empty()) {
    // The last n bytes.
    auto n = parse_u64(b);
    if (!n) return whole;
    if (*n == 0 || size == 0) return unsatisfiable;
    const uint64_t len = std::min(*n, size);
    return {RangeRequest::Kind::Part, {size - len, size - 1}};
  }
  auto first = parse_u64(a);
  if (!first) return whole;
  std::optional<uint64_t> last;
  if (!b.empty()) {
    last = parse_u64(b);
    if (!last || *last < *first) return whole;
  }
  if (*first >= size) return unsatisfiable;
  return {RangeRequest::Kind::Part, {*first, std::min(last.value_or(size - 1), size - 1)}};
}

FileSlice::~FileSlice() {
  if (fd >= 0) ::close(fd);
}

std::optional<std::string> SchemeResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return std::nullopt;
}

SchemeResponse text_response(int status, std::string_view text) {
  SchemeResponse r;
  r.status = status;
  r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  r.body = std::string(text);
  return r;
}

std::string asset_url(std::string_view path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out = std::string(kAssetOrigin) + "/";
  for (unsigned char c : path) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::optional<fs::path> asset_path_from_url(std::string_view url) {
  const std::string prefix = std::string(kAssetOrigin) + "/";
  if (url.size() < prefix.size() || !iequals(url.substr(0, prefix.size()), prefix)) return std::nullopt;
  std::string_view rest = url.substr(prefix.size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  auto decoded = percent_decode(rest);
  if (!decoded || decoded->empty()) return std::nullopt;
  // The page may also write the path unencoded after the origin.
  if (decoded->front() != '/') decoded->insert(decoded->begin(), '/');
  return fs::path(*decoded).lexically_normal();
}

SchemeResponse serve_asset(const fs::path& root, std::string_view url, std::optional<std::string_view> range_header) {
  auto path = asset_path_from_url(url);
  if (!path) return text_response(404, "Not found");
  std::error_code ec;
  const fs::path real_root = fs::canonical(root, ec);
  if (ec) return text_response(404, "Not found");
  // Resolve before opening, so nothing outside the folder (a device, a pipe) is even opened.
  const fs::path real = fs::canonical(*path, ec);
  if (ec) return text_response(404, "Not found");
  if (!in_served_folder(real_root, real) || is_withheld_path(real_root, real)) return text_response(403, "Forbidden");

  const int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return text_response(errno == EACCES ? 403 : 404, errno == EACCES ? "Forbidden" : "Not found");
  auto slice_owner = std::make_unique<FileSlice>(fd, 0, 0);
  // A folder on the way may have been swapped for a link since the check: look again at what
  // was actually opened.
  const auto opened = opened_path(fd);
  if (!opened || !in_served_folder(real_root, *opened)) return text_response(403, "Forbidden");
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return text_response(404, "Not found");
  if (is_withheld_file(real_root, *opened, st)) return text_response(403, "Forbidden");
  const uint64_t size = static_cast<uint64_t>(st.st_size);

  SchemeResponse r;
  const RangeRequest range = parse_byte_range(range_header, size);
  if (range.kind == RangeRequest::Kind::Unsatisfiable) {
    r = text_response(416, "Range Not Satisfiable");
    r.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    return r;
  }
  r.headers.emplace_back("Content-Type", content_type_for(real.filename().string()));
  r.headers.emplace_back("Accept-Ranges", "bytes");
  if (range.kind == RangeRequest::Kind::Part) {
    r.status = 206;
    r.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.range.first) + "-" +
                                                std::to_string(range.range.last) + "/" + std::to_string(size));
    slice_owner->offset = range.range.first;
    slice_owner->length = range.range.length();
  } else {
    r.status = 200;
    slice_owner->length = size;
  }
  r.headers.emplace_back("Content-Length", std::to_string(slice_owner->length));
  r.file = std::move(slice_owner);
  return r;
}

}  // namespace zt
