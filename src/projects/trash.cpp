#include "projects/trash.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "projects/store.hpp"
#include "util/folder_list.hpp"
#include "util/fs.hpp"

namespace zt {
namespace {

// Folders held open at once while a tree is removed.
constexpr size_t kOpenFolders = 32;

DIR* open_folder(int parent, const char* name) {
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) ::close(fd);
  return dir;
}

// Removes the entry `name` of the folder `parent` with everything below it; true when it is
// gone.
bool remove_entry(int trash, int parent, const char* name, const std::stop_token& stop) {
  if (::unlinkat(parent, name, 0) == 0) return true;
  if (errno != EISDIR) return errno == ENOENT;
  struct Level {
    DIR* dir;
    std::string name;
  };
  std::vector<Level> path;
  if (DIR* dir = open_folder(parent, name)) path.push_back({dir, name});
  while (!path.empty()) {
    Level& here = path.back();
    const dirent* entry = stop.stop_requested() ? nullptr : next_folder_entry(here.dir);
    if (entry == nullptr) {
      // This folder is done (or the sweep is stopping): it goes, if it is empty.
      const int above = path.size() > 1 ? ::dirfd(path[path.size() - 2].dir) : parent;
      const std::string gone = std::move(here.name);
      ::closedir(here.dir);
      path.pop_back();
      ::unlinkat(above, gone.c_str(), AT_REMOVEDIR);
      continue;
    }
    const int at = ::dirfd(here.dir);
    if (entry->d_type != DT_DIR && ::unlinkat(at, entry->d_name, 0) == 0) continue;
    if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) continue;  // cannot be removed
    if (path.size() >= kOpenFolders) {
      // Too deep to keep every folder on the way open: moved up, removed as an entry of its own.
      const std::string aside = "deep." + new_uuid_v4();
      ::renameat(at, entry->d_name, trash, aside.c_str());
      continue;
    }
    if (DIR* dir = open_folder(at, entry->d_name)) path.push_back({dir, entry->d_name});
  }
  return ::faccessat(parent, name, F_OK, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

}  // namespace

void clear_folder(const std::filesystem::path& trash, std::stop_token stop) {
  UniqueFd fd(::open(trash.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return;
  // Listed again until a pass removes nothing: folders moved up from deep trees, and projects
  // deleted meanwhile, are found by the next pass.
  for (bool removed = true; removed && !stop.stop_requested();) {
    removed = false;
    DIR* dir = open_folder(fd.get(), ".");
    if (dir == nullptr) return;
    while (!stop.stop_requested()) {
      const dirent* entry = next_folder_entry(dir);
      if (entry == nullptr) break;
      removed = remove_entry(fd.get(), ::dirfd(dir), entry->d_name, stop) || removed;
    }
    ::closedir(dir);
  }
}

TrashSweeper::~TrashSweeper() {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
}

void TrashSweeper::sweep() {
  std::lock_guard guard(mutex_);
  pending_ = true;
  if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
  wake_.notify_one();
}

bool TrashSweeper::wait_idle(std::chrono::milliseconds limit) {
  std::unique_lock guard(mutex_);
  return idle_.wait_for(guard, limit, [&] { return !pending_ && !busy_; });
}

void TrashSweeper::run(std::stop_token stop) {
  std::unique_lock guard(mutex_);
  while (wake_.wait(guard, stop, [&] { return pending_; })) {
    pending_ = false;
    busy_ = true;
    guard.unlock();
    clear_folder(trash_, stop);
    guard.lock();
    busy_ = false;
    idle_.notify_all();
  }
}

}  // namespace zt
