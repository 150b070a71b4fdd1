// The writing side: whatever lies at a name the app writes, opening it never blocks, never
// writes anywhere but into a regular file, and says what was in the way.
#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/bad_files.hpp"
#include "support/fakes.hpp"
#include "support/folder_fault.hpp"
#include "util/fs.hpp"

namespace zt {
namespace {

namespace fs = std::filesystem;
using test::BadFile;

// Opens `path` as `target` says, writes "new" through the descriptor and tells what happened:
// "wrote" or the error's text.
std::string write_outcome(const fs::path& path, const WriteTarget& target) {
  auto fd = open_for_writing(path, target);
  if (!fd) return error_text(fd.error());
  const bool ok = write_all(*fd, "new").has_value();
  ::close(*fd);
  return ok ? "wrote" : "write failed";
}

TEST(OpenForWriting, EachKindOfThingAtTheNameGetsItsOutcomeWithoutBlocking) {
  test::TempDir dir;
  const fs::path p = dir / "f", other = dir / "other";
  const WriteTarget replace{.how = WriteOpen::replace};
  const WriteTarget keep{.how = WriteOpen::keep};
  const WriteTarget create_new{.how = WriteOpen::create_new};
  const WriteTarget followed{.how = WriteOpen::keep, .follow_link = true};
  const WriteTarget existing{.how = WriteOpen::existing, .read = true};
  auto old_file = [&] { ASSERT_TRUE(write_file_atomic(p, "old bytes")); };
  auto link_to_file = [&] {
    ASSERT_TRUE(write_file_atomic(other, "old bytes"));
    fs::create_symlink(other, p);
  };
  struct Case {
    const char* what;
    std::function<void()> make;
    WriteTarget target;
    std::string outcome;
    std::string file_after;  // what `p` holds afterwards ("" when it is no regular file)
    std::string other_after = "";  // what the link's target holds afterwards
  };
  const Case cases[] = {
      {"nothing, made", [] {}, replace, "wrote", "new"},
      {"nothing, made new", [] {}, create_new, "wrote", "new"},
      {"a file, emptied", old_file, replace, "wrote", "new"},
      {"a file, kept", old_file, keep, "wrote", "new bytes"},
      {"a file, mended in place", old_file, existing, "wrote", "new bytes"},
      {"nothing, where only a file that is there is opened", [] {}, existing, "No such file or directory", ""},
      {"a file, where a new one must be made", old_file, create_new, "File exists", "old bytes"},
      {"a pipe", [&] { test::make_bad_file(p, BadFile::Fifo); }, replace, "Not a regular file", ""},
      {"a pipe, kept", [&] { test::make_bad_file(p, BadFile::Fifo); }, keep, "Not a regular file", ""},
      {"a pipe, mended in place", [&] { test::make_bad_file(p, BadFile::Fifo); }, existing, "Not a regular file", ""},
      {"a pipe, where a new one must be made", [&] { test::make_bad_file(p, BadFile::Fifo); }, create_new,
       "File exists", ""},
      {"a socket", [&] { test::make_socket(p); }, replace, "Not a regular file", ""},
      {"a link to /dev/zero", [&] { test::make_bad_file(p, BadFile::LinkToZero); }, replace, "Not a regular file", ""},
      {"a link to /dev/zero, followed", [&] { test::make_bad_file(p, BadFile::LinkToZero); }, followed,
       "Not a regular file", ""},
      {"a link to a file", link_to_file, replace, "Not a regular file", "", "old bytes"},
      {"a link to a file, followed", link_to_file, followed, "wrote", "", "new bytes"},
      {"a dangling link", [&] { fs::create_symlink(dir / "nowhere", p); }, replace, "Not a regular file", ""},
      {"a dangling link, where a new one must be made", [&] { fs::create_symlink(dir / "nowhere", p); }, create_new,
       "File exists", ""},
      {"a folder", [&] { fs::create_directories(p / "inside"); }, replace, "Is a directory", ""},
      {"a folder, kept", [&] { fs::create_directories(p); }, keep, "Is a directory", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove_all(p, ec);
    fs::remove_all(other, ec);
    c.make();
    const auto before = test::identity_of(p);
    auto answer = test::answer_within([&] { return write_outcome(p, c.target); });
    ASSERT_TRUE(answer.answered) << answer.text;
    EXPECT_EQ(answer.text, c.outcome);
    // A refused name is left exactly as it was.
    if (c.outcome != "wrote") EXPECT_EQ(test::identity_of(p), before);
    const bool regular = fs::is_regular_file(fs::symlink_status(p, ec));
    EXPECT_EQ(regular ? *read_file(p) : "", c.file_after);
    EXPECT_EQ(fs::is_regular_file(other) ? *read_file(other) : "", c.other_after);
  }
}

TEST(OpenForWriting, ModeOfANewFileAndTheDescriptorBlocksAgain) {
  test::TempDir dir;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  auto fd = open_for_writing(dir / "secret", WriteTarget{.how = WriteOpen::create_new, .mode = 0600});
  ASSERT_TRUE(fd);
  struct stat st{};
  ASSERT_EQ(::fstat(*fd, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u & ~mask);
  EXPECT_EQ(::fcntl(*fd, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(::fcntl(*fd, F_GETFD) & FD_CLOEXEC, 0);
  ::close(*fd);
}

// What lies at the name is looked at before it is opened: a pipe that has a reader would open at
// once, and its reader would take the writer's coming and going for the end of its input.
TEST(OpenForWriting, APipeWithAReaderIsNeverOpened) {
  test::TempDir dir;
  const fs::path p = dir / "f";
  ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0);
  UniqueFd reader(::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(reader);
  auto writer_came = [&] {
    pollfd pfd{reader.get(), POLLIN, 0};
    return ::poll(&pfd, 1, 0) == 1 && (pfd.revents & POLLHUP) != 0;
  };
  for (const WriteOpen how : {WriteOpen::replace, WriteOpen::keep, WriteOpen::existing}) {
    for (const bool read : {false, true}) {
      for (const bool follow : {false, true}) {
        auto fd = open_for_writing(p, WriteTarget{.how = how, .follow_link = follow, .read = read});
        ASSERT_FALSE(fd);
        EXPECT_EQ(fd.error(), ReadRefusal::not_regular_file);
        EXPECT_FALSE(writer_came()) << "the pipe was opened for writing";
      }
    }
  }
  // What the reader sees when a writer does come and go.
  ::close(::open(p.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  EXPECT_TRUE(writer_came());
}

// Between the look and the open, a pipe that nobody reads takes the name: the open must fail at
// once rather than wait for a reader.
TEST(OpenForWriting, APipeSwappedInAfterTheLookNeverBlocks) {
  test::TempDir dir;
  const fs::path p = dir / "f";
  for (const WriteOpen how : {WriteOpen::replace, WriteOpen::keep, WriteOpen::existing}) {
    SCOPED_TRACE(static_cast<int>(how));
    auto answer = test::answer_within(
        [&] {
          std::error_code ec;
          fs::remove(p, ec);
          if (!write_file_atomic(p, "old")) return std::string("no file");
          test::AfterLook swap(p, [&] {
            ::unlink(p.c_str());
            ::mkfifo(p.c_str(), 0644);
          });
          auto fd = open_for_writing(p, WriteTarget{.how = how});
          if (!swap.happened()) return std::string("no look");
          if (fd) ::close(*fd);
          return fd ? std::string("opened") : error_text(fd.error());
        },
        std::chrono::seconds(20));
    ASSERT_TRUE(answer.answered) << answer.text;
    EXPECT_EQ(answer.text, "Not a regular file");
  }
}

// The stores' writer makes its temporary file new and renames it over whatever has the name, so a
// pipe or a link there is replaced (the link's target untouched), never opened; a folder there
// is an error that leaves no temporary file behind.
TEST(AtomicWrite, ReplacesAnythingButAFolderWithoutOpeningIt) {
  test::TempDir dir;
  const fs::path p = dir / "settings.json";
  struct Case {
    BadFile kind;
    std::string outcome;
  };
  const Case cases[] = {
      {BadFile::Fifo, "written"},
      {BadFile::LinkToZero, "written"},
      {BadFile::Folder, "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(test::bad_file_name(c.kind));
    test::make_bad_file(p, c.kind);
    if (c.kind == BadFile::Folder) fs::create_directories(p / "inside");
    auto answer = test::answer_within([&] {
      auto w = write_file_atomic(p, "{}");
      return w ? std::string("written") : w.error();
    });
    ASSERT_TRUE(answer.answered) << answer.text;
    EXPECT_EQ(answer.text, c.outcome);
    if (c.outcome == "written") EXPECT_EQ(*read_file(p, ReadLimit{.max_bytes = 16}), "{}");
    for (const auto& e : fs::directory_iterator(dir.path()))
      EXPECT_FALSE(is_atomic_temp_name(e.path().filename().string())) << e.path();
  }
}

}  // namespace
}  // namespace zt
