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

std::expected<std::vector<fs::directory_entry>, std::string> list_folder(const fs::path& dir) {
  std::unique_ptr<DIR, DirCloser> handle(::opendir(dir.c_str()));
  if (!handle) return std::unexpected(errno_text(errno));
  std::vector<fs::directory_entry> entries;
  int failures = 0;
  while (failures < kFailuresInARow) {
    errno = 0;
    const dirent* entry = ::readdir(handle.get());
    if (!entry) {
      if (errno == 0) break;  // the end of the folder
      ++failures;
      continue;
    }
    failures = 0;
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    std::error_code ec;  // a failed look at the entry is asked again by whoever uses it
    entries.emplace_back(dir / entry->d_name, ec);
  }
  return entries;
}

}  // namespace zt
