// Deleting a project: it leaves the list at once and whole, and its files are removed off the
// caller's thread, whatever the folder holds.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

#include "projects/store.hpp"
#include "support/fakes.hpp"
#include "support/folder_fault.hpp"
#include "util/fs.hpp"

namespace zt {
namespace {

namespace fs = std::filesystem;

constexpr auto kCeiling = std::chrono::seconds(300);
// What creating a project writes: the guides, hyperframes.json, project.json and chat.json.
constexpr size_t kMadeFiles = 5;

// `count` small files in folders of a thousand, as an npm install leaves them.
void fill(const fs::path& project, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const fs::path folder = project / "node_modules" / ("pkg" + std::to_string(i / 1000));
    if (i % 1000 == 0) fs::create_directories(folder);
    const int fd = ::open((folder / ("f" + std::to_string(i) + ".js")).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "x", 1), 1);
    ::close(fd);
  }
}

size_t files_below(const fs::path& folder) {
  size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) ++n;
  return n;
}

TEST(ProjectTrash, AHundredThousandFilesAreRemovedByTheSweeperNotTheCaller) {
  test::TempDir dir;
  ProjectStore store(dir / "projects");
  const std::string id = store.create_project("big", "claude").value().id;
  fill(*store.project_dir(id), 100000);
  fs::create_directory(store.trash().folder());
  {
    // Nothing can be removed: the deletion succeeds all the same, and all the files are still
    // there, in the trash, out of the list.
    test::FileFault no_removal(test::FileOp::Remove, fs::canonical(store.trash().folder()), EIO);
    ASSERT_TRUE(store.delete_project(id));
    EXPECT_TRUE(projects_list_json(store).empty());
    EXPECT_EQ(store.project_dir(id).error(), "That project no longer exists.");
    ASSERT_TRUE(store.trash().wait_idle(kCeiling));
    EXPECT_EQ(files_below(store.trash().folder()), 100000u + kMadeFiles);
  }
  store.trash().sweep();
  ASSERT_TRUE(store.trash().wait_idle(kCeiling));
  EXPECT_TRUE(fs::is_empty(store.trash().folder()));
}

// What a deletion left when the app ended is cleared by the next start, links removed as links
// and trees of any depth taken apart with a bounded number of folders open.
TEST(ProjectTrash, LeftoversAreClearedAtStartWithoutFollowingLinks) {
  test::TempDir dir;
  const fs::path outside = dir / "outside";
  fs::create_directories(outside / "keep");
  ASSERT_TRUE(write_file_atomic(outside / "keep" / "precious.txt", "mine"));
  const fs::path left = dir / "projects" / ".trash" / "0f0f.left";
  fs::path deep = left;
  for (int level = 0; level < 300; ++level) {
    deep /= "d" + std::to_string(level);
    fs::create_directories(deep);
    ASSERT_TRUE(write_file_atomic(deep / "f.js", "x"));
  }
  fs::create_directory_symlink(outside, left / "link-to-outside");
  fs::create_symlink(outside / "keep" / "precious.txt", deep / "file-link");
  ASSERT_EQ(::mkfifo((left / "pipe.js").c_str(), 0644), 0);

  ProjectStore store(dir / "projects");
  EXPECT_TRUE(projects_list_json(store).empty());
  ASSERT_TRUE(store.trash().wait_idle(kCeiling));
  EXPECT_TRUE(fs::is_empty(store.trash().folder()));
  EXPECT_EQ(*read_file(outside / "keep" / "precious.txt"), "mine");
}

// A deletion killed at any moment leaves the project either listed with every file, or gone
// from the list; what it had not removed yet is cleared by the next start.
TEST(ProjectTrash, AKilledDeletionNeverLeavesHalfAProject) {
  test::TempDir dir;
  const fs::path root = dir / "projects";
  ProjectStore store(root);
  std::mt19937 rng(4242);
  std::uniform_int_distribution<int> delay_us(0, 30000);
  constexpr size_t kFiles = 20000;
  bool killed_listed = false, killed_gone = false;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string id = store.create_project("big", "claude").value().id;
    fill(*store.project_dir(id), kFiles);
    ASSERT_TRUE(store.trash().wait_idle(kCeiling));  // no thread of ours is mid-work at the fork
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ProjectStore child(root);
      if (!child.delete_project(id)) ::_exit(3);
      for (;;) ::pause();
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the deletion failed on its own";
    if (store.project_dir(id)) {
      killed_listed = true;
      EXPECT_EQ(files_below(*store.project_dir(id)), kFiles + kMadeFiles);
      ASSERT_TRUE(store.delete_project(id));
    } else {
      killed_gone = true;
      EXPECT_TRUE(projects_list_json(store).empty());
    }
    ProjectStore next_start(root);
    ASSERT_TRUE(next_start.trash().wait_idle(kCeiling));
    EXPECT_TRUE(fs::is_empty(next_start.trash().folder()));
  }
  // Which moments were hit is luck; the rounds that were must hold either way.
  RecordProperty("killed before the rename", killed_listed ? "yes" : "no");
  RecordProperty("killed after the rename", killed_gone ? "yes" : "no");
}

}  // namespace
}  // namespace zt
