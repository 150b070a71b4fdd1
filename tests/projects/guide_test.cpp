#include <gtest/gtest.h>

#include <sys/stat.h>

#include "projects/authoring_guide.hpp"
#include "support/fakes.hpp"
#include "util/fs.hpp"

namespace zt {
namespace {

namespace fs = std::filesystem;

TEST(AuthoringGuide, MatchesTheReviewedText) {
  auto golden = read_file(fs::path(ZT_SOURCE_DIR) / "tests" / "fixtures" / "authoring_guide.md");
  ASSERT_TRUE(golden);
  EXPECT_EQ(authoring_guide(), *golden);
  // The preview finds the GSAP tag by the word "gsap" in its address.
  EXPECT_NE(authoring_guide().find("<script src=\"https://cdn.jsdelivr.net/npm/gsap@3.14.2/dist/gsap.min.js\"></script>"),
            std::string::npos);
  EXPECT_EQ(authoring_guide().find('\r'), std::string::npos);
  EXPECT_TRUE(authoring_guide().ends_with("\n"));
}

TEST(AuthoringGuide, WritesBothFilesOnlyWhenTheyDiffer) {
  test::TempDir dir;
  ASSERT_TRUE(write_authoring_guide(dir.path()));
  EXPECT_EQ(*read_file(dir / "CLAUDE.md"), authoring_guide());
  EXPECT_EQ(*read_file(dir / "AGENTS.md"), authoring_guide());

  // An untouched file keeps its inode (it was not rewritten); an edited one is restored.
  struct stat before{};
  ASSERT_EQ(::stat((dir / "AGENTS.md").c_str(), &before), 0);
  ASSERT_TRUE(write_file_atomic(dir / "CLAUDE.md", "edited by the user"));
  ASSERT_TRUE(write_authoring_guide(dir.path()));
  EXPECT_EQ(*read_file(dir / "CLAUDE.md"), authoring_guide());
  struct stat after{};
  ASSERT_EQ(::stat((dir / "AGENTS.md").c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);

  ASSERT_FALSE(write_authoring_guide(dir / "missing-folder"));
}

}  // namespace
}  // namespace zt
