#pragma once
// The `ztpreview` scheme: serves the preview host page and the files of a project (pictures,
// media, fonts) to the preview frame. Pure: a request path and headers in, a response out; the
// shell turns the response into a WebKit scheme response.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "projects/store.hpp"
#include "util/embedded.hpp"

namespace zt {

using PreviewHeaders = std::vector<std::pair<std::string, std::string>>;

// A slice of an open file, read on demand so a large video or narration file is never held in
// memory whole. Owns the descriptor. Reads may happen on any one thread at a time.
class PreviewFileBody {
 public:
  PreviewFileBody(int fd, uint64_t offset, uint64_t length);
  ~PreviewFileBody();
  PreviewFileBody(const PreviewFileBody&) = delete;
  PreviewFileBody& operator=(const PreviewFileBody&) = delete;

  int fd() const { return fd_; }
  uint64_t offset() const { return offset_; }
  uint64_t length() const { return length_; }
  uint64_t remaining() const { return length_ - pos_; }
  // Hands the descriptor to the caller, who closes it; offset() and length() stay as they were.
  int release() { return std::exchange(fd_, -1); }

  // Copies the next bytes of the slice into `buf` (at most `n`); 0 once the slice is done.
  // A file that ends before the slice does (it shrank after the response was made) or
  // cannot be read gives an error sentence.
  std::expected<size_t, std::string> read(char* buf, size_t n);

 private:
  int fd_;
  uint64_t offset_;
  uint64_t length_;
  uint64_t pos_ = 0;
};

struct PreviewResponse {
  int status = 404;
  PreviewHeaders headers;                  // in the order they must be sent
  std::string body;                        // the body, unless `file` is set
  std::unique_ptr<PreviewFileBody> file;   // set: the body is streamed from this slice

  uint64_t content_length() const { return file ? file->length() : body.size(); }
  // The value of a header (names compare without regard to ASCII case), if present.
  std::optional<std::string> header(std::string_view name) const;
};

// Project files up to this size are read while the request is handled; larger ones are
// streamed from the open file.
inline constexpr uint64_t kPreviewInMemoryLimit = 1 << 20;

// The origin the web view gives the scheme on Linux.
inline constexpr std::string_view kPreviewOrigin = "ztpreview://localhost";

// What the handler reads besides the request.
struct PreviewSources {
  // A project's folder by id, or an error sentence (never shown: any failure is "Not found").
  std::function<std::expected<std::filesystem::path, std::string>(const std::string&)> project_dir;
  std::optional<std::string_view> host_page;  // runtime.html's bytes, when it was built
  uint64_t in_memory_limit = kPreviewInMemoryLimit;
};

// The content security policy of the host page (also carried by its own meta element).
std::string preview_content_security_policy();

// The content type of a project file, by its name's extension.
std::string preview_content_type(std::string_view file_name);

// The 404 plain-text response.
PreviewResponse preview_text_response(std::string_view message);

// Answers one request. `path` is the address's path (a query or fragment is ignored; empty
// counts as "/"); of the headers only `range` is read.
PreviewResponse serve_preview(const PreviewSources& sources, std::string_view path,
                              std::span<const std::pair<std::string, std::string>> headers);

// The scheme handler the shell registers for `ztpreview`: the project store and the host page
// compiled into the executable.
PreviewResponse handle_preview_request(const ProjectStore& store, std::string_view path,
                                       std::span<const std::pair<std::string, std::string>> headers);

}  // namespace zt
