/*
 * Replaces C library file calls inside the test binary: the extern "C" definitions here take
 * precedence over the C library's, and each finds the real function through dlsym(RTLD_NEXT) once,
 * in a function-local static. Each guard class stores one global plan under its own mutex and
 * clears it on destruction: a listing fault checked by readdir, a file fault checked by read,
 * write and the removal calls, a thread record fed by unlink and unlinkat, and an after-look hook
 * run by stat and lstat. Paths are compared as absolute strings. Plan paths are resolved when the
 * guard is made, and call paths through /proc/self/fd or the working folder.
 */
#include "support/folder_fault.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Listing plan: `delivered` counts readdir calls let through on the folder before failing starts,
// and `failed` counts EIO answers. An empty `folder` disables the plan.
struct Plan {
  std::string folder;  // empty: no fault
  int after = 0;
  int times = 0;
  int delivered = 0;
  int failed = 0;
};

std::mutex plan_mutex;
Plan plan;

// The single file plan: `passed` counts matching calls let through while fewer than `after` have
// passed.
struct FilePlan {
  zt::test::FileOp op = zt::test::FileOp::Read;
  std::string where;
  int error = 0;
  int after = 0;
  int passed = 0;
  int failed = 0;
};

// Most calls of the process come here with no fault planned; they pass without the lock.
std::atomic<bool> file_plan_active = false;
std::mutex file_plan_mutex;
FilePlan file_plan;

// Resolves a descriptor to its path through the /proc symlink, using the returned length because
// readlink does not NUL-terminate. Returns empty on failure, which can never equal a non-empty
// plan path.
std::string fd_path(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t n = ::readlink(link, target, sizeof target);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

std::string folder_of(DIR* dir) { return fd_path(::dirfd(dir)); }

// The path as the fault names it: absolute paths as they are, others below the working folder
// or the folder of `dirfd`.
std::string full_path(int dirfd, const char* path) {
  // A null path is treated as an empty name below the base.
  if (path && path[0] == '/') return path;
  const std::string base = dirfd == AT_FDCWD ? std::filesystem::current_path().string() : fd_path(dirfd);
  return base + "/" + (path ? path : "");
}

// True when the call must fail (errno is then set).
bool fault_for(zt::test::FileOp op, const std::string& path) {
  if (!file_plan_active.load()) return false;
  std::lock_guard lock(file_plan_mutex);
  const std::string& where = file_plan.where;
  if (file_plan.op != op || where.empty()) return false;
  if (!(path == where || (path.size() > where.size() && path.starts_with(where) && path[where.size()] == '/')))
    return false;
  if (file_plan.passed < file_plan.after) {
    ++file_plan.passed;
    return false;
  }
  ++file_plan.failed;
  errno = file_plan.error;
  return true;
}

// Checks the atomic flag before the readlink, so calls made while no fault is planned skip the
// /proc lookup.
bool fd_fault(zt::test::FileOp op, int fd) { return file_plan_active.load() && fault_for(op, fd_path(fd)); }

// RTLD_NEXT finds the next definition after this object in the search order, that is, the C
// library's.
template <typename Fn>
Fn real(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

namespace {

std::atomic<bool> removals_active = false;
std::mutex removals_mutex;
std::string removals_where;
std::vector<pid_t> removal_threads;

// Records the calling thread's id once for each removal at or below `removals_where`.
void note_removal(const std::string& path) {
  if (!removals_active.load()) return;
  std::lock_guard lock(removals_mutex);
  const std::string& where = removals_where;
  if (path == where || (path.size() > where.size() && path.starts_with(where) && path[where.size()] == '/'))
    removal_threads.push_back(::gettid());
}

std::atomic<bool> look_plan_active = false;
std::mutex look_plan_mutex;
std::string look_path;
std::function<void()> look_then;
bool look_happened = false;

// Fires at most once, because look_happened is set under the lock. The callback is moved out and
// run after the lock is released, so it may itself call stat or lstat without locking the same
// mutex again. The path must match exactly as spelled in AfterLook; it is not resolved.
void after_look(const char* path) {
  if (!look_plan_active.load()) return;
  std::function<void()> then;
  {
    std::lock_guard lock(look_plan_mutex);
    if (look_happened || path == nullptr || look_path != path) return;
    look_happened = true;
    then = std::move(look_then);
  }
  then();
}

}  // namespace

extern "C" int lstat(const char* path, struct stat* st) noexcept {
  static const auto next = real<int (*)(const char*, struct stat*)>("lstat");
  const int r = next(path, st);
  // Saves errno around the hook, so the caller sees the real call's errno even if `then` changes
  // it.
  const int err = errno;
  after_look(path);
  errno = err;
  return r;
}

extern "C" int stat(const char* path, struct stat* st) noexcept {
  static const auto next = real<int (*)(const char*, struct stat*)>("stat");
  const int r = next(path, st);
  const int err = errno;
  after_look(path);
  errno = err;
  return r;
}

// Takes the plan mutex on every call and compares the dir's own descriptor path with the canonical
// folder. Once `after` calls have passed, the next `times` calls fail with EIO and later calls go
// through again. A call that reaches the end of the folder still counts as delivered.
extern "C" struct dirent* readdir(DIR* dir) {
  using Real = struct dirent* (*)(DIR*);
  static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "readdir"));
  {
    std::lock_guard lock(plan_mutex);
    if (!plan.folder.empty() && plan.failed < plan.times && folder_of(dir) == plan.folder) {
      if (plan.delivered >= plan.after) {
        ++plan.failed;
        errno = EIO;
        return nullptr;
      }
      ++plan.delivered;
    }
  }
  return real(dir);
}

extern "C" ssize_t read(int fd, void* buf, size_t count) {
  static const auto next = real<ssize_t (*)(int, void*, size_t)>("read");
  // On a fault, fault_for has already set errno, and nothing is read.
  if (fd_fault(zt::test::FileOp::Read, fd)) return -1;
  return next(fd, buf, count);
}

extern "C" ssize_t write(int fd, const void* buf, size_t count) {
  static const auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
  if (fd_fault(zt::test::FileOp::Write, fd)) return -1;
  return next(fd, buf, count);
}

extern "C" int remove(const char* path) {
  static const auto next = real<int (*)(const char*)>("remove");
  // Relative paths are compared as if below the working folder.
  if (file_plan_active.load() && fault_for(zt::test::FileOp::Remove, full_path(AT_FDCWD, path))) return -1;
  return next(path);
}

extern "C" int unlink(const char* path) {
  static const auto next = real<int (*)(const char*)>("unlink");
  // The removal is recorded before the fault check, so a removal made to fail is still counted.
  if (removals_active.load()) note_removal(full_path(AT_FDCWD, path));
  if (file_plan_active.load() && fault_for(zt::test::FileOp::Remove, full_path(AT_FDCWD, path))) return -1;
  return next(path);
}

extern "C" int rmdir(const char* path) {
  static const auto next = real<int (*)(const char*)>("rmdir");
  if (file_plan_active.load() && fault_for(zt::test::FileOp::Remove, full_path(AT_FDCWD, path))) return -1;
  return next(path);
}

extern "C" int unlinkat(int dirfd, const char* path, int flags) {
  static const auto next = real<int (*)(int, const char*, int)>("unlinkat");
  // A relative path is joined to the folder of `dirfd`, found through /proc.
  if (removals_active.load()) note_removal(full_path(dirfd, path));
  if (file_plan_active.load() && fault_for(zt::test::FileOp::Remove, full_path(dirfd, path))) return -1;
  return next(dirfd, path, flags);
}

namespace zt::test {

// canonical throws if the folder does not exist. The new plan replaces any earlier one, so only
// one listing fault exists at a time.
FolderListingFault::FolderListingFault(const std::filesystem::path& folder, int after, int times) {
  std::lock_guard lock(plan_mutex);
  plan = Plan{.folder = std::filesystem::canonical(folder).string(), .after = after, .times = times};
}

FolderListingFault::~FolderListingFault() {
  std::lock_guard lock(plan_mutex);
  plan = Plan{};
}

int FolderListingFault::failed() const {
  std::lock_guard lock(plan_mutex);
  return plan.failed;
}

// weakly_canonical lets `where` name a path that does not exist yet. The active flag is raised
// only after the plan is stored.
FileFault::FileFault(FileOp op, const std::filesystem::path& where, int error, int after) {
  std::lock_guard lock(file_plan_mutex);
  file_plan = FilePlan{.op = op, .where = std::filesystem::weakly_canonical(where).string(), .error = error,
                       .after = after};
  file_plan_active = true;
}

// Clearing the flag turns off the unlocked fast path before the plan is emptied.
FileFault::~FileFault() {
  std::lock_guard lock(file_plan_mutex);
  file_plan_active = false;
  file_plan = FilePlan{};
}

// Drops the records of any earlier guard before recording starts.
RemovalThreads::RemovalThreads(const std::filesystem::path& where) {
  std::lock_guard lock(removals_mutex);
  removals_where = std::filesystem::weakly_canonical(where).string();
  removal_threads.clear();
  removals_active = true;
}

RemovalThreads::~RemovalThreads() {
  std::lock_guard lock(removals_mutex);
  removals_active = false;
  removal_threads.clear();
}

// Counts the entries equal to the caller's own thread id.
int RemovalThreads::by_this_thread() const {
  std::lock_guard lock(removals_mutex);
  return static_cast<int>(std::count(removal_threads.begin(), removal_threads.end(), ::gettid()));
}

int RemovalThreads::total() const {
  std::lock_guard lock(removals_mutex);
  return static_cast<int>(removal_threads.size());
}

// Resetting look_happened lets a new guard fire once more.
AfterLook::AfterLook(const std::filesystem::path& path, std::function<void()> then) {
  std::lock_guard lock(look_plan_mutex);
  look_path = path.string();
  look_then = std::move(then);
  look_happened = false;
  look_plan_active = true;
}

AfterLook::~AfterLook() {
  std::lock_guard lock(look_plan_mutex);
  look_plan_active = false;
  look_then = nullptr;
}

bool AfterLook::happened() const {
  std::lock_guard lock(look_plan_mutex);
  return look_happened;
}

// The number of calls that were made to fail so far.
int FileFault::failed() const {
  std::lock_guard lock(file_plan_mutex);
  return file_plan.failed;
}

}  // namespace zt::test
