#pragma once
// File helpers, one concern a header: bounded reads (bounded_read.hpp), writes and atomic writes
// (file_write.hpp), the sweep of what killed writers left (temp_sweep.hpp), and whether a path
// or a descriptor lies inside a folder (containment.hpp). This header holds what they share and
// includes all four, for callers that use several.
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace zt {

namespace fs = std::filesystem;

// Owns one open descriptor (or none, -1) and closes it.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// The system's text for an error code, as the user sees it ("No such file or directory").
std::string error_text(const std::error_code& ec);
std::string errno_text(int err);

}  // namespace zt

#include "util/bounded_read.hpp"
#include "util/containment.hpp"
#include "util/file_write.hpp"
#include "util/temp_sweep.hpp"
