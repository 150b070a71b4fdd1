#include "support/folder_fault.hpp"

#include <cerrno>
#include <dirent.h>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

struct Plan {
  std::string folder;  // empty: no fault
  int after = 0;
  int times = 0;
  int delivered = 0;
  int failed = 0;
};

std::mutex plan_mutex;
Plan plan;

std::string folder_of(DIR* dir) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", ::dirfd(dir));
  char target[4096];
  const ssize_t n = ::readlink(link, target, sizeof target);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

}  // namespace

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

namespace zt::test {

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

}  // namespace zt::test
