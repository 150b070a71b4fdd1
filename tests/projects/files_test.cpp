#include <gtest/gtest.h>

#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

#include "projects/files.hpp"
#include "support/fakes.hpp"
#include "support/folder_fault.hpp"
#include "util/fs.hpp"

namespace zt {
namespace {

namespace fs = std::filesystem;

struct FilesProject : ::testing::Test {
  test::TempDir dir;
  ProjectStore store{dir.path()};
  std::string id = store.create_project("x", "claude").value().id;
  fs::path root = store.project_dir(id).value();

  void put(const std::string& rel, std::string_view bytes = "x") {
    fs::create_directories((root / rel).parent_path());
    ASSERT_TRUE(write_file_atomic(root / rel, bytes));
  }
  std::vector<std::string> keys() {
    std::vector<std::string> out;
    const auto files = list_project_files(store, id).value().files;
    for (const auto& [k, v] : files) out.push_back(k);
    return out;
  }
};

TEST_F(FilesProject, ListsOnlyCompositionFilesInByteOrder) {
  put("index.html", "<!doctype html>\r\n\xEF\xBB\xBF<p>\xC3\xA9</p>");
  put("style.css", "body{}");
  put("motion.js");
  put("assets/voice.m4a");
  put("compositions/scene.HTML");
  put("page.htm");
  put("lib.mjs");
  put("data.json");
  put(".css");
  put("ends.");
  put("Zed.js");
  put("_under.js");
  // CLAUDE.md, AGENTS.md and hyperframes.json come with the project and are not listed.
  EXPECT_EQ(keys(), (std::vector<std::string>{"Zed.js", "_under.js", "compositions/scene.HTML", "index.html",
                                              "motion.js", "style.css"}));
  // Content is passed on unchanged: line ends and a byte-order mark in the middle included.
  EXPECT_EQ(list_project_files(store, id)->files.at("index.html"), "<!doctype html>\r\n\xEF\xBB\xBF<p>\xC3\xA9</p>");
  EXPECT_EQ(to_compact(project_files_to_json(list_project_files(store, id)->files)).substr(0, 26),
            R"({"Zed.js":"x","_under.js":)");
}

TEST_F(FilesProject, DepthSkippedFoldersAndSizeLimit) {
  put("a/b/c/d/x.js");
  put("a/b/c/d/e/y.js");
  put("node_modules/m.js");
  put("src/node_modules/deep.js");
  put("renders/r.js");
  put(".git/g.js");
  put(".hyperframes/h.js");
  put(".zentrope/z.js");
  put("Renders/ok.js");
  put("Node_Modules/ok.js");
  put("exact.js", std::string(kProjectFileMaxBytes, 'a'));
  put("over.js", std::string(kProjectFileMaxBytes + 1, 'a'));
  put("bad.js", "\xFF\xFE");
  EXPECT_EQ(keys(), (std::vector<std::string>{"Node_Modules/ok.js", "Renders/ok.js", "a/b/c/d/x.js", "exact.js"}));
}

TEST_F(FilesProject, LinksAreNeverWalked) {
  test::TempDir outside;
  ASSERT_TRUE(write_file_atomic(outside / "secret.js", "outside"));
  fs::create_directory_symlink(outside.path(), root / "linked-folder");
  fs::create_directory_symlink(outside.path(), root / "folder-link.js");  // a link to a folder with a js name
  fs::create_symlink(outside / "secret.js", root / "secret.js");          // a file outside the project
  put("src/real.js", "inside");
  fs::create_symlink("src/real.js", root / "linked-file.js");             // another file of the project
  fs::create_symlink(root / "missing.js", root / "dangling.js");
  fs::create_directories(root / "folder.css");                             // a folder with a css name is walked
  put("folder.css/inner.css");
  EXPECT_EQ(keys(), (std::vector<std::string>{"folder.css/inner.css", "linked-file.js", "src/real.js"}));
  EXPECT_EQ(list_project_files(store, id)->files.at("linked-file.js"), "inside");
}

// A pipe with a composition file's name, and a link to it, reach the open itself: it must not
// wait for a writer.
TEST_F(FilesProject, APipeInAFilesPlaceNeverBlocks) {
  put("index.html", "<p>");
  ASSERT_EQ(::mkfifo((root / "pipe.js").c_str(), 0644), 0);
  fs::create_symlink("pipe.js", root / "to-pipe.js");
  auto listing = std::async(std::launch::async, [&] { return keys(); });
  if (listing.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    // Free each blocked open so the test can end, then fail.
    do {
      const int fd = ::open((root / "pipe.js").c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    } while (listing.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready);
    FAIL() << "listing a pipe blocked";
  }
  EXPECT_EQ(listing.get(), (std::vector<std::string>{"index.html"}));
}

TEST_F(FilesProject, AFailedEntryOfTheListingIsSkipped) {
  put("a.js");
  put("b.js");
  put("c.js");
  test::FolderListingFault fault(root, 3, 2);
  EXPECT_EQ(keys(), (std::vector<std::string>{"a.js", "b.js", "c.js"}));
  EXPECT_EQ(fault.failed(), 2);
}

TEST_F(FilesProject, ErrorsAndEmptyProjects) {
  EXPECT_EQ(list_project_files(store, "../x").error(), "That project id is not valid.");
  EXPECT_EQ(list_project_files(store, "abc").error(), "That project no longer exists.");
  EXPECT_EQ(to_compact(project_files_to_json(list_project_files(store, id)->files)), "{}");
}

}  // namespace
}  // namespace zt
