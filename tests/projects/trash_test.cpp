// Deleting a project: it leaves the list at once and whole, and its files are removed off the
// caller's thread, whatever the folder holds.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "projects/store.hpp"
#include "support/bad_files.hpp"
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

  // Every removal is the sweeper's: the caller's thread removes nothing.
  const std::string small = store.create_project("small", "claude").value().id;
  fill(*store.project_dir(small), 100);
  test::RemovalThreads removals(store.trash().folder());
  ASSERT_TRUE(store.delete_project(small));
  ASSERT_TRUE(store.trash().wait_idle(kCeiling));
  EXPECT_GT(removals.total(), 100);
  EXPECT_EQ(removals.by_this_thread(), 0);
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

constexpr uid_t kNobody = 65534;

mode_t mode_of(const fs::path& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Gives everything below `top` (itself included) to the unprivileged user.
void give_to_nobody(const fs::path& top) {
  ASSERT_EQ(::lchown(top.c_str(), kNobody, kNobody), 0);
  for (const auto& e : fs::recursive_directory_iterator(top)) ASSERT_EQ(::lchown(e.path().c_str(), kNobody, kNobody), 0);
}

// As the user runs it, not as root, whom permission bits do not stop: the sweep runs in a child
// that has dropped to the unprivileged user `nobody`. A project holding read-only folders (as
// Go's module cache leaves them, 0555), one its owner may not read (0000) and one it may only
// enter (0300) leaves nothing in the trash; what cannot be removed (a file of another user in a
// folder of another user) is named in a sentence; a folder outside, linked from the project,
// keeps its mode.
TEST(ProjectTrash, TheUsersReadOnlyFoldersGoAndWhatCannotGoIsNamed) {
  test::TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const fs::path trash = dir / "projects" / ".trash";
  const fs::path project = trash / "p1.deleted", outside = dir / "outside";
  fs::create_directories(project / "go" / "pkg" / "mod" / "example.com@v1.2.3");
  ASSERT_TRUE(write_file_atomic(project / "go" / "pkg" / "mod" / "example.com@v1.2.3" / "go.mod", "module x"));
  fs::create_directories(project / "locked");
  ASSERT_TRUE(write_file_atomic(project / "locked" / "f", "x"));
  fs::create_directories(project / "enter-only" / "inner");
  ASSERT_TRUE(write_file_atomic(project / "enter-only" / "inner" / "f", "x"));
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, project / "link-to-outside");
  give_to_nobody(dir / "projects");
  give_to_nobody(outside);
  // Another user's folder and file inside the user's project: neither the user's to change.
  const fs::path stuck = trash / "p2.deleted" / "stuck";
  fs::create_directories(stuck);
  ASSERT_TRUE(write_file_atomic(stuck / "f", "x"));
  ASSERT_EQ(::lchown((trash / "p2.deleted").c_str(), kNobody, kNobody), 0);
  for (const char* read_only : {"go", "go/pkg", "go/pkg/mod", "go/pkg/mod/example.com@v1.2.3"})
    ASSERT_EQ(::chmod((project / read_only).c_str(), 0555), 0);
  ASSERT_EQ(::chmod((project / "go" / "pkg" / "mod" / "example.com@v1.2.3" / "go.mod").c_str(), 0444), 0);
  ASSERT_EQ(::chmod((project / "locked").c_str(), 0000), 0);
  ASSERT_EQ(::chmod((project / "enter-only").c_str(), 0300), 0);
  ASSERT_EQ(::chmod(project.c_str(), 0555), 0);
  ASSERT_EQ(::chmod(outside.c_str(), 0555), 0);

  auto answer = test::answer_within([&] {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0 || ::geteuid() != kNobody)
      return std::string("could not become nobody");
    // Permission bits hold for this user: the locked folder cannot be read as it is.
    if (::access((project / "locked").c_str(), R_OK) == 0) return std::string("permissions do not hold");
    std::string text;
    for (const auto& [entry, sentence] : clear_folder(trash, {})) text += entry + ": " + sentence + "\n";
    return text;
  });
  ASSERT_TRUE(answer.answered) << answer.text;
  EXPECT_EQ(answer.text, "p2.deleted: Could not remove " + (stuck / "f").string() + ": Permission denied\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status(project)));
  EXPECT_EQ(mode_of(outside), 0555u);
  EXPECT_EQ(mode_of(stuck), 0755u);
}

// A deletion answers with the sentence naming what could not be removed when the sweep ends
// within its wait; the sweep at the next start names it on standard error. A ".trash" that is
// not a folder (a file, a link) is moved aside, not followed, and the deletion goes on.
TEST(ProjectTrash, WhatStaysIsNamedAndATrashThatIsNoFolderIsMovedAside) {
  test::TempDir dir;
  const fs::path root = dir / "projects";
  std::vector<std::string> told;
  {
    ProjectStore store(root);
    const std::string id = store.create_project("x", "claude").value().id;
    test::FileFault stays(test::FileOp::Remove, root / ".trash", EPERM);
    auto deleted = store.delete_project(id);
    ASSERT_TRUE(deleted) << deleted.error();
    bool ended = false;
    auto left = store.trash().left_of(deleted->sweep, deleted->entry, kCeiling, &ended);
    EXPECT_TRUE(ended);
    ASSERT_TRUE(left);
    EXPECT_TRUE(left->starts_with("Could not remove " + (root / ".trash" / deleted->entry).string())) << *left;
    EXPECT_TRUE(left->ends_with(": Operation not permitted")) << *left;
  }
  {
    test::FileFault stays(test::FileOp::Remove, root / ".trash", EPERM);
    TrashSweeper at_start(root / ".trash", [&](const std::string& sentence) { told.push_back(sentence); });
    at_start.sweep(true);
    ASSERT_TRUE(at_start.wait_idle(kCeiling));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].starts_with("Could not remove " + (root / ".trash").string() + "/"));
  }
  ProjectStore store(root);
  ASSERT_TRUE(store.trash().wait_idle(kCeiling));
  EXPECT_TRUE(fs::is_empty(root / ".trash"));

  const fs::path elsewhere = dir / "elsewhere";
  fs::create_directories(elsewhere);
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link" : "a file");
    ASSERT_TRUE(store.trash().wait_idle(kCeiling));
    fs::remove_all(root / ".trash");
    if (link) fs::create_directory_symlink(elsewhere, root / ".trash");
    else ASSERT_TRUE(write_file_atomic(root / ".trash", "not a folder"));
    const std::string id = store.create_project("x", "claude").value().id;
    auto deleted = store.delete_project(id);
    ASSERT_TRUE(deleted) << deleted.error();
    EXPECT_FALSE(store.project_dir(id));
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(root / ".trash")));
    EXPECT_TRUE(fs::is_empty(elsewhere));
    size_t aside = 0;
    for (const auto& e : fs::directory_iterator(root))
      aside += e.path().filename().string().starts_with(".trash.");
    EXPECT_EQ(aside, link ? 2u : 1u);  // each kept, under a name of its own
  }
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
