#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "account/account.hpp"
#include "support/fakes.hpp"
#include "util/fs.hpp"

namespace zt {
namespace {

// 3 + 43 bytes of the URL-safe alphabet.
const std::string kKey = "zt_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN-_0";

TEST(AccountKey, WellFormedKeys) {
  ASSERT_EQ(kKey.size(), 46u);
  EXPECT_TRUE(is_valid_api_key(kKey));
  const std::string body = kKey.substr(3);
  struct Case { std::string key; bool ok; };
  const Case cases[] = {
      {kKey.substr(0, 45), false},
      {kKey + "A", false},
      {" " + kKey.substr(0, 45), false},
      {kKey.substr(0, 45) + "=", false},
      {"zx_" + body, false},
      {"ZT_" + body, false},
      {"zt_" + body.substr(0, 42) + "+", false},
      {"zt_" + body.substr(0, 42) + "/", false},
      {"zt_" + body.substr(0, 42) + "\xC3", false},
      {"zt_" + std::string(43, '_'), true},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_api_key(c.key), c.ok) << c.key;
}

TEST(AccountKey, Hint) {
  EXPECT_EQ(key_hint(kKey), "zt_abcd...N-_0");
  EXPECT_EQ(key_hint(kKey).size(), 14u);
  EXPECT_EQ(key_hint("short"), "zt_...");
  EXPECT_EQ(key_hint("abcdefghijkl"), "abcdefg...ijkl");
}

TEST(AccountFile, ExactBytes) {
  EXPECT_EQ(account_file_text({kKey, std::nullopt}), "{\n  \"apiKey\": \"" + kKey + "\",\n  \"email\": null\n}");
  EXPECT_EQ(account_file_text({kKey, "a\"b\n\xC3\xA9"}),
            "{\n  \"apiKey\": \"" + kKey + "\",\n  \"email\": \"a\\\"b\\n\xC3\xA9\"\n}");
}

TEST(AccountFile, StartUpLoadIsStrictAndNeverTouchesTheFile) {
  const std::string k = "\"" + kKey + "\"";
  const std::string body = kKey.substr(3);
  struct Case { std::string bytes; bool connected; std::optional<std::string> email; };
  const Case cases[] = {
      {"{\"apiKey\":" + k + ",\"email\":null}", true, std::nullopt},
      {"{\"apiKey\":" + k + "}", true, std::nullopt},
      {"{\"email\":\"a@b\",\"apiKey\":" + k + ",\"plan\":\"pro\"}", true, "a@b"},
      {"{\"apiKey\":" + k + ",\"email\":\"\"}", true, ""},
      {" \n\t{\"apiKey\":" + k + "}\r\n ", true, std::nullopt},
      {"[" + k + ",\"a@b\"]", true, "a@b"},
      {"[" + k + "]", false, std::nullopt},
      {"{\"apiKey\":" + k + ",\"apiKey\":" + k + "}", false, std::nullopt},
      {"{\"apiKey\":" + k + "}x", false, std::nullopt},
      {"{\"apiKey\":" + k + "}{}", false, std::nullopt},
      {"{\"apiKey\":" + k + ",\"email\":5}", false, std::nullopt},
      {"{\"apiKey\":null}", false, std::nullopt},
      {"{\"email\":\"a@b\"}", false, std::nullopt},
      {"{\"apiKey\":\" " + kKey + "\"}", false, std::nullopt},
      {"{\"apiKey\":\"" + kKey.substr(0, 45) + "\"}", false, std::nullopt},
      {"{\"apiKey\":\"" + kKey + "A\"}", false, std::nullopt},
      {"{\"apiKey\":\"zt_" + body.substr(0, 42) + "+\"}", false, std::nullopt},
      {"{\"apiKey\":\"zt_" + body.substr(0, 42) + "/\"}", false, std::nullopt},
      {"{\"apiKey\":\"ab_" + body + "\"}", false, std::nullopt},
      {"\xEF\xBB\xBF{\"apiKey\":" + k + "}", false, std::nullopt},
      {"", false, std::nullopt},
  };
  test::TempDir dir;
  const auto path = dir / "account.json";
  EXPECT_FALSE(AccountService::load(path)) << "no file";
  for (const auto& c : cases) {
    ASSERT_TRUE(write_file_atomic(path, c.bytes));
    auto loaded = AccountService::load(path);
    EXPECT_EQ(loaded.has_value(), c.connected) << c.bytes;
    if (loaded) {
      EXPECT_EQ(loaded->apiKey, kKey);
      EXPECT_EQ(loaded->email, c.email) << c.bytes;
    }
    EXPECT_EQ(*read_file(path), c.bytes) << "the file must stay as it was";
  }
}

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st{};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// A hard link made to the key file keeps the old key under a name of its own once a reconnect
// renames the new file over it. The link must have lost its permissions by the time the rename
// happens: a watch on the link and one on the folder share one queue, which holds their events
// in the order the kernel made them.
TEST(AccountFile, AReplacedKeyLosesItsPermissionsBeforeItsName) {
  test::TempDir dir;
  const auto path = dir / "account.json";
  const auto link = dir / "elsewhere" / "kept";
  std::filesystem::create_directories(link.parent_path());
  AccountService service(path, std::nullopt, HttpClient{});
  ASSERT_TRUE(service.store({kKey, "a@b"}));
  std::filesystem::create_hard_link(path, link);
  ASSERT_EQ(mode_of(link), 0600u);

  const int queue = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(queue, 0);
  const int on_link = ::inotify_add_watch(queue, link.c_str(), IN_ATTRIB);
  const int on_folder = ::inotify_add_watch(queue, dir.path().c_str(), IN_MOVED_TO);
  ASSERT_GE(on_link, 0);
  ASSERT_GE(on_folder, 0);
  const std::string other = "zt_" + std::string(43, 'n');
  ASSERT_TRUE(service.store({other, std::nullopt}));

  // What happened, in order: "attrib" for the link's file, "renamed" for the name account.json.
  std::vector<std::string> seen;
  alignas(inotify_event) char buf[8192];
  for (ssize_t n; (n = ::read(queue, buf, sizeof buf)) > 0;) {
    for (char* p = buf; p < buf + n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(p);
      if (e->wd == on_link && (e->mask & IN_ATTRIB)) seen.push_back("attrib");
      if (e->wd == on_folder && (e->mask & IN_MOVED_TO) && e->len > 0 && std::string(e->name) == "account.json")
        seen.push_back("renamed");
      p += sizeof(inotify_event) + e->len;
    }
  }
  ::close(queue);
  // Nothing but the withdrawal changes the old file's attributes before the rename (the rename
  // itself then drops its link count, a second "attrib" after it).
  ASSERT_NE(std::ranges::find(seen, "renamed"), seen.end());
  EXPECT_EQ(seen.front(), "attrib") << "the old key was still readable when the new one took its name";
  EXPECT_EQ(mode_of(link), 0u);
  EXPECT_EQ(*read_file(link), account_file_text({kKey, "a@b"}));
  EXPECT_EQ(*read_file(path), account_file_text({other, std::nullopt}));
  EXPECT_EQ(mode_of(path), 0600u);
}

// A write that fails leaves the key file that was to be replaced as it was, permissions and
// all, whether the temporary file could not be written or the rename failed.
TEST(AccountFile, AFailedWriteKeepsTheOldKeyFileAsItWas) {
  test::TempDir dir;
  const auto path = dir / "account.json";
  AccountService service(path, std::nullopt, HttpClient{});
  ASSERT_TRUE(service.store({kKey, "a@b"}));
  const std::string before = *read_file(path);

  // No file of more than 16 bytes can be written: the temporary file's write fails. In a child
  // of its own, since the limit holds for the whole process.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit small{16, 16};
    ::setrlimit(RLIMIT_FSIZE, &small);
    ::_exit(service.store({"zt_" + std::string(43, 'n'), std::nullopt}) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write should have failed";
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(*read_file(path), before);

  // The rename fails (the target name is a folder): the file handed over as the one being
  // replaced gets its permissions back.
  const auto folder = dir / "taken";
  std::filesystem::create_directories(folder / "inside");
  RetiringFile replaced(path);
  EXPECT_FALSE(write_file_atomic(folder, "new", 0600, &replaced));
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(*read_file(path), before);
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_FALSE(is_atomic_temp_name(e.path().filename().string())) << e.path();
}

TEST(ServiceAddress, BaseUrlFollowsTheOverride) {
  struct Case { const char* env; std::string base; };
  const Case cases[] = {
      {nullptr, "https://zentrope.app"},
      {"", "https://zentrope.app"},
      {"http://127.0.0.1:9///", "http://127.0.0.1:9"},
      {" ", " "},
      {"///", ""},
      {"not a url", "not a url"},
      {"\xFF\xFE", "https://zentrope.app"},
  };
  for (const auto& c : cases) {
    test::ScopedEnv env("ZENTROPE_API_URL", c.env ? std::optional<std::string>(c.env) : std::nullopt);
    EXPECT_EQ(api_base_url(), c.base) << (c.env ? c.env : "(unset)");
  }
}

TEST(SignInLink, ParsesLikeAUrlAndAFormQuery) {
  struct Case {
    std::string link;
    std::optional<std::string> key;  // nullopt: skipped
    std::optional<std::string> email = std::nullopt;
  };
  const Case cases[] = {
      {"zentrope://auth?apiKey=K&email=x%2By", "K", "x+y"},
      {"zentrope://auth?apiKey=K&email=x+y", "K", "x y"},
      {"  \n zentrope://auth?apiKey=K&email=a \t", "K", "a"},
      {"\xE2\x80\x83zentrope://auth?apiKey=K\xE2\x80\x83", "K"},
      {"ZENTROPE://auth?apiKey=K", "K"},
      {"zentrope:auth?apiKey=K", std::nullopt},
      {"zentrope:/auth?apiKey=K", std::nullopt},
      {"zentrope://Auth?apiKey=K", std::nullopt},
      {"zentrope://auth.example?apiKey=K", std::nullopt},
      {"zentrope://user:pw@auth:123/any/path?apiKey=K#frag", "K"},
      {"zentrope://auth:99999?apiKey=K", std::nullopt},
      {"zentrope://auth:8a?apiKey=K", std::nullopt},
      {"zentrope://auth#?apiKey=K", std::nullopt},
      {"zentrope://auth", std::nullopt},
      {"https://auth?apiKey=K", std::nullopt},
      {"zentrope-x://auth?apiKey=K", std::nullopt},
      {"not a url", std::nullopt},
      {"", std::nullopt},
      {"://auth?apiKey=K", std::nullopt},
      {"zentrope://auth?email=x", std::nullopt},
      {"zentrope://auth?apikey=K", std::nullopt},
      {"zentrope://auth?apiKey=&email=x", "", "x"},
      {"zentrope://auth?apiKey", ""},
      {"zentrope://auth?apiKey=A&apiKey=B", "B"},
      {"zentrope://auth?apiKey=A&apiKey=%20", ""},
      {"zentrope://auth?apiKey=K&email=x&email=", "K", "x"},
      {"zentrope://auth?apiKey=K&email=x&email=y", "K", "y"},
      {"zentrope://auth?apiKey=K&email=%20", "K"},
      {"zentrope://auth?&&apiKey=K&&=v&other=1", "K"},
      {"zentrope://auth?apiKey=K%3D%3d&email=%C3%A9", "K==", "\xC3\xA9"},
      {"zentrope://auth?apiKey=K&email=%E9", "K", "\xEF\xBF\xBD"},
      {"zentrope://auth?apiKey=K%zz%4&email=a%", "K%zz%4", "a%"},
      {"zentrope://au\tth?api\nKey=K", "K"},
      {"zentrope://auth?apiKey=K#&email=x", "K"},
  };
  for (const auto& c : cases) {
    auto link = parse_sign_in_link(c.link);
    ASSERT_EQ(link.has_value(), c.key.has_value()) << c.link;
    if (!link) continue;
    EXPECT_EQ(link->key, *c.key) << c.link;
    EXPECT_EQ(link->email, c.email) << c.link;
  }
}

}  // namespace
}  // namespace zt
