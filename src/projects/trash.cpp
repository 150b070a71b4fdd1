#include "projects/trash.hpp"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "projects/store.hpp"
#include "util/folder_list.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace zt {
namespace {

// Folders held open at once while a tree is removed.
constexpr size_t kOpenFolders = 32;

// Gives the folder behind `fd` back its owner's read, write and search permission when the
// user owns it and a program took them away (Go's module cache leaves its folders 0555): the
// folder is the user's, deleted on the user's word, and without them its entries cannot be
// listed or removed. A folder of another user is left as it is.
void make_removable(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & S_IRWXU) == S_IRWXU) return;
  const mode_t mode = (st.st_mode & 07777) | S_IRWXU;
  // A descriptor opened as a path only cannot be changed itself; its /proc name leads to the
  // very folder it holds.
  if (::fchmod(fd, mode) != 0 && errno == EBADF)
    ::chmod(("/proc/self/fd/" + std::to_string(fd)).c_str(), mode);
}

// The folder `name` of `parent`, opened for listing and made removable first; null with errno.
DIR* open_folder(int parent, const char* name) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  int fd = ::openat(parent, name, kFlags);
  if (fd < 0 && errno == EACCES) {
    // A folder its owner may not read (mode 0000, 0300): its permission is given back through a
    // descriptor that needs none, then it is opened again.
    UniqueFd path(::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!path) return nullptr;
    make_removable(path.get());
    fd = ::openat(parent, name, kFlags);
  }
  if (fd < 0) return nullptr;
  make_removable(fd);
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int err = errno;
    ::close(fd);
    errno = err;
  }
  return dir;
}

// Removes the entry `name` of the folder `parent` with everything below it; true when it is
// gone. The first thing that could not be removed is put in `left` as a sentence naming it
// (`where` is the path of `parent`).
bool remove_entry(int trash, int parent, const std::string& where, const char* name, const std::stop_token& stop,
                  std::string& left) {
  if (::unlinkat(parent, name, 0) == 0) return true;
  if (errno == ENOENT) return true;
  struct Level {
    DIR* dir;
    std::string path;  // where it lies, for a sentence
    std::string name;
  };
  auto failed = [&](const std::string& path, int err) {
    if (left.empty()) left = "Could not remove " + utf8_lossy(path) + ": " + errno_text(err);
  };
  if (errno != EISDIR) {
    failed(where + "/" + name, errno);
    return false;
  }
  std::vector<Level> path;
  if (DIR* dir = open_folder(parent, name)) path.push_back({dir, where + "/" + name, name});
  else failed(where + "/" + name, errno);
  while (!path.empty()) {
    Level& here = path.back();
    const dirent* entry = stop.stop_requested() ? nullptr : next_folder_entry(here.dir);
    if (entry == nullptr) {
      // This folder is done (or the sweep is stopping): it goes, if it is empty.
      const int above = path.size() > 1 ? ::dirfd(path[path.size() - 2].dir) : parent;
      const std::string gone = std::move(here.name);
      const std::string gone_path = std::move(here.path);
      ::closedir(here.dir);
      path.pop_back();
      // A folder that still holds what could not be removed stays without a further word.
      if (::unlinkat(above, gone.c_str(), AT_REMOVEDIR) != 0 && errno != ENOTEMPTY && errno != EEXIST &&
          !stop.stop_requested())
        failed(gone_path, errno);
      continue;
    }
    const int at = ::dirfd(here.dir);
    const std::string entry_path = here.path + "/" + entry->d_name;
    if (entry->d_type != DT_DIR) {
      if (::unlinkat(at, entry->d_name, 0) == 0 || errno == ENOENT) continue;
      if (errno != EISDIR) {
        failed(entry_path, errno);
        continue;
      }
    }
    if (path.size() >= kOpenFolders) {
      // Too deep to keep every folder on the way open: moved up, removed as an entry of its own.
      const std::string aside = "deep." + new_uuid_v4();
      if (::renameat(at, entry->d_name, trash, aside.c_str()) != 0) failed(entry_path, errno);
      continue;
    }
    if (DIR* dir = open_folder(at, entry->d_name)) path.push_back({dir, entry_path, entry->d_name});
    else if (errno != ENOENT) failed(entry_path, errno);
  }
  return ::faccessat(parent, name, F_OK, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

void report_to_stderr(const std::string& sentence) { std::fprintf(stderr, "Zentrope: %s\n", sentence.c_str()); }

}  // namespace

std::map<std::string, std::string> clear_folder(const std::filesystem::path& trash, std::stop_token stop) {
  std::map<std::string, std::string> left;
  UniqueFd fd(::open(trash.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return left;
  const std::string where = trash.string();
  // Listed again until a pass removes nothing: folders moved up from deep trees, and projects
  // deleted meanwhile, are found by the next pass. What the last pass could not remove is what
  // is left.
  for (bool removed = true; removed && !stop.stop_requested();) {
    removed = false;
    left.clear();
    DIR* dir = ::fdopendir(::openat(fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir == nullptr) return left;
    while (!stop.stop_requested()) {
      const dirent* entry = next_folder_entry(dir);
      if (entry == nullptr) break;
      std::string why;
      if (remove_entry(fd.get(), ::dirfd(dir), where, entry->d_name, stop, why)) {
        removed = true;
      } else {
        if (why.empty()) why = "Could not remove " + utf8_lossy(where + "/" + entry->d_name) + ".";
        left[entry->d_name] = std::move(why);
      }
    }
    ::closedir(dir);
  }
  return left;
}

TrashSweeper::TrashSweeper(std::filesystem::path trash, Report report)
    : trash_(std::move(trash)), report_(report ? std::move(report) : Report(report_to_stderr)) {}

TrashSweeper::~TrashSweeper() {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
}

uint64_t TrashSweeper::sweep(bool tell) {
  std::lock_guard guard(mutex_);
  ++asked_;
  if (tell) tell_upto_ = asked_;
  if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
  wake_.notify_one();
  return asked_;
}

bool TrashSweeper::wait_idle(std::chrono::milliseconds limit) {
  std::unique_lock guard(mutex_);
  return idle_.wait_for(guard, limit, [&] { return ended_ == asked_ && !busy_; });
}

std::optional<std::string> TrashSweeper::left_of(uint64_t sweep, const std::string& entry,
                                                 std::chrono::milliseconds limit, bool* ended) {
  std::unique_lock guard(mutex_);
  const bool done = idle_.wait_for(guard, limit, [&] { return ended_ >= sweep; });
  if (ended) *ended = done;
  if (!done) return std::nullopt;
  auto it = left_.find(entry);
  if (it == left_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> TrashSweeper::left() const {
  std::lock_guard guard(mutex_);
  std::vector<std::string> out;
  for (const auto& [entry, sentence] : left_) out.push_back(sentence);
  return out;
}

void TrashSweeper::run(std::stop_token stop) {
  std::unique_lock guard(mutex_);
  while (wake_.wait(guard, stop, [&] { return asked_ > ended_; })) {
    const uint64_t covers = asked_;
    busy_ = true;
    guard.unlock();
    auto left = clear_folder(trash_, stop);
    guard.lock();
    busy_ = false;
    if (stop.stop_requested()) break;
    const bool tell = tell_upto_ > told_upto_ && tell_upto_ <= covers;
    if (tell) {
      told_upto_ = tell_upto_;
      guard.unlock();
      for (const auto& [entry, sentence] : left) report_(sentence);
      guard.lock();
    }
    left_ = std::move(left);
    ended_ = covers;
    idle_.notify_all();
  }
  idle_.notify_all();
}

}  // namespace zt
