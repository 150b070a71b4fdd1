#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "sfx/download.hpp"
#include "sfx/sfx_fixture.hpp"

namespace zt {
namespace {

namespace fs = std::filesystem;
using test::ListChannel;

struct SfxDownload : ::testing::Test {
  test::TempDir scratch;
  test::TempDir data;
  fs::path library() const { return sfx_library_dir(data.path()); }
  void TearDown() override { sfx_flags().cancel = false; }

  std::vector<ojson> run(test::SfxService&, ListChannel& channel) {
    run_sfx_download(data.path(), channel, test::quick_net());
    return channel.messages();
  }
  static std::vector<std::string> types(const std::vector<ojson>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(m["type"].get<std::string>());
    return out;
  }
  std::vector<std::string> folder() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(library())) names.push_back(e.path().filename().string());
    std::ranges::sort(names);
    return names;
  }
};

TEST_F(SfxDownload, FetchesEveryClipWithProgressPerChunkThenStoresTheCatalogue) {
  test::SfxService s(scratch.path(), 3);
  ListChannel channel;
  auto messages = run(s, channel);
  ASSERT_GE(messages.size(), 5u);
  EXPECT_EQ(messages.back(), ojson::parse(R"({"type":"done"})"));
  uint64_t total = 0;
  for (auto& c : s.manifest.files) total += c.bytes;
  EXPECT_EQ(to_compact(messages[0]), R"({"type":"progress","done_files":0,"total_files":3,"doneBytes":0,"totalBytes":)" +
                                         std::to_string(total) + "}");
  // Each chunk's message counts the clips finished before it and the bytes so far.
  uint64_t last = 0;
  for (size_t i = 1; i + 1 < messages.size(); ++i) {
    EXPECT_EQ(messages[i]["type"], "progress");
    EXPECT_GT(messages[i]["doneBytes"].get<uint64_t>(), last);
    last = messages[i]["doneBytes"].get<uint64_t>();
  }
  EXPECT_EQ(last, total);
  EXPECT_EQ(messages[messages.size() - 2]["done_files"], 2u);  // the last clip is not yet counted
  for (size_t i = 0; i < s.bodies.size(); ++i) EXPECT_EQ(*read_file(library() / s.manifest.files[i].file), s.bodies[i]);
  EXPECT_EQ(*read_file(library() / "manifest.json"), write_manifest(s.manifest));
  EXPECT_EQ(folder(), (std::vector<std::string>{"clip-1.wav", "clip-2.wav", "clip-3.wav", "manifest.json"}));
  EXPECT_FALSE(sfx_flags().downloading);
}

TEST_F(SfxDownload, ClipsAlreadyInPlaceAreNotFetchedAgain) {
  test::SfxService s(scratch.path(), 2);
  ListChannel first;
  run(s, first);
  const size_t requests = s.clip_requests();
  ListChannel second;
  auto messages = run(s, second);
  ASSERT_EQ(types(messages), (std::vector<std::string>{"progress", "done"}));
  EXPECT_EQ(messages[0]["done_files"], 2u);
  EXPECT_EQ(messages[0]["doneBytes"], messages[0]["totalBytes"]);
  EXPECT_EQ(s.clip_requests(), requests);

  // A file of the right name but another length is fetched again and replaced.
  ASSERT_TRUE(write_file_atomic(library() / "clip-2.wav", "short"));
  ListChannel third;
  EXPECT_EQ(run(s, third).back()["type"], "done");
  EXPECT_EQ(*read_file(library() / "clip-2.wav"), s.bodies[1]);
}

TEST_F(SfxDownload, AnEmptyCatalogueStoresAnEmptyCatalogue) {
  test::SfxService s(scratch.path(), 0);
  ListChannel channel;
  auto messages = run(s, channel);
  ASSERT_EQ(types(messages), (std::vector<std::string>{"progress", "done"}));
  EXPECT_EQ(to_compact(messages[0]), R"({"type":"progress","done_files":0,"total_files":0,"doneBytes":0,"totalBytes":0})");
  EXPECT_EQ(*read_file(library() / "manifest.json"), "{\n  \"version\": 1,\n  \"files\": []\n}");
}

TEST_F(SfxDownload, FailuresKeepFinishedClipsAndNeverAPartialClipUnderItsName) {
  struct Case {
    const char* what;
    test::FakeRoute second;  // the answer for the second clip
    std::string sentence;
    std::optional<std::string> part;  // what stays as "clip-2.wav.part"
  };
  test::TempDir made;
  test::SfxService probe(made.path(), 2);
  const std::string body = probe.bodies[1];
  const Case cases[] = {
      {"404", {.status = 404, .body = "nope"}, "Could not download Clip 2. Check your connection and try again.", ""},
      {"one byte short", {.body = body.substr(1)}, "Clip 2 arrived incomplete. Try again.", std::nullopt},
      {"one byte long", {.body = body + "x"}, "Clip 2 arrived incomplete. Try again.", std::nullopt},
      {"stalled body", {.body = body, .stall_body = true}, "The download of Clip 2 was interrupted. Try again.",
       body.substr(0, body.size() / 2)},
      {"no answer", {.stall = true}, "Could not download Clip 2. Check your connection and try again.", ""},
  };
  for (const auto& c : cases) {
    test::TempDir where;
    test::SfxService s(scratch.path(), 2);
    s.clip_route(1, c.second);
    ListChannel channel;
    run_sfx_download(where.path(), channel, test::quick_net());
    const fs::path lib = sfx_library_dir(where.path());
    auto messages = channel.messages();
    EXPECT_EQ(to_compact(messages.back()), to_compact(ojson{{"type", "failed"}, {"message", c.sentence}})) << c.what;
    EXPECT_EQ(*read_file(lib / "clip-1.wav"), s.bodies[0]) << c.what;
    EXPECT_FALSE(fs::exists(lib / "clip-2.wav")) << c.what;
    EXPECT_FALSE(fs::exists(lib / "manifest.json")) << c.what;
    if (c.part) EXPECT_EQ(read_file(lib / "clip-2.wav.part").value_or("<none>"), *c.part) << c.what;
    else EXPECT_FALSE(fs::exists(lib / "clip-2.wav.part")) << c.what;
  }
}

TEST_F(SfxDownload, ResumesAfterAFailureAtTheFifthOfTenClips) {
  test::SfxService s(scratch.path(), 10);
  s.clip_route(4, {.status = 500});
  ListChannel failing;
  auto messages = run(s, failing);
  EXPECT_EQ(messages.back()["type"], "failed");
  EXPECT_EQ(messages.back()["message"], "Could not download Clip 5. Check your connection and try again.");

  s.clip_route(4, {});
  const size_t before = s.clip_requests();
  ListChannel again;
  messages = run(s, again);
  EXPECT_EQ(messages.back()["type"], "done");
  EXPECT_EQ(messages[0]["done_files"], 4u);
  uint64_t four = 0;
  for (int i = 0; i < 4; ++i) four += s.manifest.files[i].bytes;
  EXPECT_EQ(messages[0]["doneBytes"], four);
  EXPECT_EQ(s.clip_requests() - before, 6u);  // the fifth again from its first byte, and the five after it
  EXPECT_EQ(*read_file(library() / "clip-5.wav"), s.bodies[4]);
}

TEST_F(SfxDownload, StopMidClipDeletesThePartAndIsNoticedAtTheNextChunk) {
  test::SfxService s(scratch.path(), 3);
  s.clip_route(1, {.pause_body = true});
  ListChannel channel;
  auto running = std::async(std::launch::async, [&] { run_sfx_download(data.path(), channel, SfxNet{}); });
  // Wait until the first half of the second clip was written.
  const uint64_t first = s.manifest.files[0].bytes;
  for (int i = 0; i < 2000; ++i) {
    auto m = channel.messages();
    if (!m.empty() && m.back()["doneBytes"].get<uint64_t>() > first) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(fs::exists(library() / "clip-2.wav.part"));
  sfx_flags().cancel = true;
  s.service.release();
  running.get();
  EXPECT_EQ(channel.messages().back(), ojson::parse(R"({"type":"cancelled"})"));
  EXPECT_EQ(folder(), (std::vector<std::string>{"clip-1.wav"}));
}

TEST_F(SfxDownload, AStopRequestedBeforeTheDownloadStartsIsForgotten) {
  test::SfxService s(scratch.path(), 2);
  sfx_flags().cancel = true;
  ListChannel channel;
  EXPECT_EQ(run(s, channel).back()["type"], "done");
}

TEST_F(SfxDownload, ASecondDownloadIsRefusedWhileTheFirstRunsOn) {
  test::SfxService s(scratch.path(), 2);
  s.clip_route(0, {.pause_body = true});
  ListChannel first;
  auto running = std::async(std::launch::async, [&] { run_sfx_download(data.path(), first, SfxNet{}); });
  for (int i = 0; i < 2000 && first.messages().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(sfx_flags().downloading);
  ListChannel second;
  run_sfx_download(data.path(), second, test::quick_net());
  EXPECT_EQ(to_compact(ojson(second.messages())),
            R"([{"type":"failed","message":"The sound effects are already downloading."}])");
  s.service.release();
  running.get();
  EXPECT_EQ(first.messages().back()["type"], "done");
  EXPECT_FALSE(sfx_flags().downloading);
}

TEST_F(SfxDownload, APageThatIsGoneDoesNotStopTheDownload) {
  test::SfxService s(scratch.path(), 3);
  ListChannel gone(true);
  run_sfx_download(data.path(), gone, test::quick_net());
  EXPECT_GE(gone.attempts(), 5u);  // every message was still tried, the final one included
  EXPECT_EQ(*read_file(library() / "manifest.json"), write_manifest(s.manifest));
}

TEST_F(SfxDownload, ThroughTheCommandsWithRemoveRevealAndCancel) {
  test::TestApp t;
  test::SfxService s(scratch.path(), 1);
  auto port = std::make_shared<test::RecordingPort>();
  auto reply = t.call("sfx_download", ojson{{"onEvent", test::channel_ref(1)}}, port);
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->is_null());
  auto log = port->log();
  EXPECT_EQ(log[log.size() - 2], ojson::parse(R"({"type":"done"})"));  // the final message before the reply

  EXPECT_TRUE(t.call("sfx_cancel")->is_null());
  EXPECT_TRUE(t.call("sfx_remove")->is_null());
  EXPECT_FALSE(fs::exists(sfx_library_dir(t.data())));
  EXPECT_TRUE(t.call("sfx_remove")->is_null());  // nothing there: no error
  EXPECT_FALSE(fs::exists(sfx_library_dir(t.data())));

  EXPECT_TRUE(t.call("sfx_reveal")->is_null());
  EXPECT_TRUE(fs::is_directory(sfx_library_dir(t.data())));
  EXPECT_EQ(t.shell.opened_folders(), std::vector<fs::path>{sfx_library_dir(t.data())});
  t.shell.open_error = "No file manager.";
  EXPECT_EQ(t.call("sfx_reveal").error(), "No file manager.");
  // The stop request made above, with no download running, does not stop the next one.
  auto again = std::make_shared<test::RecordingPort>();
  t.call("sfx_download", ojson{{"onEvent", test::channel_ref(1)}}, again);
  EXPECT_EQ(again->messages().back()["type"], "done");
}

}  // namespace
}  // namespace zt
