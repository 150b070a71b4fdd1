/*
 * Checks how outside files become project attachments: first the cleaning of names and the
 * numbering of clashing names, then import_attachments. import_attachments copies each source into
 * the project's assets folder under a free name and keeps its permission bits. It refuses what is
 * not a regular file with a sentence that names it, steps past whatever already holds a name
 * without opening it, and gives concurrent imports distinct targets. The fixture puts the store
 * and the sources in separate temporary folders, so only copies land under assets.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <thread>

#include "projects/attachments.hpp"
#include "support/fakes.hpp"
#include "util/fs.hpp"

namespace zt {
namespace {

namespace fs = std::filesystem;

TEST(AttachmentNames, SafeNamesAndClashNames) {
  struct Case { std::string in; std::string out; };
  // Each unsafe character, whatever its byte count, becomes one '-'. Leading and trailing dots and
  // dashes are stripped, and an empty result becomes file: αβγ.png gives ---.png, then png.
  const Case safe[] = {
      {"My Photo (1).PNG", "My-Photo--1-.PNG"},
      {".env", "env"},
      {"---", "file"},
      {"\xCE\xB1\xCE\xB2\xCE\xB3", "file"},          // Greek letters
      {"\xCE\xB1\xCE\xB2\xCE\xB3.png", "png"},
      {"caf\xC3\xA9.jpg", "caf-.jpg"},               // one "-" per character, not per byte
      {"a\xFF" "b.mp4", "a-b.mp4"},                   // bytes that are no text
      {"..logo..", "logo"},
      {"keep_me-1.2.mov", "keep_me-1.2.mov"},
  };
  for (const auto& c : safe) EXPECT_EQ(safe_attachment_name(c.in), c.out) << c.in;
  // The number goes before the last extension only, or at the end when there is none.
  const Case clash[] = {{"photo.png", "photo-7.png"}, {"README", "README-7"}, {"archive.tar.gz", "archive.tar-7.gz"}};
  for (const auto& c : clash) EXPECT_EQ(clash_name(c.in, 7), c.out) << c.in;
}

// Members initialise in declaration order, so the folder exists before the store is made, and the
// store before the project it creates.
struct AttachProject : ::testing::Test {
  test::TempDir dir;
  test::TempDir src;
  ProjectStore store{dir.path()};
  std::string id = store.create_project("x", "claude").value().id;
  fs::path assets = store.project_dir(id).value() / "assets";

  std::string source(const std::string& name, std::string_view bytes) {
    fs::create_directories((src / name).parent_path());
    EXPECT_TRUE(write_file_atomic(src / name, bytes));
    return (src / name).string();
  }
};

// photo.png and photo-2.png are taken, so the copy gets photo-3.png; the second clip.mp4 of the
// same call also skips the name the first one just took.
TEST_F(AttachProject, CopiesUnderSafeUniqueNames) {
  fs::create_directories(assets);
  ASSERT_TRUE(write_file_atomic(assets / "photo.png", "old"));
  ASSERT_TRUE(write_file_atomic(assets / "photo-2.png", "old2"));
  fs::create_directory(assets / "README");  // a folder counts as taken, too

  const auto photo = source("photo.png", "new photo");
  const auto readme = source("README", "read me");
  const auto a = source("one/clip.mp4", "first");
  const auto b = source("two/clip.mp4", "second");
  auto r = import_attachments(store, id, {photo, readme, a, b});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, (std::vector<std::string>{"assets/photo-3.png", "assets/README-2", "assets/clip.mp4",
                                          "assets/clip-2.mp4"}));
  EXPECT_EQ(*read_file(assets / "photo.png"), "old");
  EXPECT_EQ(*read_file(assets / "photo-3.png"), "new photo");
  EXPECT_EQ(*read_file(assets / "clip.mp4"), "first");
  EXPECT_EQ(*read_file(assets / "clip-2.mp4"), "second");
}

// chmod is not subject to the umask, so 0751 is exactly what the copy must show.
TEST_F(AttachProject, KeepsTheSourcePermissionBits) {
  const auto s = source("tool.sh", "#!/bin/sh\n");
  ::chmod(s.c_str(), 0751);
  ASSERT_TRUE(import_attachments(store, id, {s}));
  struct stat st{};
  ASSERT_EQ(::stat((assets / "tool.sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0751u);
}

TEST_F(AttachProject, EmptyListStillMakesTheAssetsFolder) {
  auto r = import_attachments(store, id, {});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());
  EXPECT_TRUE(fs::is_directory(assets));
}

// Each pass copies good first, so the six cases leave good.png through good-6.png. A path whose
// last part is the root or .. gets the shorter sentence, without the Could not attach prefix.
TEST_F(AttachProject, RefusesWhatIsNotARegularFile) {
  const auto good = source("good.png", "ok");
  fs::create_directories(src / "folder");
  ASSERT_EQ(::mkfifo((src / "pipe.wav").c_str(), 0644), 0);
  struct Case { std::string path; std::string error; };
  const Case cases[] = {
      {(src / "folder").string(), "Could not attach " + (src / "folder").string() + ": Is a directory"},
      {(src / "pipe.wav").string(), "Could not attach " + (src / "pipe.wav").string() + ": Not a regular file"},
      {"/dev/zero", "Could not attach /dev/zero: Not a regular file"},
      {(src / "missing.png").string(),
       "Could not attach " + (src / "missing.png").string() + ": No such file or directory"},
      {"/", "/ is not a file."},
      {(src / "a/..").string(), (src / "a/..").string() + " is not a file."},
  };
  for (const auto& c : cases) {
    auto r = import_attachments(store, id, {good, c.path});
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), c.error);
  }
  // Files copied before the failing source stay; the refused ones left nothing behind.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(assets)) names.insert(e.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"good.png", "good-2.png", "good-3.png", "good-4.png", "good-5.png",
                                          "good-6.png"}));
}

TEST_F(AttachProject, TrailingSlashesAndDotsNameTheFileBeforeThem) {
  const auto s = source("shot.jpg", "jpg");
  // A file followed by "/" is not a file to the system: the copy fails with its sentence.
  auto r = import_attachments(store, id, {s + "/."});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Could not attach " + s + "/.: Not a directory");
  EXPECT_FALSE(fs::exists(assets / "shot.jpg"));
}

// Whatever already has the name (a link, dangling or to a device, a pipe) is neither followed
// nor opened, let alone waited on: the copy takes the next free name.
TEST_F(AttachProject, WhateverHasTheNameIsNeverOpened) {
  // A planted file appearing here would mean the dangling link was followed.
  test::TempDir outside;
  const fs::path taken = assets / "logo.png";
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"a dangling link", [&] { fs::create_symlink(outside / "planted.png", taken); }},
      {"a link to a device", [&] { fs::create_symlink("/dev/null", taken); }},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(taken.c_str(), 0600), 0); }},
  };
  for (const auto& [what, make] : cases) {
    SCOPED_TRACE(what);
    std::error_code ec;
    // Each pass starts from an assets folder that holds only the case's entry.
    fs::remove_all(assets, ec);
    fs::create_directories(assets);
    // An ASSERT inside make only returns from the lambda, so the pass goes on.
    make();
    // symlink_status reads the entry itself and not a link's target, so an unchanged type shows
    // the entry was left as made.
    const auto before = fs::symlink_status(taken).type();
    auto r = import_attachments(store, id, {source("logo.png", "logo")});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, std::vector<std::string>{"assets/logo-2.png"});
    EXPECT_EQ(fs::symlink_status(taken).type(), before);
    EXPECT_FALSE(fs::exists(outside / "planted.png"));
  }
}

// Eight threads import same.txt at once, and the jthreads join at the closing brace. Eight
// distinct targets, each holding its own source's text, show that no import wrote over another.
TEST_F(AttachProject, ConcurrentImportsNeverShareATarget) {
  std::vector<std::string> sources;
  for (int i = 0; i < 8; ++i) sources.push_back(source("s" + std::to_string(i) + "/same.txt", "content " + std::to_string(i)));
  std::vector<std::vector<std::string>> results(sources.size());
  {
    std::vector<std::jthread> threads;
    for (size_t i = 0; i < sources.size(); ++i)
      threads.emplace_back([&, i] { results[i] = import_attachments(store, id, {sources[i]}).value(); });
  }
  std::set<std::string> targets;
  for (size_t i = 0; i < results.size(); ++i) {
    ASSERT_EQ(results[i].size(), 1u);
    targets.insert(results[i][0]);
    EXPECT_EQ(*read_file(store.project_dir(id).value() / results[i][0]), "content " + std::to_string(i));
  }
  EXPECT_EQ(targets.size(), sources.size());
}

// The id is checked before any source: no/pe is refused by its form, and abc is well formed but
// names no project.
TEST_F(AttachProject, ProjectErrorsComeFirst) {
  EXPECT_EQ(import_attachments(store, "no/pe", {"/etc/hostname"}).error(), "That project id is not valid.");
  EXPECT_EQ(import_attachments(store, "abc", {}).error(), "That project no longer exists.");
  // "assets" blocked by a file.
  ASSERT_TRUE(write_file_atomic(assets, "x"));
  // A regular file now sits where the assets folder goes, so even an empty list fails.
  auto r = import_attachments(store, id, {});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Could not create the assets folder: ")) << r.error();
}

}  // namespace
}  // namespace zt
