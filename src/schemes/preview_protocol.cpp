/*
 * Answers preview-scheme requests. "/runtime.html" gets the embedded host page with its security
 * policy, "/assets/<id>/<path>" gets a file of that project, and any other path gets 404. For a
 * project file, the id goes through sources.project_dir. Each path piece is decoded, checked and
 * joined as text. The joined path is resolved with realpath and must lie inside the resolved
 * project folder. The opened descriptor is then checked again for location, type and link count. A
 * single byte range selects a 206 slice. Slices up to in_memory_limit are read into the body, and
 * larger ones hand the descriptor to a PreviewFileBody. Every failure becomes the same 404 text
 * response.
 */
#include "schemes/preview_protocol.hpp"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/fs.hpp"
#include "util/text.hpp"

namespace zt {

namespace {

constexpr std::string_view kNotFound = "Not found";
// Sent, still with status 404, when no host page was embedded.
constexpr std::string_view kRuntimeMissing = "The preview runtime is missing. Run npm run build:runtime.";

// Only A–Z is folded, so bytes outside ASCII compare exactly.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One path piece, percent-decoded. A "%" too close to the end of the piece to carry two digits
// is kept as it is, so a file named "100%" can be reached.
std::optional<std::string> decode_piece(std::string_view piece) {
  std::string out;
  out.reserve(piece.size());
  for (size_t i = 0; i < piece.size(); ++i) {
    if (piece[i] == '%' && i + 2 < piece.size()) {
      int hi = hex_value(piece[i + 1]);
      int lo = hex_value(piece[i + 2]);
      // A "%" followed by two characters that are not both hex rejects the whole piece: "%zz"
      // gives 404.
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(piece[i]);
    }
  }
  // The decoded bytes must be valid UTF-8, so a piece such as "%FF" on its own is rejected.
  if (!is_valid_utf8(out)) return std::nullopt;
  return out;
}

// Absent when the text is not a run of digits (one leading "+" allowed) that fits 64 bits.
std::optional<uint64_t> parse_range_number(std::string_view text) {
  // std::from_chars does not accept a "+", so it is removed here first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value above 2^64−1, such as "18446744073709551616", gives an out-of-range error and so no
  // number.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

struct PreviewRange {
  uint64_t start;
  uint64_t end;  // inclusive
};

// One range at most; anything that does not give a satisfiable range means the whole file.
std::optional<PreviewRange> parse_range(const std::optional<std::string>& header, uint64_t size) {
  // The unit must be the exact lowercase "bytes=", so "Bytes=0-9" is sent the whole file.
  if (!header || header->size() <= 5 || !header->starts_with("bytes=")) return std::nullopt;
  std::string_view ranges = std::string_view(*header).substr(6);
  // Only the first range of a list is used: "bytes=0-9,20-29" gives 0-9.
  ranges = ranges.substr(0, ranges.find(','));
  ranges = trim_ascii(ranges);
  size_t dash = ranges.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto first = parse_range_number(ranges.substr(0, dash));
  auto last = parse_range_number(ranges.substr(dash + 1));
  uint64_t max_end = size == 0 ? 0 : size - 1;
  PreviewRange r{};
  // With size 1000: "0-99" gives 0–99, "500-5000" gives 500–999, "900-" gives 900–999, "-100"
  // gives 900–999 and "-2000" gives 0–999.
  if (first && last) {
    r = {*first, std::min(*last, max_end)};
  } else if (first) {
    r = {*first, max_end};
  } else if (last) {
    r = {*last > size ? 0 : size - *last, max_end};
  } else {
    return std::nullopt;
  }
  // A start past the end, such as "1200-" on 1000 bytes, or any range on an empty file, sends the
  // whole file with 200, not 416. "-0" gives start 1000 > end 999 and is treated the same way.
  if (r.start > r.end || r.end >= size) return std::nullopt;
  return r;
}

// Only the first header named "range", in any letter case, is read. A value with a control
// character or a non-ASCII byte counts as no range at all.
std::optional<std::string> range_header(std::span<const std::pair<std::string, std::string>> headers) {
  for (const auto& [name, value] : headers) {
    if (!iequals(name, "range")) continue;
    for (unsigned char c : value)
      if (!(c == '\t' || (c >= 32 && c <= 126))) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

// realpath resolves every link and "..". Given nullptr it allocates the result, which is copied
// and then freed. A missing path gives nothing.
std::optional<std::string> real_path(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  std::string out(resolved);
  std::free(resolved);
  return out;
}

// Reads exactly `length` bytes at `offset`; a short read is a failure.
bool read_exact(int fd, uint64_t offset, uint64_t length, std::string& out) {
  out.resize(length);
  uint64_t done = 0;
  while (done < length) {
    ssize_t n = ::pread(fd, out.data() + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 means end of file before `length` bytes were read, which happens when the file
    // shrank. The caller then answers 404.
    if (n <= 0) return false;
    done += static_cast<uint64_t>(n);
  }
  return true;
}

PreviewHeaders file_headers(std::string_view file_name) {
  return {{"content-type", preview_content_type(file_name)},
          {"accept-ranges", "bytes"},
          {"cache-control", "no-store"},
          {"access-control-allow-origin", "*"}};
}

// `rest` is "<id>/<path>": "p1/img/a%20b.png" gives id "p1" and appends "/img/a b.png" to that
// project's folder.
PreviewResponse serve_project_file(const PreviewSources& sources, std::string_view rest,
                                   std::span<const std::pair<std::string, std::string>> headers) {
  size_t slash = rest.find('/');
  std::string id(rest.substr(0, slash));
  // Without a slash the file path is empty and `built` is the project folder itself. That path
  // later fails the S_ISREG test and gives 404.
  std::string_view file_path = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
  std::optional<std::string> range = range_header(headers);

  if (!sources.project_dir) return preview_text_response(kNotFound);
  auto dir = sources.project_dir(id);
  if (!dir) return preview_text_response(kNotFound);

  // Pieces are joined as text, never as paths: a decoded "/" at the start of a piece must not
  // restart the path at the file system's root.
  std::string built = dir->string();
  while (!file_path.empty()) {
    size_t end = file_path.find('/');
    std::string_view piece = file_path.substr(0, end);
    file_path = end == std::string_view::npos ? std::string_view{} : file_path.substr(end + 1);
    // Empty pieces, from "//" or a trailing "/", are skipped rather than rejected.
    if (piece.empty()) continue;
    auto decoded = decode_piece(piece);
    if (!decoded || *decoded == "." || *decoded == ".." ||
        decoded->find('\0') != std::string::npos || decoded->find('\\') != std::string::npos)
      return preview_text_response(kNotFound);
    built += '/';
    built += *decoded;
  }

  // The project folder itself must not lead out of the projects folder.
  auto real_root = real_path(dir->parent_path().string());
  auto real_dir = real_path(dir->string());
  // A project folder that resolves to the projects folder itself is refused, along with one that
  // resolves anywhere outside it.
  if (!real_root || !real_dir || *real_dir == *real_root || !lies_inside(*real_root, *real_dir))
    return preview_text_response(kNotFound);
  auto real_file = real_path(built);
  if (!real_file || !lies_inside(*real_dir, *real_file)) return preview_text_response(kNotFound);

  // The agent can swap a folder on the way for a link between the check above and the open, so
  // containment is decided again on what was opened. O_NONBLOCK: a pipe is never waited on.
  int fd = ::open(real_file->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return preview_text_response(kNotFound);
  // Closes the descriptor on every early return below. Setting fd to -1 hands it off instead.
  struct FdGuard {
    int fd;
    ~FdGuard() { if (fd >= 0) ::close(fd); }
  } guard{fd};
  auto opened = opened_path(fd);
  // The path that opened_path reports for the descriptor must still lie inside the resolved
  // project folder.
  if (!opened || !lies_inside(*real_dir, *opened)) return preview_text_response(kNotFound);
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return preview_text_response(kNotFound);
  // A hard link is the same file under a second name, and nothing in a path shows where the
  // other name is: the agent could give a file outside the project a name inside it.
  if (st.st_nlink > 1) return preview_text_response(kNotFound);
  const uint64_t size = static_cast<uint64_t>(st.st_size);

  PreviewResponse response;
  response.headers = file_headers(std::filesystem::path(*real_file).filename().string());
  uint64_t offset = 0;
  uint64_t length = size;
  if (auto r = parse_range(range, size)) {
    offset = r->start;
    // The range is inclusive: 900–999 gives a length of 100.
    length = r->end - r->start + 1;
    response.status = 206;
    response.headers.emplace_back("content-range", "bytes " + std::to_string(r->start) + "-" +
                                                       std::to_string(r->end) + "/" + std::to_string(size));
  } else {
    response.status = 200;
  }

  // With the default limit of 1 << 20 bytes (1048576), smaller slices are read now. A failed read
  // replaces the prepared 206/200 response with 404.
  if (length <= sources.in_memory_limit) {
    if (!read_exact(fd, offset, length, response.body)) return preview_text_response(kNotFound);
  } else {
    // Ownership of the descriptor moves to PreviewFileBody, whose destructor closes it.
    guard.fd = -1;
    response.file = std::make_unique<PreviewFileBody>(fd, offset, length);
  }
  return response;
}

}  // namespace

PreviewFileBody::PreviewFileBody(int fd, uint64_t offset, uint64_t length)
    : fd_(fd), offset_(offset), length_(length) {}

PreviewFileBody::~PreviewFileBody() {
  if (fd_ >= 0) ::close(fd_);
}

// Makes at most one pread per call and may return fewer bytes than asked, so the caller keeps
// calling until it gets 0. pos_ counts the bytes already handed out, starting from offset_.
std::expected<size_t, std::string> PreviewFileBody::read(char* buf, size_t n) {
  if (pos_ >= length_ || n == 0) return 0;
  size_t want = static_cast<size_t>(std::min<uint64_t>(n, length_ - pos_));
  for (;;) {
    ssize_t got = ::pread(fd_, buf, want, static_cast<off_t>(offset_ + pos_));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected("Could not read the file: " + errno_text(errno));
    // pread gave 0 before length_ bytes were delivered, so the file is now shorter than when the
    // response was made.
    if (got == 0) return std::unexpected(std::string("The file ended before its expected size."));
    pos_ += static_cast<uint64_t>(got);
    return static_cast<size_t>(got);
  }
}

// Linear search, case-insensitive; the first match wins.
std::optional<std::string> PreviewResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (iequals(key, name)) return value;
  return std::nullopt;
}

std::string preview_content_security_policy() {
  const std::string origin(kPreviewOrigin);
  // Scripts and styles may only be inline. Images and media may come from data:, blob:, the
  // ztpreview scheme and the origin. Fonts may come from the same sources except blob:. Everything
  // else is blocked.
  return "default-src 'none'; script-src 'unsafe-inline' 'unsafe-eval'; style-src 'unsafe-inline'; "
         "img-src data: blob: ztpreview: " + origin + "; media-src data: blob: ztpreview: " + origin +
         "; font-src data: ztpreview: " + origin;
}

std::string preview_content_type(std::string_view file_name) {
  // The extension follows the last dot. A name whose only dot is its first character, such as
  // ".png", counts as having none.
  size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  std::string_view ext = file_name.substr(dot + 1);
  if (!is_valid_utf8(ext)) return "application/octet-stream";
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"png", "image/png"},   {"jpg", "image/jpeg"},       {"jpeg", "image/jpeg"}, {"gif", "image/gif"},
      {"webp", "image/webp"}, {"avif", "image/avif"},      {"svg", "image/svg+xml"}, {"mp4", "video/mp4"},
      {"m4v", "video/mp4"},   {"mov", "video/quicktime"},  {"webm", "video/webm"}, {"mp3", "audio/mpeg"},
      {"m4a", "audio/mp4"},   {"wav", "audio/wav"},        {"ogg", "audio/ogg"},   {"ttf", "font/ttf"},
      {"otf", "font/otf"},    {"woff", "font/woff"},       {"woff2", "font/woff2"},
  };
  // The match ignores case, so "PHOTO.JPG" gives image/jpeg.
  for (const auto& [e, type] : kTypes)
    if (iequals(ext, e)) return std::string(type);
  return "application/octet-stream";
}

PreviewResponse preview_text_response(std::string_view message) {
  PreviewResponse r;
  // The status is always 404, whatever the message.
  r.status = 404;
  r.headers = {{"content-type", "text/plain"}};
  r.body = std::string(message);
  return r;
}

PreviewResponse serve_preview(const PreviewSources& sources, std::string_view path,
                              std::span<const std::pair<std::string, std::string>> headers) {
  // "/assets/p1/a.png?x=1" is cut to "/assets/p1/a.png" and reaches serve_project_file as
  // "p1/a.png".
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty()) path = "/";
  constexpr std::string_view kAssets = "/assets/";
  if (path.starts_with(kAssets)) return serve_project_file(sources, path.substr(kAssets.size()), headers);
  if (path != "/runtime.html") return preview_text_response(kNotFound);
  if (!sources.host_page) return preview_text_response(kRuntimeMissing);
  PreviewResponse r;
  r.status = 200;
  r.headers = {{"content-type", "text/html; charset=utf-8"},
               {"content-security-policy", preview_content_security_policy()},
               {"cache-control", "no-store"}};
  r.body = std::string(*sources.host_page);
  return r;
}

PreviewResponse handle_preview_request(const ProjectStore& store, std::string_view path,
                                       std::span<const std::pair<std::string, std::string>> headers) {
  // The lambda holds `store` by reference, which is valid because serve_preview finishes within
  // this call. in_memory_limit keeps its default.
  PreviewSources sources{
      .project_dir = [&store](const std::string& id) { return store.project_dir(id); },
      .host_page = find_embedded(embedded_runtime(), "runtime.html"),
  };
  return serve_preview(sources, path, headers);
}

}  // namespace zt
