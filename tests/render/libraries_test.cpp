// three.js written into a project, and the look for a composition that imports it.
#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

#include "projects/libraries.hpp"
#include "support/fakes.hpp"
#include "util/fs.hpp"

namespace zt {
namespace {

namespace fs = std::filesystem;

// Each test gets its own folder, named with the process id and the test name so parallel processes
// and tests never share one. The folder is wiped both before and after the test.
class ProjectLibraries : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("zt-libraries-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    project = root / "project";
    fs::create_directories(project);
  }
  void TearDown() override { fs::remove_all(root); }
  // Writes a file relative to the project, creating its folders first, and fails the test if the
  // atomic write fails.
  void write(const fs::path& rel, const std::string& text) {
    fs::create_directories((project / rel).parent_path());
    ASSERT_TRUE(write_file_atomic(project / rel, text));
  }
  fs::path root, project;
};

// 16 << 20 is 16777216 bytes, enough to read the minified three.js builds whole.
constexpr ReadLimit kBig{.max_bytes = 16 << 20};

TEST_F(ProjectLibraries, WritesThePreviewsThreeAndNeverReplacesWhatIsThere) {
  // The four files must match, byte for byte, those in the UI runtime's own npm install of three.
  ASSERT_TRUE(add_project_libraries(project));
  const fs::path npm = fs::path(ZT_SOURCE_DIR) / "ui" / "runtime" / "node_modules" / "three";
  for (const char* rel : {"build/three.module.min.js", "build/three.core.min.js", "LICENSE", "package.json"})
    EXPECT_EQ(read_file(project / "node_modules" / "three" / rel, kBig), read_file(npm / rel, kBig)) << rel;
  // The relative path these files are written to is the import imports_project_three recognises.
  EXPECT_TRUE(imports_project_three(R"(import * as THREE from "./node_modules/three/build/three.module.min.js";)"));

  // The agent's own copy, and a pipe in place of a file, stay as they are; what is missing is added.
  fs::remove_all(project / "node_modules");
  write("node_modules/three/build/three.module.min.js", "mine");
  ASSERT_EQ(::mkfifo((project / "node_modules/three/LICENSE").c_str(), 0644), 0);
  ASSERT_TRUE(add_project_libraries(project));
  EXPECT_EQ(*read_file(project / "node_modules/three/build/three.module.min.js", kBig), "mine");
  // symlink_status looks at the entry itself, so the pipe is checked without being opened.
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(project / "node_modules/three/LICENSE")));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(project / "node_modules/three/build/three.core.min.js")));
  // A name starting with "." would be a temporary file of the atomic write left behind.
  for (const auto& e : fs::directory_iterator(project / "node_modules/three/build"))
    EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();  // no temporary file left
}

TEST_F(ProjectLibraries, NeverWritesThroughALink) {
  const fs::path outside = root / "outside";
  fs::create_directories(outside / "three");
  // Here node_modules is a link to a folder outside the project. The call still reports success
  // but writes nothing there.
  fs::create_directory_symlink(outside, project / "node_modules");
  ASSERT_TRUE(add_project_libraries(project));
  EXPECT_TRUE(fs::is_empty(outside / "three"));

  fs::remove(project / "node_modules");
  fs::create_directories(project / "node_modules");
  // The same check, with only node_modules/three linked one level deeper.
  fs::create_directory_symlink(outside / "three", project / "node_modules" / "three");
  ASSERT_TRUE(add_project_libraries(project));
  EXPECT_TRUE(fs::is_empty(outside / "three"));
}

// Only the local import path counts, and only in index.html, in scripts beside it, or in files one
// folder down. Deeper files, anything inside node_modules, and other file types are not matched.
TEST_F(ProjectLibraries, FindsTheImportInTheCompositionOnly) {
  const std::string local = R"(import * as THREE from "./node_modules/three/build/three.module.min.js";)";
  const std::string cdn = R"(import * as THREE from "https://cdn.jsdelivr.net/npm/three@0.178.0/build/three.module.js";)";
  struct Case {
    const char* name;
    const char* file;
    std::string text;
    bool found;
  };
  const std::vector<Case> cases = {
      {"index.html", "index.html", "<script type=module>" + local + "</script>", true},
      {"a script beside it", "motion.js", local, true},
      {"a composition one folder down", "compositions/intro.html", "<script type=module>" + local + "</script>", true},
      {"two folders down", "a/b/scene.js", local, false},
      {"a public address", "motion.js", cdn, false},
      {"inside node_modules", "node_modules/x/index.js", local, false},
      {"another kind of file", "notes.txt", local, false},
  };
  // The project is rebuilt for each case, so only that case's file is there.
  for (const auto& c : cases) {
    fs::remove_all(project);
    fs::create_directories(project);
    write(c.file, c.text);
    EXPECT_EQ(composition_imports_project_three(project), c.found) << c.name;
  }
  // A pipe named like a script is never opened (it would block).
  fs::remove_all(project);
  fs::create_directories(project);
  // A pipe named motion.js must give false without blocking, since opening a pipe for reading
  // waits for a writer.
  ASSERT_EQ(::mkfifo((project / "motion.js").c_str(), 0644), 0);
  EXPECT_FALSE(composition_imports_project_three(project));
}

}  // namespace
}  // namespace zt
