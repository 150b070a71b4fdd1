// What the app's stores share: crash-safe writes that clear what killed writers left.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "app/app.hpp"
#include "projects/chat_append.hpp"
#include "support/fakes.hpp"
#include "util/fs.hpp"

namespace zt {
namespace {

namespace fs = std::filesystem;

// A writer killed half-way leaves ".<name>.<pid>.<hex>.tmp" beside the file it was replacing
// (for the account file, a copy of the key); each store removes its own on its next write.
TEST(Stores, EachStoresNextWriteSweepsWhatItsKilledWritersLeft) {
  test::TestApp t;
  App& app = *t.app;
  auto meta = app.projects.create_project("Sweep", "claude");
  ASSERT_TRUE(meta) << meta.error();
  ASSERT_TRUE(app.projects.append_chat(meta->id, {.id = "1", .kind = "user", .text = "hi", .at = 1}));
  const fs::path chat = *app.projects.chat_path(meta->id);

  pid_t dead = ::fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  auto leftover = [&](const fs::path& target) {
    return target.parent_path() /
           ("." + target.filename().string() + "." + std::to_string(dead) + ".00112233445566ff.tmp");
  };

  struct Case {
    const char* store;
    fs::path target;
    std::function<bool()> write;
  };
  const Case cases[] = {
      {"account", app.data_dir / "account.json",
       [&] { return app.account.store({.apiKey = "sk_new", .email = std::nullopt}).has_value(); }},
      {"settings", app.data_dir / "settings.json", [&] { return app.settings.set(Settings{}).has_value(); }},
      {"project", *app.projects.meta_path(meta->id),
       [&] { return app.projects.set_project_title(meta->id, "Renamed").has_value(); }},
      // An in-place append writes its undo record through the same writer.
      {"chat undo record", chat_undo_path(chat),
       [&] { return app.projects.append_chat(meta->id, {.id = "2", .kind = "user", .text = "more", .at = 2}).has_value(); }},
  };
  for (const auto& c : cases) {
    fs::create_directories(c.target.parent_path());
    ASSERT_TRUE(write_file_atomic(leftover(c.target), "stale"));
    ASSERT_TRUE(c.write()) << c.store;
    EXPECT_FALSE(fs::exists(leftover(c.target))) << c.store;
  }
}

}  // namespace
}  // namespace zt
