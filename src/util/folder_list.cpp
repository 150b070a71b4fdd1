/*
 * Reads a folder's entries through readdir, leaving out "." and ".." and any entry whose read
 * fails, and gives up after eight failed reads in a row; list_folder runs next_folder_entry over a
 * handle that closes itself on every return.
 */
#include "util/folder_list.hpp"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>

#include "util/fs.hpp"

namespace zt {

namespace {
constexpr int kFailuresInARow = 8;
struct DirCloser { void operator()(DIR* d) const { ::closedir(d); } };
}  // namespace

const dirent* next_folder_entry(DIR* dir) {
  for (int failures = 0; failures < kFailuresInARow;) {
    // readdir returns null both at the end and on failure, and only errno, cleared before the
    // call, tells the two apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      if (errno == 0) return nullptr;  // the end of the folder
      ++failures;
      continue;
    }
    failures = 0;
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    return entry;
  }
  return nullptr;
}

std::expected<std::vector<fs::directory_entry>, std::string> list_folder(const fs::path& dir) {
  std::unique_ptr<DIR, DirCloser> handle(::opendir(dir.c_str()));
  if (!handle) return std::unexpected(errno_text(errno));
  std::vector<fs::directory_entry> entries;
  while (const dirent* entry = next_folder_entry(handle.get())) {
    std::error_code ec;  // a failed look at the entry is asked again by whoever uses it
    entries.emplace_back(dir / entry->d_name, ec);
  }
  return entries;
}

}  // namespace zt
