#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "account/account.hpp"
#include "schemes/asset_protocol.hpp"
#include "support/fakes.hpp"
#include "util/fs.hpp"

namespace zt {
namespace {
namespace fs = std::filesystem;

std::string body_of(const SchemeResponse& r) {
  if (!r.file) return r.body;
  std::string out(r.file->length, '\0');
  EXPECT_EQ(::pread(r.file->fd, out.data(), out.size(), static_cast<off_t>(r.file->offset)),
            static_cast<ssize_t>(out.size()));
  return out;
}

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

struct AssetFixture : ::testing::Test {
  test::TempDir tmp;
  fs::path data = tmp / "data";
  fs::path outside = tmp / "secret.txt";
  void SetUp() override {
    write(data / "projects" / "p" / "clip.mp3", "0123456789");
    write(data / "account.json", R"({"apiKey":"sk_live_key"})");
    write(outside, "top secret");
  }
  SchemeResponse get(const fs::path& p, std::optional<std::string_view> range = std::nullopt) {
    return serve_asset(data, asset_url(p.string()), range);
  }
};

TEST_F(AssetFixture, ServesFilesInsideWithRanges) {
  const fs::path clip = data / "projects" / "p" / "clip.mp3";
  auto whole = get(clip);
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(body_of(whole), "0123456789");
  EXPECT_EQ(whole.header("content-type"), "audio/mpeg");
  EXPECT_EQ(whole.header("Accept-Ranges"), "bytes");

  auto part = get(clip, "bytes=2-5");
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(body_of(part), "2345");
  EXPECT_EQ(part.header("Content-Range"), "bytes 2-5/10");
  EXPECT_EQ(part.header("Content-Length"), "4");

  auto tail = get(clip, "bytes=-3");
  EXPECT_EQ(body_of(tail), "789");

  auto none = get(clip, "bytes=10-");
  EXPECT_EQ(none.status, 416);
  EXPECT_EQ(none.header("Content-Range"), "bytes */10");
  EXPECT_FALSE(none.file);
}

TEST_F(AssetFixture, RefusesEverythingOutsideTheDataFolder) {
  fs::create_symlink(outside, data / "projects" / "p" / "link-out.txt");
  fs::create_directory_symlink(tmp.path(), data / "projects" / "dir-out");
  ASSERT_EQ(::mkfifo((tmp / "pipe").c_str(), 0600), 0);
  fs::create_symlink(tmp / "pipe", data / "projects" / "pipe-out");
  fs::create_symlink(data / "account.json", data / "projects" / "key-link");
  struct Case { fs::path path; int status; };
  const Case cases[] = {
      {outside, 403},
      {data / "projects" / "p" / "link-out.txt", 403},
      {data / "projects" / "dir-out" / "secret.txt", 403},
      {data / ".." / "secret.txt", 403},
      {data / "projects" / "pipe-out", 403},  // never opened, so nothing blocks
      {data / "account.json", 403},            // the account key is for the back end only
      {data / "projects" / ".." / "account.json", 403},
      {data / "projects" / "key-link", 403},
      {data / "projects" / "p" / "missing.png", 404},
      {data / "projects", 404},
  };
  for (const auto& c : cases) {
    auto r = get(c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_FALSE(r.file) << c.path;
    EXPECT_EQ(r.body.find("secret"), std::string::npos);
    EXPECT_EQ(r.body.find("sk_live"), std::string::npos);
  }
  // A pipe inside the folder is no file to serve either, and opening it does not hang.
  ASSERT_EQ(::mkfifo((data / "projects" / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(get(data / "projects" / "pipe").status, 404);
}

// Only the folders the page shows files from are served: a project's, and the two sound-effects
// folders. Nothing else of the data folder, by its own name or through a link.
TEST_F(AssetFixture, ServesOnlyTheProjectsAndSoundEffectsFolders) {
  write(data / "sfx" / "boom.wav", "boom");
  write(data / "sfx-custom" / "my-knock.wav", "knock");
  write(data / "settings.json", "{}");
  write(data / "stray.png", "png");
  write(data / "other" / "thing.png", "png");
  write(data / "sfx-elsewhere" / "boom.wav", "boom");
  fs::create_symlink(data / "settings.json", data / "projects" / "p" / "settings-link.json");
  fs::create_directory_symlink(data / "other", data / "sfx" / "other-link");
  struct Case { fs::path path; int status; };
  const Case cases[] = {
      {data / "projects" / "p" / "clip.mp3", 200},
      {data / "sfx" / "boom.wav", 200},
      {data / "sfx-custom" / "my-knock.wav", 200},
      {data / "settings.json", 403},
      {data / "stray.png", 403},
      {data / "other" / "thing.png", 403},
      {data / "sfx-elsewhere" / "boom.wav", 403},
      {data / "projects" / "p" / "settings-link.json", 403},
      {data / "sfx" / "other-link" / "thing.png", 403},
      {data / "sfx" / ".." / "stray.png", 403},
  };
  for (const auto& c : cases) {
    auto r = get(c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(static_cast<bool>(r.file), c.status == 200) << c.path;
  }
}

TEST_F(AssetFixture, OnlyTheDataFoldersOwnAccountFileIsWithheld) {
  write(data / "projects" / "p" / "account.json", "{}");
  EXPECT_EQ(get(data / "projects" / "p" / "account.json").status, 200);
}

// The key is refused by what the file is, not by the name it is asked for: a hard link to it, a
// temporary file a killed writer left (also another store's), any file with a second name, and
// the file the account name leads to.
TEST_F(AssetFixture, TheKeyIsWithheldUnderEveryOtherName) {
  const fs::path p = data / "projects" / "p";
  fs::create_hard_link(data / "account.json", p / "key.mp3");
  write(data / ".account.json.4242.0123456789abcdef.tmp", R"({"apiKey":"sk_live_key"})");
  write(data / ".settings.json.4242.0123456789abcdef.tmp", "{}");
  fs::create_hard_link(p / "clip.mp3", p / "clip-again.mp3");
  write(p / "moved.mp3", R"({"apiKey":"sk_live_moved"})");
  for (const fs::path& refused : {p / "key.mp3", data / ".account.json.4242.0123456789abcdef.tmp",
                                  data / ".settings.json.4242.0123456789abcdef.tmp", p / "clip-again.mp3",
                                  p / "clip.mp3"}) {
    auto r = get(refused);
    EXPECT_EQ(r.status, 403) << refused;
    EXPECT_FALSE(r.file) << refused;
  }
  // With one name each again, the clip is served; the key, once a link leads the account name to
  // another file, is withheld under that file's own name.
  fs::remove(p / "clip-again.mp3");
  EXPECT_EQ(get(p / "clip.mp3").status, 200);
  fs::remove(p / "key.mp3");
  fs::remove(data / "account.json");
  fs::create_symlink(p / "moved.mp3", data / "account.json");
  EXPECT_EQ(get(p / "moved.mp3").status, 403);
  // An ordinary name that merely looks like a temporary file's is no such file.
  write(p / "take.2.tmp", "x");
  EXPECT_EQ(get(p / "take.2.tmp").status, 200);
}

// A hard link made in a project to the key file, or to the temporary file a killed writer of it
// left, stays the key's last name once the account is written again (the old file is renamed
// over, the leftover swept) or forgotten: it is refused all the same.
TEST_F(AssetFixture, TheKeyIsWithheldThroughAHardLinkOnceItsFileIsReplacedOrRemoved) {
  const fs::path p = data / "projects" / "p";
  const std::string key = "zt_" + std::string(43, 'k');
  const fs::path account = data / "account.json";
  fs::remove(account);
  auto leftover_of_a_killed_writer = [&] {
    const fs::path temp = data / ".account.json.4242.0123456789abcdef.tmp";
    EXPECT_TRUE(write_file_atomic(temp, account_file_text({key, "a@b.c"}), 0600));
    fs::last_write_time(temp, fs::file_time_type::clock::now() - std::chrono::hours(2));
    return temp;
  };
  auto expect_withheld = [&](const fs::path& link, const char* what) {
    auto r = get(link);
    EXPECT_TRUE(r.status == 403 || r.status == 404) << what << " " << r.status;
    EXPECT_FALSE(r.file) << what;
    EXPECT_EQ(r.body.find(key), std::string::npos) << what;
  };
  struct Case {
    const char* what;
    std::function<void(AccountService&)> change;
  };
  const Case cases[] = {
      {"a reconnect", [&](AccountService& s) { ASSERT_TRUE(s.store({"zt_" + std::string(43, 'n'), std::nullopt})); }},
      {"a disconnect", [](AccountService& s) { s.forget(); }},
  };
  for (const auto& c : cases) {
    AccountService service(account, std::nullopt, HttpClient{});
    ASSERT_TRUE(service.store({key, "a@b.c"}));
    fs::create_hard_link(account, p / "key.mp3");
    fs::create_hard_link(leftover_of_a_killed_writer(), p / "left.mp3");
    expect_withheld(p / "key.mp3", c.what);
    expect_withheld(p / "left.mp3", c.what);
    c.change(service);
    // The reconnect's write swept the leftover, so each link is now its file's only name.
    expect_withheld(p / "key.mp3", c.what);
    expect_withheld(p / "left.mp3", c.what);
    fs::remove(p / "key.mp3");
    fs::remove(p / "left.mp3");
    for (const auto& e : fs::directory_iterator(data))
      if (e.is_regular_file()) fs::remove(e.path());
  }
  // A file of the app's own stays served after the account changed.
  EXPECT_EQ(get(p / "clip.mp3").status, 200);
}

TEST_F(AssetFixture, LinksLeadingIntoTheFolderAreServed) {
  fs::create_symlink(data / "projects" / "p" / "clip.mp3", data / "projects" / "alias.mp3");
  auto r = get(data / "projects" / "alias.mp3");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(body_of(r), "0123456789");
}

}  // namespace
}  // namespace zt
