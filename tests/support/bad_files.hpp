#pragma once
// Files that are not what their name promises, as the agent can leave them in a project (or
// anyone in the data folder), and a way to call something that may hang on one without hanging
// the test run.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace zt::test {

enum class BadFile {
  Fifo,        // a named pipe nobody writes to: a blocking open or read waits forever
  LinkToZero,  // a link to /dev/zero: endless bytes
  Sparse,      // a regular file of the given size that takes no disk space
  Folder,
};

const char* bad_file_name(BadFile kind);

// What lies at a path (its type, inode and size, a link not followed), to show that nothing
// replaced or rewrote it.
struct FileIdentity {
  unsigned type = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  bool operator==(const FileIdentity&) const = default;
};
FileIdentity identity_of(const std::filesystem::path& path);

// Puts `kind` at `path` (replacing what is there); `size` is the sparse file's length.
void make_bad_file(const std::filesystem::path& path, BadFile kind, uint64_t size = uint64_t{2} << 30);

// Puts a Unix socket at `path` that nothing listens on: it cannot be opened at all.
void make_socket(const std::filesystem::path& path);

// What `call` returned when run in a child process of its own, or why it returned nothing: it
// did not answer within `ceiling` (the child is then killed), or it died (for instance of
// running out of memory: the child may use at most `memory` bytes more than the test did). A
// call that hangs or reads without end thus fails its test instead of hanging the run.
struct Answer {
  bool answered = false;
  std::string text;  // what the call returned, or why there is no answer
  std::chrono::duration<double> took{};
};
Answer answer_within(const std::function<std::string()>& call,
                     std::chrono::seconds ceiling = std::chrono::seconds(30),
                     uint64_t memory = uint64_t{1} << 30);

}  // namespace zt::test
