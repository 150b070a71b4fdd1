// The bounded reader: every file a user or the agent can change is read through it, so it must
// never block, never read past the ceiling of the file's kind, and say what was wrong.
#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

#include "support/bad_files.hpp"
#include "support/fakes.hpp"
#include "util/fs.hpp"

namespace zt {
namespace {

namespace fs = std::filesystem;
using test::BadFile;

// The outcome of read_file as one text: the bytes read, or the sentence of the failure.
std::string read_outcome(const fs::path& path, const ReadLimit& limit) {
  // Folding both results into one string lets each table row compare a single value; the read:
  // prefix keeps file contents from ever matching a failure sentence.
  auto bytes = read_file(path, limit);
  return bytes ? "read: " + *bytes : read_failure_sentence(path, limit, bytes.error());
}

TEST(ReadFile, EachKindOfFileGetsItsOutcomeWithoutBlocking) {
  test::TempDir dir;
  const fs::path p = dir / "f";
  const std::string name = p.string();
  // Ten bytes, so the ceiling rows below use 10 and 11 bytes; only the followed limit goes through
  // a symbolic link.
  const ReadLimit own{.max_bytes = 10};
  const ReadLimit followed{.max_bytes = 10, .follow_link = true};
  auto put = [&](std::string_view bytes) { ASSERT_TRUE(write_file_atomic(dir / "target", bytes)); };
  struct Case {
    const char* what;
    std::function<void()> make;
    ReadLimit limit;
    std::string outcome;
  };
  // The rows test the ceiling from both sides, kinds that are not regular files, and links with
  // and without following. A link that is not followed is refused even when it leads to a plain
  // file. A followed dangling link, or a folder, fails with the system's own text.
  const Case cases[] = {
      {"a file under the ceiling", [&] { ASSERT_TRUE(write_file_atomic(p, "hello")); }, own, "read: hello"},
      {"a file of exactly the ceiling", [&] { ASSERT_TRUE(write_file_atomic(p, "0123456789")); }, own,
       "read: 0123456789"},
      {"a file one byte over", [&] { ASSERT_TRUE(write_file_atomic(p, "0123456789!")); }, own,
       name + " is larger than 10 bytes."},
      {"a sparse file of 2 GiB", [&] { test::make_bad_file(p, BadFile::Sparse); }, own,
       name + " is larger than 10 bytes."},
      {"a pipe", [&] { test::make_bad_file(p, BadFile::Fifo); }, followed, name + " is not a regular file."},
      {"a socket", [&] { test::make_socket(p); }, followed, name + " is not a regular file."},
      {"a link to /dev/zero, followed", [&] { test::make_bad_file(p, BadFile::LinkToZero); }, followed,
       name + " is not a regular file."},
      {"a link to a file, not followed", [&] {
         put("hello");
         fs::create_symlink(dir / "target", p);
       }, own,
       name + " is not a regular file."},
      {"a link to a file, followed", [&] {
         put("hello");
         fs::create_symlink(dir / "target", p);
       }, followed,
       "read: hello"},
      {"a dangling link, not followed", [&] { fs::create_symlink(dir / "nowhere", p); }, own,
       name + " is not a regular file."},
      {"a dangling link, followed", [&] { fs::create_symlink(dir / "nowhere", p); }, followed,
       "Could not read " + name + ": No such file or directory"},
      {"a folder", [&] { fs::create_directory(p); }, own, "Could not read " + name + ": Is a directory"},
      {"nothing", [] {}, own, "Could not read " + name + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    // Each row starts from an empty name and no target, using remove_all because one row leaves a
    // folder there.
    fs::remove_all(p, ec);
    fs::remove(dir / "target", ec);
    c.make();
    // answer_within puts a time bound on the call, so a read that blocked, on the pipe for
    // example, shows as unanswered instead of hanging the test.
    auto answer = test::answer_within([&] { return read_outcome(p, c.limit); });
    EXPECT_TRUE(answer.answered) << answer.text;
    EXPECT_EQ(answer.text, c.outcome);
  }
}

TEST(ReadFile, AFileHoldingMoreThanItsSizeSaysIsStoppedAtTheCeiling) {
  // A kernel file reports no size and yields what it holds when read, as a file that grows
  // while it is read does.
  auto bytes = read_file("/proc/self/maps", ReadLimit{.max_bytes = 16, .follow_link = true});
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error(), ReadRefusal::too_large);
  // The same file is read whole under 64 MiB, so the refusal at 16 bytes comes from counting what
  // is read, not from the size the file reports.
  EXPECT_TRUE(read_file("/proc/self/maps", ReadLimit{.max_bytes = 64 << 20, .follow_link = true}));
}

TEST(ReadFile, FileHoldsComparesOnlyARegularFileOfTheSameSize) {
  test::TempDir dir;
  const fs::path p = dir / "guide.md";
  const std::string text = "# Guide\n";
  struct Case {
    const char* what;
    std::function<void()> make;
    bool holds;
  };
  // Only a regular file at the name with the same bytes holds: equal size is not enough, and a
  // link is not followed even to identical text.
  const Case cases[] = {
      {"the same bytes", [&] { ASSERT_TRUE(write_file_atomic(p, text)); }, true},
      {"other bytes of the same size", [&] { ASSERT_TRUE(write_file_atomic(p, "# Gu1de\n")); }, false},
      {"a shorter file", [&] { ASSERT_TRUE(write_file_atomic(p, "# G")); }, false},
      {"a sparse file of 2 GiB", [&] { test::make_bad_file(p, BadFile::Sparse); }, false},
      {"a pipe", [&] { test::make_bad_file(p, BadFile::Fifo); }, false},
      {"a link to /dev/zero", [&] { test::make_bad_file(p, BadFile::LinkToZero); }, false},
      {"a link to the same bytes",
       [&] {
         ASSERT_TRUE(write_file_atomic(dir / "copy.md", text));
         fs::create_symlink(dir / "copy.md", p);
       },
       false},
      {"nothing", [] {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove_all(p, ec);
    c.make();
    auto answer = test::answer_within([&] { return std::string(file_holds(p, text) ? "holds" : "differs"); });
    EXPECT_TRUE(answer.answered) << answer.text;
    EXPECT_EQ(answer.text, c.holds ? "holds" : "differs");
  }
}

TEST(ReadFile, AStreamedSourceIsRefusedOverItsCeilingAndUnlessRegular) {
  test::TempDir dir;
  // Sparse and one byte over the 8 GiB ceiling, so it is refused by its size without 8 GiB ever
  // being written or read.
  test::make_bad_file(dir / "big.mov", BadFile::Sparse, (uint64_t{8} << 30) + 1);
  test::make_bad_file(dir / "pipe", BadFile::Fifo);
  ASSERT_TRUE(write_file_atomic(dir / "small.mov", "clip"));
  const uint64_t ceiling = uint64_t{8} << 30;
  auto opened = [&](const std::string& name) -> std::string {
    ReadSource source;
    auto r = open_read_source(dir / name, source, ceiling);
    return r ? "opened" : r.error();
  };
  EXPECT_EQ(opened("big.mov"), "Larger than 8 GiB");
  EXPECT_EQ(opened("pipe"), "Not a regular file");
  EXPECT_EQ(opened("small.mov"), "opened");
}

TEST(ReadFile, SizesAreNamedInTheirLargestWholeUnit) {
  // A size is named in the largest unit that divides it exactly: 1536 is not a whole number of
  // KiB, so it stays in bytes, and 2^30 + 1024 is whole only in KiB, giving 1048577 KiB.
  const std::pair<uint64_t, const char*> cases[] = {
      {1, "1 byte"},           {10, "10 bytes"},         {1024, "1 KiB"},
      {1536, "1536 bytes"},    {64 << 10, "64 KiB"},     {4 << 20, "4 MiB"},
      {uint64_t{256} << 20, "256 MiB"}, {uint64_t{8} << 30, "8 GiB"}, {(uint64_t{1} << 30) + 1024, "1048577 KiB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(byte_size_text(bytes), text) << bytes;
}

}  // namespace
}  // namespace zt
