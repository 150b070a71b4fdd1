#pragma once
// The file-asset scheme: the page shows local files (chat thumbnails, downloaded and own sound
// clips) through it, and only files that resolve, links followed, inside the folders it shows
// them from: the projects folder and the two sound-effects folders of the data folder.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zt {

// An inclusive byte range of a file.
struct ByteRange {
  uint64_t first = 0;
  uint64_t last = 0;
  uint64_t length() const { return last - first + 1; }
};

// What a "Range" header asks of a file of `size` bytes. A header that is absent, malformed,
// of another unit or lists several ranges is ignored (the whole file is sent).
struct RangeRequest {
  enum class Kind { Whole, Part, Unsatisfiable } kind = Kind::Whole;
  ByteRange range;
};
RangeRequest parse_byte_range(std::optional<std::string_view> header, uint64_t size);

// An open file's slice, sent as the response body. Owns the descriptor.
struct FileSlice {
  int fd = -1;
  uint64_t offset = 0;
  uint64_t length = 0;
  FileSlice(int fd, uint64_t offset, uint64_t length) : fd(fd), offset(offset), length(length) {}
  ~FileSlice();
  FileSlice(const FileSlice&) = delete;
  FileSlice& operator=(const FileSlice&) = delete;
};

struct SchemeResponse {
  int status = 404;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;                  // unless `file` is set
  std::unique_ptr<FileSlice> file;   // the body is read from this slice
  std::optional<std::string> header(std::string_view name) const;
};

// The address through which the page shows a local file (what convertFileSrc makes).
std::string asset_url(std::string_view path);
// The file path an asset address names; nothing for another scheme or a malformed escape.
std::optional<std::filesystem::path> asset_path_from_url(std::string_view url);

// Answers one file-asset request: 403 for a file outside the served folders of the data folder
// `root` and for what is withheld (the account file by any name, the stores' temporary files, a
// file with more than one hard link, a file its owner may not read), 404 for a missing or
// non-regular file, 206/416 for byte ranges. Nothing outside the served folders is opened for
// reading, and what was opened is checked again.
SchemeResponse serve_asset(const std::filesystem::path& root, std::string_view url,
                           std::optional<std::string_view> range_header);

// A plain-text response ("Not found" and the like).
SchemeResponse text_response(int status, std::string_view text);

}  // namespace zt
