#pragma once
// A job's cgroup: membership the kernel keeps, which no process of the job can leave, whatever it
// does (change its session, stop, trace or kill its keepers, end its first thread). Ending the
// job is one write to its `cgroup.kill`; its end is `cgroup.events` saying it is unpopulated.
// Shared by the app and the zentrope-reaper program (no GLib here: that one is linked
// statically).
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <sys/types.h>

namespace zt::cgroup {

// The one cgroup below a job's own, made by its reaper, that holds the program's tree; the reaper
// and the supervisor stay in the job's own, so the tree can be ended without them and everything
// at once with them.
inline constexpr const char* kTreeName = "tree";

// The cgroup v2 folder in which this process may make a cgroup for each job and move the job's
// processes into it: its own cgroup's, when it may write there (a delegated subtree, or any as
// root) and the kernel can kill a cgroup whole. Looked for once, by making and removing a cgroup
// there; nothing when there is none.
std::optional<std::string> jobs_parent();

// The unified hierarchy's mount point in this process's mount table; empty when none.
std::string unified_mount();
// The cgroup of a process in the unified hierarchy ("/path" of "0::/path"); empty when none.
std::string cgroup_of(pid_t pid);

// Where each job's cgroup comes from, in this order: made in the app's own cgroup where it may
// write there; else a transient scope per job from the systemd user manager, as desktops ask for
// the apps they launch (user_scope.cpp); else none, and the reaper alone keeps the job.
enum class Membership { kOwnCgroup, kUserScope, kReaperOnly };
// Looked for once per process (in the app only: the user manager is asked over D-Bus).
Membership membership();
// What the app says once at start about how jobs are ended (in the app only, as above).
std::string membership_sentence();

// On a cgroup folder's descriptor (O_PATH will do):
// Moves the calling process into it.
bool join(int dir_fd);
// Kills every process in it and below it, stopped or traced ones too.
bool kill(int dir_fd);
// Kills and waits until it is empty, killing again what might have been missed; false when
// `until` came first or it cannot be written or read.
bool end(int dir_fd, std::chrono::steady_clock::time_point until);
// Whether any process is in it or below it; nothing when that cannot be read.
std::optional<bool> populated(int dir_fd);
// Waits until no process is in it or below it; false when `until` came first or it cannot be read.
bool wait_empty(int dir_fd, std::chrono::steady_clock::time_point until);

// A cgroup made for one job, below jobs_parent(), removed when this ends (after killing what
// might still be in it).
class JobCgroup {
 public:
  JobCgroup() = default;
  // Nothing when there is no parent or the cgroup cannot be made.
  static std::optional<JobCgroup> make();
  // One made by someone else (the user manager's scope) at `path`, opened as `fd`; `release` lets
  // it go instead of removing the folder itself, once what was below it is removed.
  static JobCgroup adopt(std::string path, int fd, std::function<void()> release);
  JobCgroup(JobCgroup&& o) noexcept;
  JobCgroup& operator=(JobCgroup&&) = delete;
  JobCgroup(const JobCgroup&) = delete;
  JobCgroup& operator=(const JobCgroup&) = delete;
  ~JobCgroup() { remove(); }

  int fd() const { return fd_; }
  // Kills what is left in it (giving it until `until` to go) and removes it with the cgroups
  // below it.
  void remove(std::chrono::steady_clock::time_point until = std::chrono::steady_clock::now() +
                                                              std::chrono::seconds(2));

 private:
  std::string path_;
  int fd_ = -1;
  std::function<void()> release_;
};

}  // namespace zt::cgroup
