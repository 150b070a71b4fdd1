// A job's cgroup, for real where this system gives one this process may write (as root, the
// unified hierarchy): the job runs in it, and every cgroup made is removed, those of an app that
// was killed before it could included.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jobs/cgroup.hpp"
#include "jobs/jobs.hpp"
#include "support/fakes.hpp"

namespace zt {
namespace {

namespace fs = std::filesystem;

// The job cgroups of the app whose pid is `app`.
std::vector<fs::path> job_cgroups_of(const fs::path& parent, pid_t app) {
  std::vector<fs::path> out;
  const std::string prefix = "zentrope-job-" + std::to_string(app) + "-";
  for (const auto& e : fs::directory_iterator(parent))
    if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path());
  return out;
}

TEST(JobCgroup, TheProgramRunsInTheJobsTreeAndEveryCgroupIsRemoved) {
  const auto parent = cgroup::jobs_parent();
  if (!parent) GTEST_SKIP() << "no cgroup v2 this process may write (" << cgroup::membership_sentence() << ")";
  test::TempDir t;
  // The program tells its own cgroup, and starts a child that outlives it.
  test::write_script(t / "program", "#!/bin/sh\n/bin/sleep 100000 </dev/null >/dev/null 2>&1 &\ngrep '^0::' /proc/self/cgroup\n");
  Jobs jobs;
  std::string said;
  const auto result = run_job(jobs, "agent:p1", {.program = (t / "program").string(), .args = {}, .cwd = t.path(), .env = {}},
                              std::nullopt, [&](std::string_view line, bool) { said += std::string(line); });
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->success);
  EXPECT_NE(said.find("/zentrope-job-" + std::to_string(::getpid()) + "-"), std::string::npos) << said;
  EXPECT_TRUE(said.ends_with("/" + std::string(cgroup::kTreeName))) << said;
  EXPECT_TRUE(job_cgroups_of(*parent, ::getpid()).empty());
}

TEST(JobCgroup, TheLookAtStartRemovesTheEmptyCgroupsOfAnAppThatIsGone) {
  const auto parent = cgroup::jobs_parent();
  if (!parent) GTEST_SKIP() << "no cgroup v2 this process may write (" << cgroup::membership_sentence() << ")";
  // A pid that was an app's and is no one's now.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 1);
  ::waitpid(gone, nullptr, 0);
  const fs::path stale = fs::path(*parent) / ("zentrope-job-" + std::to_string(gone) + "-1");
  ASSERT_EQ(::mkdir(stale.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((stale / cgroup::kTreeName).c_str(), 0755), 0);
  // A new process looks afresh (this one has looked already).
  const pid_t looker = ::fork();
  if (looker == 0) ::_exit(cgroup::jobs_parent() ? 0 : 1);
  int status = 0;
  ::waitpid(looker, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(fs::exists(stale));
  ::rmdir((stale / cgroup::kTreeName).c_str());
  ::rmdir(stale.c_str());
}

}  // namespace
}  // namespace zt
